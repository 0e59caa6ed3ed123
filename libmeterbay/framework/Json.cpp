/*
 * Holds JSON data in tagged values and fills them from text with a recursive descent parser.
 * Parser::parse hands the text to parse_value, which picks a routine by the first character;
 * arrays and objects call parse_value again for their contents. One position is passed by
 * reference through these calls, and each routine leaves it just after what it accepted. Results
 * are written straight into the target, so a failed parse can leave it partly filled, with the
 * reason in error_.
 */
#include "Json.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <hgsys/Numbers.h>

namespace zivariveze {

// ---- Value -----------------------------------------------------------------------------------

Value::Value(const Value& other) : type_(other.type_), payload_(other.payload_) {
    // The payload bits are already copied, so both values point at one container and the count
    // must rise. The count is a plain long: values that share a container must not be copied or
    // destroyed on several threads at once without a lock.
    if (hasContainer())
        ++payload_.c->refs;
}

Value::Value(Value&& other) noexcept : type_(other.type_), payload_(other.payload_) {
    // The source gives up its reference without touching the count; left as it was, its destructor
    // would drop a reference that now belongs to this value.
    other.type_ = Null;
    other.payload_.i = 0;
}

Value& Value::operator=(const Value& other) {
    if (this != &other) {
        // The copy takes its own reference before the old content is released. This matters when
        // other lives inside this value's container, as in v = v["a"], where releasing first could
        // destroy the source.
        Value copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Value& Value::operator=(Value&& other) noexcept {
    if (this != &other) {
        release();
        type_ = other.type_;
        payload_ = other.payload_;
        other.type_ = Null;
        other.payload_.i = 0;
    }
    return *this;
}

// Drops this value's reference and deletes the container with the last one, which in turn releases
// nested values. It ends as Null, so calling it again is harmless. The type must be tested first,
// because the payload is a union and holds a pointer only for container types.
void Value::release() {
    if (hasContainer() && --payload_.c->refs == 0)
        delete payload_.c;
    type_ = Null;
    payload_.i = 0;
}

const Value& Value::s_null() {
    // One static object, so lookups that find nothing can still return a reference that stays
    // valid.
    static const Value null;
    return null;
}

const std::string& Value::stringValue() const {
    static const std::string empty;
    return type_ == String ? static_cast<Container<std::string>*>(payload_.c)->value : empty;
}

const Value::ObjectMap& Value::objectValue() const {
    static const ObjectMap empty;
    return type_ == Object ? static_cast<Container<ObjectMap>*>(payload_.c)->value : empty;
}

const Value::ArrayVector& Value::arrayValue() const {
    static const ArrayVector empty;
    return type_ == Array ? static_cast<Container<ArrayVector>*>(payload_.c)->value : empty;
}

const Value& Value::operator[](const std::string& name) const {
    // A missing member and a non-object both give the shared null, so v["a"]["b"] can be chained
    // without checking each step.
    if (type_ != Object)
        return s_null();
    const auto& map = objectValue();
    const auto it = map.find(name);
    return it == map.end() ? s_null() : it->second;
}

void Value::setNull() { release(); }
void Value::setBool(bool b) {
    // As in the other writers, the release comes before the payload is overwritten; afterwards the
    // container pointer would be lost.
    release();
    type_ = Boolean;
    payload_.b = b;
}
void Value::setInteger(int64_t i) {
    release();
    type_ = Integer;
    payload_.i = i;
}
void Value::setFloating(double d) {
    release();
    type_ = Floating;
    payload_.d = d;
}

namespace {
template <typename T>
T& make(Value::Type& type, Value::AbstractContainer*& slot, Value::Type kind) {
    // Expects a slot already released, since it overwrites it. The type is set after the
    // allocation, so if new throws the value is still Null. The new container starts with one
    // reference, owned by this value.
    auto* c = new Value::Container<T>();
    slot = c;
    type = kind;
    return c->value;
}
}  // namespace

std::string& Value::makeString() {
    release();
    return make<std::string>(type_, payload_.c, String);
}
Value::ObjectMap& Value::makeObject() {
    release();
    return make<ObjectMap>(type_, payload_.c, Object);
}
Value::ArrayVector& Value::makeArray() {
    release();
    return make<ArrayVector>(type_, payload_.c, Array);
}

int64_t Value::readInteger(int bits, bool isSigned) const {
    // The target's range as doubles and integers.
    const long double lo = isSigned ? -std::ldexp(1.0L, bits - 1) : 0.0L;
    // For 8 bits the range is -128 to 127 when signed and 0 to 255 when unsigned.
    const long double hi = isSigned ? std::ldexp(1.0L, bits - 1) - 1 : std::ldexp(1.0L, bits) - 1;
    auto fits = [&](long double v) { return v >= lo && v <= hi; };
    switch (type_) {
    case Boolean:
        return payload_.b ? 1 : 0;
    case Integer:
        return fits(static_cast<long double>(payload_.i)) ? payload_.i : 0;
    case Floating: {
        // Halves round away from zero before the range test: as a signed 8-bit value 127.4 gives
        // 127, while 127.5 becomes 128 and gives 0.
        const double r = std::round(payload_.d);
        return std::isfinite(r) && fits(r) ? static_cast<int64_t>(r) : 0;
    }
    case String: {
        const std::string& s = stringValue();
        if (s.empty())
            return 0;
        char* end = nullptr;
        errno = 0;
        // Base 0 lets the prefix choose the base: "0x10" gives 16 and "010" gives 8.
        const long long v = std::strtoll(s.c_str(), &end, 0);
        // The whole string must be used, so "12 " gives 0. Comparing with the size also catches a
        // NUL inside the string, where *end alone would look like a proper end.
        if (errno != 0 || !end || *end != '\0' || static_cast<size_t>(end - s.c_str()) != s.size())
            return 0;
        return fits(static_cast<long double>(v)) ? v : 0;
    }
    default:
        return 0;
    }
}

// ---- Parser ----------------------------------------------------------------------------------

namespace {

inline bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

inline void skipSpace(Parser::Iterator& p, Parser::Iterator end) {
    while (p != end && isSpace(*p))
        ++p;
}

// Needs exactly four digits and moves p past each one taken, even when a later one fails. For
// "00e9" the unit ends as 14 * 16 + 9 = 233.
bool readHex4(Parser::Iterator& p, Parser::Iterator end, unsigned& unit) {
    unit = 0;
    for (int i = 0; i < 4; ++i) {
        if (p == end)
            return false;
        const int h = hgsys::HexDigitValue(*p);
        if (h < 0)
            return false;
        unit = unit * 16 + static_cast<unsigned>(h);
        ++p;
    }
    return true;
}

// Encodes a code point in one to four bytes: 0x20AC takes the three-byte branch and gives E2 82
// AC. Surrogates are not checked here; parse_string has combined or refused them before the call.
void appendUtf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool matchLiteral(Parser::Iterator& p, Parser::Iterator end, const char* literal) {
    const size_t n = std::strlen(literal);
    // The length test comes first so that memcmp cannot read past the end. On a mismatch p stays
    // where it was.
    if (static_cast<size_t>(end - p) < n || std::memcmp(p, literal, n) != 0)
        return false;
    p += n;
    return true;
}

// One level of nesting for as long as a container is being parsed.
class Nesting {
public:
    explicit Nesting(int& depth) : depth_(depth) { ++depth_; }
    // Runs on every return path, so failed containers also give their level back.
    ~Nesting() { --depth_; }
    bool tooDeep() const { return depth_ > Parser::kMaxDepth; }

private:
    int& depth_;
};

}  // namespace

// Returns false so that a caller can set the error and leave in one statement.
bool Parser::fail(const char* text) {
    error_ = text;
    return false;
}

bool Parser::parse_value(Value& target, Iterator& p, Iterator end, unsigned options) {
    skipSpace(p, end);
    if (p == end)
        return fail("Unexpected character exists while parsing.");
    switch (*p) {
    case '"':
        // The string is created inside target first and then filled in place, without a temporary
        // copy.
        return parse_string(target.makeString(), p, end);
    case '[':
        return parse_array(target, p, end, options);
    case '{':
        return parse_object(target, p, end, options);
    case 't':
        if (!matchLiteral(p, end, "true"))
            return fail("Invalid boolean type string exists.");
        target.setBool(true);
        return true;
    case 'f':
        if (!matchLiteral(p, end, "false"))
            return fail("Invalid boolean type string exists.");
        target.setBool(false);
        return true;
    case 'n':
        if (!matchLiteral(p, end, "null"))
            return fail("Invalid null type string exists.");
        target.setNull();
        return true;
    default:
        if (*p == '-' || isDigit(*p))
            return parse_number(target, p, end);
        return fail("Unexpected character exists while parsing.");
    }
}

// The caller must have p on the opening quotation mark, as it is skipped unchecked. Text is
// appended to out, not assigned. Plain bytes between escapes are copied as whole runs without any
// check of their encoding.
bool Parser::parse_string(std::string& out, Iterator& p, Iterator end) {
    ++p;  // the opening quotation mark
    for (;;) {
        Iterator run = p;
        while (p != end && *p != '"' && *p != '\\')
            ++p;
        out.append(run, p);
        if (p == end)
            return fail("Expected string ending character '\"' is not found.");
        if (*p == '"') {
            ++p;
            return true;
        }
        ++p;  // the backslash
        if (p == end)
            return fail("Unexpected escape character is found while parsing string.");
        const char e = *p++;
        switch (e) {
        case '"': out += '"'; break;
        case '/': out += '/'; break;
        case '\\': out += '\\'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
            unsigned unit = 0;
            if (!readHex4(p, end, unit))
                return fail("Invalid unicode hex string is found while parsing string.");
            // A low half cannot come first; it is only accepted below, after its high half.
            if (unit >= 0xDC00 && unit <= 0xDFFF)
                return fail("Invalid unicode surrogate pair is found while parsing string.");
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                if (end - p < 2 || p[0] != '\\' || p[1] != 'u')
                    return fail("Invalid unicode surrogate pair is found while parsing string.");
                p += 2;
                unsigned low = 0;
                if (!readHex4(p, end, low))
                    return fail("Invalid unicode hex string is found while parsing string.");
                if (low < 0xDC00 || low > 0xDFFF)
                    return fail("Invalid unicode surrogate pair is found while parsing string.");
                // Joins the two halves: for D83D and DE00 this is 0x10000 + 0x3D * 0x400 + 0x200 =
                // 0x1F600.
                unit = 0x10000 + (unit - 0xD800) * 0x400 + (low - 0xDC00);
            }
            appendUtf8(out, unit);
            break;
        }
        default:
            return fail("Unexpected escape character is found while parsing string.");
        }
    }
}

// Checks the grammar by hand while collecting the integer part, and converts to double only when
// the number is not a plain integer that fits. The caller guarantees that p is on a minus sign or
// a digit.
bool Parser::parse_number(Value& target, Iterator& p, Iterator end) {
    const Iterator start = p;
    const bool negativeSign = *p == '-';
    if (negativeSign)
        ++p;
    if (p == end || !isDigit(*p))
        return fail("Digit is not found while parsing number.");
    uint64_t magnitude = 0;
    bool overflow = false;
    constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (*p == '0') {
        ++p;
        // A zero may only stand alone before the point or exponent: "0" and "0.5" pass, "01" is
        // refused.
        if (p != end && isDigit(*p))
            return fail("Unexpected '0' character is found while parsing number.");
    } else {
        while (p != end && isDigit(*p)) {
            const unsigned d = static_cast<unsigned>(*p - '0');
            // Tests before multiplying, so magnitude itself never overflows. With
            // 922337203685477580 collected, a 7 still fits and gives the largest int64_t, while an
            // 8 sets overflow. Later digits are then only skipped, and the number becomes a
            // double.
            if (!overflow && magnitude > (kMax - d) / 10)
                overflow = true;
            else if (!overflow)
                magnitude = magnitude * 10 + d;
            ++p;
        }
    }
    bool fraction = false;
    if (p != end && *p == '.') {
        ++p;
        if (p == end || !isDigit(*p))
            return fail("Digit is not found after the decimal point while parsing number.");
        while (p != end && isDigit(*p))
            ++p;
        fraction = true;
    }
    Iterator exponentAt = p;
    bool exponent = false, zeroExponent = true;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p != end && (*p == '+' || *p == '-'))
            ++p;
        if (p == end || !isDigit(*p))
            return fail("Digit is not found after exponent keyword while parsing number.");
        while (p != end && isDigit(*p)) {
            if (*p != '0')
                zeroExponent = false;
            ++p;
        }
        exponent = true;
    }
    // An exponent of zero keeps an integer: "5e0" is stored as integer 5, but "5.0" and "5e1" are
    // floating.
    if (!fraction && (!exponent || zeroExponent) && !overflow) {
        const int64_t v = static_cast<int64_t>(magnitude);
        target.setInteger(negativeSign ? -v : v);
        return true;
    }
    // A zero exponent after a fraction is cut off, so "1.5e0" is converted as "1.5".
    const Iterator textEnd = exponent && zeroExponent && fraction ? exponentAt : p;
    char small[64];
    std::string large;
    const size_t length = static_cast<size_t>(textEnd - start);
    const char* text;
    // The conversion needs a terminated string, and the input has no NUL after the number. Up to
    // 63 characters fit on the stack with the terminator; longer ones go to the heap.
    if (length < sizeof small) {
        std::memcpy(small, start, length);
        small[length] = '\0';
        text = small;
    } else {
        large.assign(start, textEnd);
        text = large.c_str();
    }
    char* consumed = nullptr;
    // The point is the decimal point whatever locale the program has set.
    const double d = hgsys::StrtodC(text, &consumed);
    if (!consumed || static_cast<size_t>(consumed - text) != length)
        return fail("Failed to parse floating point.");
    target.setFloating(d);
    return true;
}

