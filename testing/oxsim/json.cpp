/*
 * Reads typed values out of Poco JSON and reports a value of the wrong kind as ModelError. parse()
 * yields the root object; the readers that take an object and a key go through has(), so a missing
 * object, a missing key and a null member alike give nullptr or the caller's fallback. The readers
 * that take a Var expect a value already fetched and put `what` in their messages to say where it
 * stood. bytes() on a list and code() build on number(), so hexadecimal text works there too.
 */
#include "json.h"

#include <Poco/JSON/JSONException.h>
#include <Poco/JSON/Parser.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace oxsim::json {

Object::Ptr parse(const std::string& text, const std::string& origin) {
    try {
        Poco::JSON::Parser parser;
        const Var result = parser.parse(text);
        // ModelError is not a Poco::Exception, so this throw passes the handler below and the
        // origin is not put in front twice.
        if (result.type() != typeid(Object::Ptr))
            throw ModelError(origin + ": the model is not a JSON object");
        return result.extract<Object::Ptr>();
    } catch (const Poco::Exception& e) {
        throw ModelError(origin + ": " + e.displayText());
    }
}

bool has(const Object::Ptr& o, const std::string& key) {
    return o && o->has(key) && !o->isNull(key);
}

Object::Ptr object(const Object::Ptr& o, const std::string& key) {
    if (!has(o, key))
        return nullptr;
    const Var v = o->get(key);
    if (v.type() != typeid(Object::Ptr))
        throw ModelError("\"" + key + "\" must be an object");
    return v.extract<Object::Ptr>();
}

Array::Ptr array(const Object::Ptr& o, const std::string& key) {
    if (!has(o, key))
        return nullptr;
    const Var v = o->get(key);
    if (v.type() != typeid(Array::Ptr))
        throw ModelError("\"" + key + "\" must be a list");
    return v.extract<Array::Ptr>();
}

int64_t number(const Var& v, const std::string& what) {
    if (v.isString()) {
        const std::string s = v.toString();
        // strtoll sets errno on overflow but does not reset it, hence the clearing. Base 0 lets
        // the prefix choose: "0x18" is 24, "010" is octal 8. *end catches trailing characters as
        // in "12a"; empty text needs its own test, since there *end is already the terminator.
        errno = 0;
        char* end = nullptr;
        const long long n = std::strtoll(s.c_str(), &end, 0);
        if (s.empty() || errno != 0 || *end != '\0')
            throw ModelError(what + ": \"" + s + "\" is not a number");
        return n;
    }
    if (v.isNumeric() && v.isInteger())
        return v.convert<int64_t>();
    if (v.isBoolean())
        return v.convert<bool>() ? 1 : 0;
    throw ModelError(what + ": not a number");
}

int64_t number(const Object::Ptr& o, const std::string& key, int64_t fallback) {
    return has(o, key) ? number(o->get(key), "\"" + key + "\"") : fallback;
}

std::string text(const Object::Ptr& o, const std::string& key, const std::string& fallback) {
    return has(o, key) ? o->get(key).toString() : fallback;
}

bool flag(const Object::Ptr& o, const std::string& key, bool fallback) {
    if (!has(o, key))
        return fallback;
    const Var v = o->get(key);
    if (!v.isBoolean())
        throw ModelError("\"" + key + "\" must be true or false");
    return v.convert<bool>();
}

Bytes bytes(const Var& v, const std::string& what) {
    Bytes out;
    if (v.type() == typeid(Array::Ptr)) {
        const Array::Ptr a = v.extract<Array::Ptr>();
        for (size_t n = 0; n < a->size(); ++n) {
            const int64_t b = number(a->get(static_cast<unsigned>(n)), what);
            if (b < 0 || b > 255)
                throw ModelError(what + ": byte out of range");
            out.push_back(static_cast<uint8_t>(b));
        }
        return out;
    }
    if (v.isString()) {
        // Separators are dropped before the digits are paired: "00 ff:12" becomes "00ff12" and
        // gives three bytes.
        std::string digits;
        for (char c : v.toString()) {
            if (std::isxdigit(static_cast<unsigned char>(c)))
                digits += c;
            else if (c != ' ' && c != ':' && c != '\n')
                throw ModelError(what + ": bytes must be hexadecimal pairs");
        }
        if (digits.size() % 2 != 0)
            throw ModelError(what + ": an odd number of hexadecimal digits");
        for (size_t n = 0; n < digits.size(); n += 2)
            out.push_back(static_cast<uint8_t>(std::strtoul(digits.substr(n, 2).c_str(), nullptr, 16)));
        return out;
    }
    throw ModelError(what + ": bytes must be a list of numbers or hexadecimal text");
}

ItemCode code(const Var& v, const std::string& what) {
    const int64_t n = number(v, what);
    // The range is tested before the cast, which would otherwise turn 0x100000018 into the valid
    // code 0x18.
    if (n < 0 || n > 0xFFFFFFFFll || !usageOf(static_cast<ItemCode>(n)))
        throw ModelError(what + ": " + v.toString() + " is not an item code of the table");
    return static_cast<ItemCode>(n);
}

}  // namespace oxsim::json
