#include "DeviceSettings.h"

#include <fstream>
#include <iterator>

#include "Paths.h"

DeviceSettingsFileLoader& DeviceSettingsFileLoader::Inst() {
    static DeviceSettingsFileLoader loader;
    return loader;
}

// The file sits in the working directory that PWD names. Without an absolute PWD there is no
// working directory to trust, and no file is read (rather than one at the root of the file
// system).
void DeviceSettingsFileLoader::GetDefaultFilePath() {
    const std::string dir = qora_md::GetModuleDirectory();
    if (dir.empty() || dir[0] != '/')
        filePath.clear();
    else
        filePath = dir + "/libmeterbay_settings.json";
}

void DeviceSettingsFileLoader::SetFilePath(const char* path) {
    if (path)
        filePath = path;
    else
        GetDefaultFilePath();
}

zivariveze::Value DeviceSettingsFileLoader::GetMeasurementSettings(MDDeviceID id) const {
    zivariveze::Value result;
    if (filePath.empty())
        return result;
    std::ifstream in(filePath, std::ios::binary);
    if (!in)
        return result;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t start = 0;
    const unsigned char bom[3] = {0xEF, 0xBB, 0xBF};
    while (start < 3 && start < bytes.size() && static_cast<unsigned char>(bytes[start]) == bom[start])
        ++start;
    zivariveze::Value root;
    zivariveze::Parser parser;
    const char* begin = bytes.data() + start;
    const char* end = bytes.data() + bytes.size();
    // What was built stays, also after a syntax error further on.
    if (parser.parse_value(root, begin, end, 0))
        parser.check_rest(begin, end, 0);
    const zivariveze::Value& block = root[std::to_string(id)];
    if (block.isObject())
        result = block;
    return result;
}