bool Parser::parse_array(Value& target, Iterator& p, Iterator end, unsigned options) {
    // Created before the depth test, so a refused array leaves target as an empty array.
    auto& items = target.makeArray();
    const Nesting nesting(depth_);
    if (nesting.tooDeep())
        return fail("Nesting is too deep while parsing.");
    ++p;
    // Input that ends right after the bracket counts as an empty array.
    if (p == end)
        return true;
    bool afterComma = false;
    for (;;) {
        skipSpace(p, end);
        if (p != end && *p == ']') {
            if (afterComma && !(options & AllowTrailingComma))
                return fail("Unexpected comma exists while parsing array.");
            ++p;
            return true;
        }
        // The element is added first and parsed in place; when its parse fails it stays in the
        // array. Nested calls only touch that element, so the reference to it remains valid.
        items.emplace_back();
        if (!parse_value(items.back(), p, end, options))
            return false;
        skipSpace(p, end);
        if (p == end)
            return fail("Unexpected string exists while parsing array.");
        if (*p == ']') {
            ++p;
            return true;
        }
        if (*p != ',')
            return fail("Unexpected string exists while parsing array.");
        ++p;
        if (p == end)
            return true;
        afterComma = true;
    }
}

bool Parser::parse_object(Value& target, Iterator& p, Iterator end, unsigned options) {
    auto& members = target.makeObject();
    const Nesting nesting(depth_);
    if (nesting.tooDeep())
        return fail("Nesting is too deep while parsing.");
    ++p;
    bool afterComma = false;
    for (;;) {
        // Where a member name is expected other bytes are passed over; the end of the input
        // here completes the object.
        for (;;) {
            skipSpace(p, end);
            if (p == end)
                return true;
            if (*p == '}') {
                if (afterComma && !(options & AllowTrailingComma))
                    return fail("Unexpected comma exists while parsing object.");
                ++p;
                return true;
            }
            if (*p == '"')
                break;
            ++p;
        }
        std::string name;
        if (!parse_string(name, p, end))
            return false;
        skipSpace(p, end);
        if (p == end || *p != ':')
            return fail("Unexpected string exists while parsing object.");
        ++p;
        // Parsed apart from the map and added even on failure, so what was read of a broken member
        // is kept.
        Value value;
        const bool ok = parse_value(value, p, end, options);
        members.emplace(std::move(name), std::move(value));  // the first of a name stays
        if (!ok)
            return false;
        skipSpace(p, end);
        if (p == end)
            return fail("Unexpected string exists while parsing object.");
        if (*p == '}') {
            ++p;
            return true;
        }
        if (*p != ',')
            return fail("Unexpected string exists while parsing object.");
        ++p;
        if (p == end)
            return true;
        afterComma = true;
    }
}

bool Parser::check_rest(Iterator p, Iterator end, unsigned options) {
    // With IgnoreGarbage whatever follows the value is accepted. Without it a NUL ends the check,
    // and bytes after the NUL are not looked at.
    if (options & IgnoreGarbage)
        return true;
    skipSpace(p, end);
    if (p != end && *p != '\0')
        return fail("Gabage string exists after json string.");
    return true;
}

bool Parser::parse(Value& target, const std::string& text, unsigned options) {
    // Clearing the error and depth lets one Parser be used for several texts in turn.
    error_.clear();
    depth_ = 0;
    Iterator p = text.data();
    const Iterator end = text.data() + text.size();
    if (!parse_value(target, p, end, options))
        return false;
    return check_rest(p, end, options);
}

}  // namespace zivariveze
