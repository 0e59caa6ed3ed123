// Folders where the measurement library and its SDKs keep data, and small text helpers.
// Every folder function answers an empty text when the folder is not there and cannot be made.
#pragma once

#include <string>
#include <vector>

namespace qora_md {

std::string GetCommonApplicationDataDirectory();
std::string GetQORADBDirectory();
std::string GetCommonICCProfilesDirectory();
std::string GetUserDirectory();
std::string GetUserApplicationDataDirectory();
std::string GetUserPreferencesDirectory();
std::string GetQORAUserDBDirectory();
std::string GetUserICCProfilesDirectory();
std::string GetDesktopDirectory();
std::string GetTemporaryDirectory();
std::string GetModuleDirectory();
std::string GetExecutableDirectory();
std::string GetModuleName();
std::string GetLastPathComponent(const std::string& path);
bool MakeDirectory(const std::string& path);

std::string join_strings(const std::vector<std::string>& list, const std::string& separator);
std::vector<std::string> split_string(const std::string& text, const std::string& separator);
inline std::string system_to_utf8(const std::string& text) { return text; }
inline std::string utf8_to_system(const std::string& text) { return text; }

// Where the login name comes from (getlogin_r by default); tests replace it.
using LoginNameFunction = int (*)(char* buffer, size_t size);
void SetLoginNameFunction(LoginNameFunction function);

}  // namespace qora_md
