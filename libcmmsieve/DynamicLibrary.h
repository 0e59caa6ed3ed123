// Optional system libraries opened by file name at run time, so that the wrapper loads and
// answers with empty results on hosts that lack them.
#pragma once

#include <hgsys/DynamicLibrary.h>

namespace CMM {

using DynamicLibrary = hgsys::DynamicLibrary;
// The process-wide loader of one library: a library that is not loaded yet is tried again on
// every call.
template <class Library>
Library& loadedInstance(Library& library, const char* fileName) {
    if (!library.isLoaded()) {
        library.load(fileName);
    }
    return library;
}

}  // namespace CMM
