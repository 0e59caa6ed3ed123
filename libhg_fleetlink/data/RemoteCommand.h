// The remote commands of one monitor, in both directions: the commands that the server sends
// in the reply to a client report (Response, one per Record, sorted into their run order), and
// the results that the agent sends back in its next client report (Request, one per Record).
// One object serves one direction: the reader fills only the commands and the writer writes
// only the results.
#pragma once

#include <Poco/DateTime.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <hg/AssetInfo.h>
#include <hg/DataObject.h>
#include <hg/MonitorConfiguration.h>

#include "data/SelfCalibrationResult.h"

namespace hg {
namespace fleetlink {
namespace data {

class RemoteCommand : public hg::DataObject {
public:
    // The command types, as the decimal text of a Record's Command element.
    enum Type : uint32_t {
        None = 0,
        Cancel = 1,
        AssetInfo = 2,
        UploadMonitorInfo = 3,
        SelfCalibrationStatus = 4,
        PreProcess = 5,
        PostProcess = 6,
    };

    // The position of a command type in the run order; unknown types run first.
    static uint32_t SortKey(uint32_t type);

    // One command as the server sent it.
    class Response {
    public:
        hg::property<std::string> serial;   // of the enclosing RemoteCommand; set, maybe empty
        hg::property<std::string> product;  // the same
        hg::property<uint32_t> commandType;
        hg::property<std::string> remoteIDCode;
        hg::property<uint32_t> reflectTiming;
        // Unset when the text did not parse; the value then holds the moment (UTC) at which
        // the record was made.
        hg::property<Poco::DateTime> forceExecutionDate;
        hg::property<hg::MonitorConfiguration> monitorConfiguration;
        // Where the record's MonitorConfiguration is nested in itself or repeats an element
        // that its record reads once ("SelfCalibrationSchedule holds Type twice"): the reader
        // takes the first and drops the rest unseen, so such a command is not carried out.
        // Empty when the shape is sound.
        std::string configurationShape;
        hg::property<hg::AssetInfo> assetInfo;
    };

    // One item of a result: "OxError", "HGNetError" or "SelfCalibrationError" with its value.
    class Information {
    public:
        std::string type;
        std::string value;
    };

    // One command result as the agent sends it.
    class Request {
    public:
        hg::property<uint32_t> commandType;
        hg::property<uint32_t> commandResult;  // a ResultCode
        hg::property<std::string> remoteIDCode;
        hg::property<Poco::DateTime> clientSendDate;
        hg::property<Poco::DateTime> completionDate;
        std::vector<Information> information;
        hg::property<SelfCalibrationResult> selfCalibrationResult;

        // Takes the command's type and remote id (both set, 0 and empty when the command had
        // none), the given send date, and now as the completion date.
        void set(const Response* command, const Poco::DateTime& clientSendDate);
        void addInformation(const std::string& type, const unsigned int& value);
        void addInformation(const std::string& type, const std::string& text);

        void appendXMLElement(hg::XMLElement& parent) const;
    };

    std::vector<std::unique_ptr<Request>> results;    // written by appendXMLElement
    std::vector<std::unique_ptr<Response>> commands;  // filled by parseXMLElement, in run order

    RemoteCommand();
    ~RemoteCommand() override;
    RemoteCommand(const RemoteCommand&) = delete;
    RemoteCommand& operator=(const RemoteCommand&) = delete;

    // Appends the commands of a RemoteCommand element and sorts them by SortKey; records of
    // equal key keep their document order. Always true.
    bool parseXMLElement(hg::XMLElement element) override;
    // Appends RemoteCommand with one Record per result; nothing when there is no result.
    hg::XMLElement appendXMLElement(hg::XMLNode& parent) const override;

    // The commands (results) of one type, in list order; the lists keep owning them.
    std::vector<Response*> responseWithType(const Type& type) const;
    std::vector<Request*> requestWithType(const Type& type) const;
};

}  // namespace data
}  // namespace fleetlink
}  // namespace hg
