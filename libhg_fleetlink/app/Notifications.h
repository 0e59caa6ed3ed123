// The events the agent posts on the process-wide notification centre
// (Poco::NotificationCenter::defaultCenter()). The centre delivers a post synchronously, on
// the posting thread, to every handler registered for the class; MonitorObserver passes them
// on to an embedding application.
//
// Posting:
//     Poco::NotificationCenter::defaultCenter().postNotification(
//         new ProfileMatchingNotification(serial, product, matching));
#pragma once

#include <Poco/Notification.h>

#include <cstdint>
#include <string>

#include <fleetlink/ErrorCode.h>
#include <hg/property.h>
#include <oxerror.h>

namespace hg {
namespace fleetlink {

// The monitor every notification but the initial-process one is about.
class MonitorNotification : public Poco::Notification {
public:
    hg::property<std::string> serial;
    hg::property<std::string> product;

protected:
    // Protected, so a bare MonitorNotification cannot be created and posted: it would name a
    // monitor without telling what happened to it. In the initialisers the name outside the
    // parentheses is the field, the one inside the parameter that hides it.
    MonitorNotification(const std::string& serial, const std::string& product)
        : serial(serial), product(product) {}
};

// The monitor information stored for a monitor changed.
class MonitorInfoXMLChangeNotification : public MonitorNotification {
public:
    // Carries no XML, only whose information changed; a receiver that needs the content has to
    // fetch it by serial and product.
    MonitorInfoXMLChangeNotification(const std::string& serial, const std::string& product)
        : MonitorNotification(serial, product) {}
};

// Unlike the XML change, this event brings the text along, so a handler can use it without a
// lookup of its own.
class AssetInfoChangeNotification : public MonitorNotification {
public:
    hg::property<std::string> assetInfo;

    AssetInfoChangeNotification(const std::string& serial, const std::string& product,
                                const std::string& assetInfo)
        : MonitorNotification(serial, product), assetInfo(assetInfo) {}
};

// Posted ahead of the step, so it has no result to carry. It is a sibling of
// PreProcessExecuteNotification and not its base: Poco picks handlers by a dynamic cast, so a
// handler registered for a base class would receive the derived posts as well.
class WillPreProcessExecuteNotification : public MonitorNotification {
public:
    WillPreProcessExecuteNotification(const std::string& serial, const std::string& product)
        : MonitorNotification(serial, product) {}
};

// Nothing but serial and product ties this post to the "will" post before it; a receiver that
// tracks progress has to pair them by these.
class PreProcessExecuteNotification : public MonitorNotification {
public:
    hg::property<OxError> result;

    PreProcessExecuteNotification(const std::string& serial, const std::string& product,
                                  OxError result)
        : MonitorNotification(serial, product), result(result) {}
};

class WillPostProcessExecuteNotification : public MonitorNotification {
public:
    WillPostProcessExecuteNotification(const std::string& serial, const std::string& product)
        : MonitorNotification(serial, product) {}
};

class PostProcessExecuteNotification : public MonitorNotification {
public:
    hg::property<OxError> result;
    hg::property<std::string> text;

    PostProcessExecuteNotification(const std::string& serial, const std::string& product,
                                   OxError result, const std::string& text)
        : MonitorNotification(serial, product), result(result), text(text) {}
};

// Has a text but no OxError, unlike the post-process event: the post itself is the news, and a
// handler has no code to test.
class CancelExecuteNotification : public MonitorNotification {
public:
    hg::property<std::string> text;

    CancelExecuteNotification(const std::string& serial, const std::string& product,
                              const std::string& text)
        : MonitorNotification(serial, product), text(text) {}
};

class MonitorColorModeChangeNotification : public MonitorNotification {
public:
    // Taken over as a plain number without a range check, so a receiver has to cope with values it
    // does not know.
    hg::property<uint32_t> colorMode;

    MonitorColorModeChangeNotification(const std::string& serial, const std::string& product,
                                       uint32_t colorMode)
        : MonitorNotification(serial, product), colorMode(colorMode) {}
};

class ApplicationChangeProfileNotification : public MonitorNotification {
public:
    hg::property<std::string> profile;
    hg::property<ErrorCode> errorCode;

    // Three neighbouring parameters are strings, so a swapped serial, product or profile still
    // compiles; keep the order.
    ApplicationChangeProfileNotification(const std::string& serial, const std::string& product,
                                         const std::string& profile, ErrorCode errorCode)
        : MonitorNotification(serial, product), profile(profile), errorCode(errorCode) {}
};

class ProfileMatchingNotification : public MonitorNotification {
public:
    // A post tells that the check was made, not that it succeeded: false is delivered just like
    // true.
    hg::property<bool> matching;

    ProfileMatchingNotification(const std::string& serial, const std::string& product,
                                bool matching)
        : MonitorNotification(serial, product), matching(matching) {}
};

class SignalMatchingNotification : public MonitorNotification {
public:
    hg::property<bool> rangeExtensionMatching;
    hg::property<bool> colorDepthMatching;
    hg::property<bool> eotfMatching;

    // The three flags stay separate and no overall verdict is formed. With true, false, true only
    // the colour depth differs, and a handler that wants one answer has to combine them itself.
    // Being all bool, they can be swapped unnoticed by the compiler.
    SignalMatchingNotification(const std::string& serial, const std::string& product,
                               bool rangeExtensionMatching, bool colorDepthMatching,
                               bool eotfMatching)
        : MonitorNotification(serial, product),
          rangeExtensionMatching(rangeExtensionMatching),
          colorDepthMatching(colorDepthMatching),
          eotfMatching(eotfMatching) {}
};

// The agent finished its first report round after start.
class InitialProcessNotification : public Poco::Notification {};

}  // namespace fleetlink
}  // namespace hg
