#include "task/ProfileCheck.h"

#include <Poco/String.h>

#include <hgcommon.h>

#include "config/DetailConfig.h"

namespace hg {
namespace fleetlink {
namespace task {
namespace detail {
namespace {

// A text of the profile library's buffer protocol: the size first, then the text into a
// zeroed buffer of that size; empty when either call fails.
template <typename Size, typename Call>
std::string BufferedText(Call call) {
    Size size = 0;
    if (!call(nullptr, &size) || size == 0)
        return std::string();
    std::string text(size, '\0');
    if (!call(&text[0], &size))
        return std::string();
    return std::string(text.c_str());
}

}  // namespace

std::string GetInstalledProfilePath(const std::string& serial, const std::string& model) {
    return BufferedText<unsigned int>([&](char* buffer, unsigned int* size) {
        return hg::profile::GetCurrentICCProfileByMonitor(serial.c_str(), model.c_str(), buffer,
                                                         size);
    });
}

std::string GetProfileFileName(const std::string& serial, const std::string& model,
                               const std::string& modeName) {
    return BufferedText<unsigned long>([&](char* buffer, unsigned long* size) {
        return hg::profile::GetProfileNameString(model.c_str(), serial.c_str(), modeName.c_str(),
                                                buffer, size);
    });
}

std::string GetCurrentModeProfileFileName(const std::string& serial, const std::string& model) {
    return BufferedText<unsigned long>([&](char* buffer, unsigned long* size) {
        return hg::profile::GetCurrentColorModeProfileNameString(model.c_str(), serial.c_str(),
                                                                buffer, size);
    });
}

std::string GetExpectedProfilePath(const std::string& serial, const std::string& model,
                                   const std::string& modeName) {
    const std::string name = GetProfileFileName(serial, model, modeName);
    return name.empty() ? std::string() : config::DetailConfig::Inst()->profilePath(name);
}

bool IsInstalledProfileMatching(const std::string& serial, const std::string& model,
                                const std::string& modeName) {
    const std::string installed = GetInstalledProfilePath(serial, model);
    const std::string expected = GetExpectedProfilePath(serial, model, modeName);
    return !installed.empty() && !expected.empty() &&
           Poco::toLower(installed) == Poco::toLower(expected);
}

}  // namespace detail
}  // namespace task
}  // namespace fleetlink
}  // namespace hg
