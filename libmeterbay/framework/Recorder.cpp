// Recording measured colours to a text file and playing such a file back.
#include <cstdio>
#include <cstring>
#include <sstream>

#include "MDMeterbay.h"
#include "Numbers.h"
#include "libcolour.h"

namespace md {

std::string recordLine(const colour& c) {
    std::ostringstream out;
    out << ",," << c.X << ',' << c.Y << ',' << c.Z << '\n';
    return out.str();
}

namespace {

std::vector<std::string> splitFields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
        fields.push_back(line.substr(start, comma - start));
    fields.push_back(line.substr(start));
    return fields;
}

}  // namespace

void Player::init(const std::string& path) {
    // Opened for reading and writing: the file must exist and be writable, though nothing is
    // written to it.
    std::FILE* file = std::fopen(path.c_str(), "r+e");
    playing_ = file != nullptr;
    if (!file)
        return;
    nextIndex_ = 0;
    std::vector<colour> list;
    char buffer[1024];
    while (std::fgets(buffer, sizeof buffer, file)) {
        size_t length = std::strlen(buffer);
        if (length > 0 && buffer[length - 1] == '\n') {
            --length;
        } else if (length == sizeof buffer - 1) {
            // A full buffer: the line ends here only when its line feed or the file's end
            // follows; a longer line ends the file for the player.
            const int following = std::fgetc(file);
            if (following != '\n' && following != EOF)
                break;
        }
        const auto fields = splitFields(std::string(buffer, length));
        if (fields.size() < 5)
            continue;
        // Each of X, Y and Z is its whole field. A field that is not one number gives 0, and so
        // does every later field of the line: the line is no longer trusted from there, and
        // the rest of a field ("1 2") never becomes a part of the next one.
        colour c{};
        double* targets[3] = {&c.X, &c.Y, &c.Z};
        for (int i = 0; i < 3; ++i) {
            if (!ReadDecimal(fields[2 + i], targets[i])) {
                for (int k = i; k < 3; ++k)
                    *targets[k] = 0;
                break;
            }
        }
        Colour_XYZ2xy(&c, c);
        list.push_back(c);
    }
    recordedColours_ = std::move(list);
    std::fclose(file);
}

colour Player::next() {
    const uint32_t index = nextIndex_++;
    if (index < recordedColours_.size())
        return recordedColours_[index];
    return colour{};
}

}  // namespace md

OxError MDMeterbay::setRecorder(const std::string& path) {
    recorder.open(path, std::ios::out | std::ios::trunc);
    if (recorder.is_open() && !recorder.fail())
        recorder.clear();
    else
        recorder.setstate(std::ios::failbit);
    return recorder.good() ? md::kOk : md::kFailure;
}

OxError MDMeterbay::setPlayer(const std::string& path) {
    player.init(path);
    return player.isPlaying() ? md::kOk : md::kFailure;
}
