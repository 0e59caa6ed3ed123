// Reading model files: numbers that may be written in hexadecimal, byte lists, item codes.
#ifndef OXSIM_JSON_H
#define OXSIM_JSON_H

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <string>

#include "oxsim/oxsim.h"

namespace oxsim::json {

using Poco::Dynamic::Var;
using Poco::JSON::Array;
using Poco::JSON::Object;

Object::Ptr parse(const std::string& text, const std::string& origin);
// An object or array member, none when absent or null.
Object::Ptr object(const Object::Ptr& o, const std::string& key);
Array::Ptr array(const Object::Ptr& o, const std::string& key);
bool has(const Object::Ptr& o, const std::string& key);  // present and not null

// A number given as a JSON number or as text ("0x18", "-3", "136").
int64_t number(const Var& v, const std::string& what);
int64_t number(const Object::Ptr& o, const std::string& key, int64_t fallback);
std::string text(const Object::Ptr& o, const std::string& key, const std::string& fallback);
bool flag(const Object::Ptr& o, const std::string& key, bool fallback);
// Bytes from a list of numbers or from text of hexadecimal byte pairs ("00 ff 12").
Bytes bytes(const Var& v, const std::string& what);
// An item code that the item-code table knows.
ItemCode code(const Var& v, const std::string& what);

}  // namespace oxsim::json

#endif  // OXSIM_JSON_H
