/*
 * Wraps one dlopen handle: load opens the library, symbol looks functions up in it, and release
 * closes it, after which load may run again.
 */
#include "MiDynamicLibrary.h"

#include <dlfcn.h>

MiDynamicLibrary::~MiDynamicLibrary() {
    // The qualified name avoids virtual dispatch, as derived parts are already destroyed here.
    MiDynamicLibrary::release();
}

std::string MiDynamicLibrary::joinedPath(const std::string& folder, const std::string& fileName) {
    if (folder.empty())
        return fileName;
    return folder.back() == '/' ? folder + fileName : folder + "/" + fileName;
}

bool MiDynamicLibrary::load(const std::string& fileName) {
    if (handle_)
        return true;
    // The bare name goes first, so the system's own search wins over libraryDirs_.
    handle_ = dlopen(fileName.c_str(), RTLD_LAZY);
    for (size_t i = 0; !handle_ && i < libraryDirs_.size(); ++i) {
        handle_ = dlopen(joinedPath(libraryDirs_[i], fileName).c_str(), RTLD_LAZY);
    }
    if (handle_)
        loaded_ = true;
    return handle_ != nullptr;
}

void MiDynamicLibrary::release() {
    if (handle_)
        dlclose(handle_);
    handle_ = nullptr;
    loaded_ = false;
    available_ = false;
}

void* MiDynamicLibrary::symbol(const char* name) const {
    return handle_ ? dlsym(handle_, name) : nullptr;
}
