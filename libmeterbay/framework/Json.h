// zivariveze: the measurement library's small JSON reader. A value is two words; strings,
// arrays and objects live in reference-counted containers shared by every copy.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zivariveze {

class Value {
public:
    enum Type : int32_t {
        Null = 0,
        Boolean = 1,
        Integer = 2,
        Floating = 4,
        String = 0x10,
        Object = 0x20,
        Array = 0x40,
    };

    struct AbstractContainer {
        virtual ~AbstractContainer() = default;
        long refs = 1;
    };
    template <typename T>
    struct Container : AbstractContainer {
        T value;
    };
    using ObjectMap = std::map<std::string, Value>;
    using ArrayVector = std::vector<Value>;

    Value() = default;
    Value(const Value& other);
    Value(Value&& other) noexcept;
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value() { release(); }

    static const Value& s_null();

    Type type() const { return type_; }
    bool isNull() const { return type_ == Null; }
    bool isBool() const { return type_ == Boolean; }
    bool isNumber() const { return (type_ & (Integer | Floating)) != 0; }
    bool isInteger() const { return type_ == Integer; }
    bool isFloating() const { return type_ == Floating; }
    bool isString() const { return type_ == String; }
    bool isObject() const { return type_ == Object; }
    bool isArray() const { return type_ == Array; }

    bool boolValue() const { return type_ == Boolean && payload_.b; }
    int64_t integerValue() const { return type_ == Integer ? payload_.i : 0; }
    double floatingValue() const { return type_ == Floating ? payload_.d : 0; }
    const std::string& stringValue() const;
    const ObjectMap& objectValue() const;
    const ArrayVector& arrayValue() const;

    // A member of an object, or s_null() when there is none.
    const Value& operator[](const std::string& name) const;

    // The value read as an integer of the given width and signedness; 0 when it does not fit.
    int64_t readInteger(int bits, bool isSigned) const;
    template <typename T>
    T as() const {
        return static_cast<T>(readInteger(static_cast<int>(sizeof(T) * 8), static_cast<T>(-1) < 0));
    }

    // Writers used by the parser.
    void setNull();
    void setBool(bool b);
    void setInteger(int64_t i);
    void setFloating(double d);
    std::string& makeString();
    ObjectMap& makeObject();
    ArrayVector& makeArray();

private:
    void release();
    bool hasContainer() const { return (type_ & 0x70) != 0; }

    Type type_ = Null;
    union Payload {
        bool b;
        int64_t i;
        double d;
        AbstractContainer* c;
    } payload_{};
};

enum ParseOption : unsigned {
    AllowTrailingComma = 1,
    IgnoreGarbage = 2,
};

class Parser {
public:
    using Iterator = const char*;

    bool parse_value(Value& target, Iterator& current, Iterator end, unsigned options);
    bool parse_object(Value& target, Iterator& current, Iterator end, unsigned options);
    bool parse_array(Value& target, Iterator& current, Iterator end, unsigned options);
    bool parse_string(std::string& target, Iterator& current, Iterator end);
    bool parse_number(Value& target, Iterator& current, Iterator end);
    // After a successful top-level parse: text other than white space before the end or a NUL
    // byte sets the garbage error. True when the rest is clean.
    bool check_rest(Iterator current, Iterator end, unsigned options);

    // Whole text: parse_value followed by check_rest.
    bool parse(Value& target, const std::string& text, unsigned options = 0);

    const std::string& error() const { return error_; }

    // Nesting deeper than this is refused, so deep input cannot exhaust the stack.
    static constexpr int kMaxDepth = 512;

private:
    bool fail(const char* text);
    std::string error_;
    int depth_ = 0;
};

}  // namespace zivariveze
