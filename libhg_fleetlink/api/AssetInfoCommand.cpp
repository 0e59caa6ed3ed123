#include "api/AssetInfoCommand.h"

#include <Poco/Exception.h>

#include <hg/MonitorInfo.h>

#include "api/CommandSupport.h"
#include "app/Notifications.h"
#include "device/ModelLists.h"
#include "device/MonitorControl.h"

namespace hg {
namespace fleetlink {
namespace api {
namespace {

const char kTag[] = "<AssetInfo>";

// The end of the element that opens at start: just after "</tag>", else just after the first
// "/>"; npos when neither follows.
std::string::size_type ElementEnd(const std::string& xml, std::string::size_type start,
                                  const std::string& tag) {
    const std::string closing = "</" + tag + ">";
    const auto close = xml.find(closing, start);
    if (close != std::string::npos) {
        return close + closing.size();
    }
    const auto selfClose = xml.find("/>", start);
    return selfClose == std::string::npos ? std::string::npos : selfClose + 2;
}

// replaceXMLString that tells whether the element was there and closed.
bool SpliceElement(const std::string& xml, const std::string& tag, const std::string& replacement,
                   std::string& out) {
    const auto start = xml.find("<" + tag);
    if (start == std::string::npos) {
        return false;
    }
    const auto end = ElementEnd(xml, start, tag);
    if (end == std::string::npos) {
        return false;
    }
    out = xml.substr(0, start) + replacement + xml.substr(end);
    return true;
}

const hg::property<std::string>* AssetTexts(const hg::AssetInfo& info, size_t index) {
    const hg::property<std::string>* texts[] = {&info.asset1, &info.asset2, &info.asset3,
                                                &info.asset4, &info.asset5, &info.asset6,
                                                &info.asset7, &info.asset8};
    return texts[index];
}

// The eight texts are equal; a text that is absent counts as empty.
bool SameAssets(const hg::property<hg::AssetInfo>& stored, const hg::AssetInfo& sent) {
    for (size_t i = 0; i < 8; ++i) {
        const hg::property<std::string>* a = AssetTexts(stored.value, i);
        const hg::property<std::string>* b = AssetTexts(sent, i);
        const std::string storedText = stored.isSet && a->isSet ? a->value : std::string();
        const std::string sentText = b->isSet ? b->value : std::string();
        if (storedText != sentText) {
            return false;
        }
    }
    return true;
}

}  // namespace

namespace detail {

std::string deleteNewLineOfEnd(const std::string& text) {
    std::string copy = text;
    if (!copy.empty() && copy.back() == '\n') {
        copy.pop_back();
        if (!copy.empty() && copy.back() == '\r') {
            copy.pop_back();
        }
    }
    return copy;
}

std::string replaceXMLString(const std::string& xml, const std::string& tag,
                             const std::string& replacement) {
    std::string out;
    return SpliceElement(xml, tag, replacement, out) ? out : xml;
}

}  // namespace detail

AssetInfoCommand::AssetInfoCommand(ClientReportResponse* reply, Response* command)
    : ClientReportCommand(reply, command) {}

bool AssetInfoCommand::doExecuteClientReport(ClientReportResponse* reply, Response* command) {
    const std::string& serial = command->serial.value;
    const std::string& product = command->product.value;
    device::MonitorControl::Ptr monitor =
        device::MonitorControl::GetMonitorControl(serial, product);
    if ((monitor && monitor->model.value.empty()) || !command->assetInfo.isSet) {
        return false;
    }

    std::string calData;
    hg::MonitorInfo stored;
    stored.hdrSupported = device::SupportsHDR(product);
    bool parsed = false;
    // Without a control object (gone, or not a kind the agent handles) the stored data cannot
    // be read: it fails as a monitor that does not answer.
    OxError code = !monitor ? kOxFailed : command::Guarded([&] {
        command::Check(monitor->getCALDataString(calData), 1);
        if (!calData.empty()) {
            parsed = stored.parseXMLString(calData);
        }
    });

    const hg::AssetInfo& sent = command->assetInfo.value;
    if (IsOxDone(code) && !calData.empty() && !SameAssets(stored.assetInfo, sent)) {
        code = command::Guarded([&] {
            command::CheckNoPendingStore(*monitor, kTag, serial, product);
            command::CheckNotCalibrating(*monitor, kTag, serial, product);
            stored.assetInfo = sent;
            const std::string record = stored.toXMLString(true, true);
            if (record.empty()) {
                throw Poco::Exception("Cannot create data xml.");
            }
            if (calData.find("<AssetInfo") == std::string::npos) {
                // The record replaces the stored text whole: never over a text it could not
                // read, which would be lost.
                if (!parsed) {
                    throw Poco::DataFormatException("Cannot read the stored monitor information.");
                }
                command::Check(monitor->setCALDataString(record), 2);
            } else {
                // Only the element changes; the rest of the stored text stays byte for byte.
                std::string spliced;
                if (!SpliceElement(calData, "AssetInfo",
                                   detail::deleteNewLineOfEnd(sent.toXMLString(false, true)),
                                   spliced)) {
                    throw Poco::DataFormatException("The stored AssetInfo is not closed.");
                }
                command::Check(monitor->setCALDataString(spliced), 3);
            }
            command::Post(new MonitorInfoXMLChangeNotification(serial, product));
            command::Post(
                new AssetInfoChangeNotification(serial, product, sent.toXMLString(true, true)));
        });
    }

    auto result = command::MakeResult(reply, command);
    command::FinishResult(*result, kTag, serial, product, code,
                          calData.empty() ? command::CalDataText::Missing
                                          : command::CalDataText::Had);
    setResult(std::move(result));
    return true;
}

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
