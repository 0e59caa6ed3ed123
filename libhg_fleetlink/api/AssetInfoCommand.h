// Remote command AssetInfo: keeps the eight asset texts that the server sends in the monitor's
// CAL data text (its AssetInfo element) and tells the embedding application.
#pragma once

#include <string>

#include "api/CommandBase.h"

namespace hg {
namespace fleetlink {
namespace api {

class AssetInfoCommand : public ClientReportCommand {
public:
    AssetInfoCommand(ClientReportResponse* reply, Response* command);

protected:
    // False, without a result record, when the monitor's product name is empty or the command
    // has no asset information. A monitor without a control object (gone, or not a kind the
    // agent handles) fails as one that does not answer.
    bool doExecuteClientReport(ClientReportResponse* reply, Response* command) override;
};

// Text edits of an element inside a stored XML text that keep every other byte of it.
namespace detail {

// The text without one final line feed, and then without one carriage return before it.
std::string deleteNewLineOfEnd(const std::string& text);

// The text with its first element whose opening starts with "<" + tag (a plain text search,
// so a longer tag name starting with tag matches too) replaced, up to and including its
// closing tag "</tag>" or else the first "/>", by the replacement. Unchanged when the tag does
// not occur, or when the element it opens is never closed.
std::string replaceXMLString(const std::string& xml, const std::string& tag,
                             const std::string& replacement);

}  // namespace detail
}  // namespace api
}  // namespace fleetlink
}  // namespace hg
