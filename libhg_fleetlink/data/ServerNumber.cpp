/*
 * Turns a child element's text into a number: ReadServerNumber fetches the text and drops absent
 * or blank ones silently, then ParseDecimal trims and checks the rest. The target is assigned only
 * after the whole text has passed.
 */
#include "data/ServerNumber.h"

#include "api/LogMask.h"
#include "app/Logger.h"

namespace hg {
namespace fleetlink {
namespace data {
namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool ParseDecimal(const std::string& text, uint32_t& value) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsSpace(text[begin]))
        ++begin;
    while (end > begin && IsSpace(text[end - 1]))
        --end;
    if (begin == end)
        return false;
    uint64_t number = 0;
    for (std::size_t i = begin; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        number = number * 10 + static_cast<uint64_t>(text[i] - '0');
        // Checked after each digit, so number never exceeds 4294967295 before the next
        // multiplication and cannot wrap in 64 bits; "4294967296" is refused at its last digit.
        if (number > UINT32_MAX)
            return false;
    }
    value = static_cast<uint32_t>(number);
    return true;
}

}  // namespace

bool ReadServerNumber(const hg::XMLElement& parent, const std::string& name,
                      hg::property<uint32_t>& target, const std::string& tag) {
    std::string text;
    if (!parent.getStringValue(name, text).isValid())
        return false;
    uint32_t value = 0;
    // ParseDecimal fails on blank text too, so without this check an empty element would log the
    // warning.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        return false;
    if (!ParseDecimal(text, value)) {
        GetLogStream().warning() << tag << name << " \"" << api::BoundForLog(text)
                                 << "\" is not a decimal number; it is ignored." << std::endl;
        return false;
    }
    target = value;
    return true;
}

}  // namespace data
}  // namespace fleetlink
}  // namespace hg
