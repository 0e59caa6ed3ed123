// The entry list of one category block from a model: bytes as given, or {"<id>": data}
// objects packed as id, 16-bit length, data in ascending id order.
#ifndef OXSIM_MODULES_CATEGORY_ENTRIES_H
#define OXSIM_MODULES_CATEGORY_ENTRIES_H

#include <string>

#include "../model.h"
#include "json.h"

namespace oxsim {

Bytes categoryEntries(const json::Var& value, const std::string& what);

}  // namespace oxsim

#endif  // OXSIM_MODULES_CATEGORY_ENTRIES_H
