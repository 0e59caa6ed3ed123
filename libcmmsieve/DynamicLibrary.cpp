/*
 * Owns one dlopen handle. Loading tries the bare name first, which leaves the search to the
 * system's loader, then the added directories in order until one opens. Releasing closes the
 * handle and resets both state flags.
 */
#include "DynamicLibrary.h"

#include <dlfcn.h>

namespace CMM {

DynamicLibrary::~DynamicLibrary() {
    DynamicLibrary::release();
}

bool DynamicLibrary::load(const std::string& fileName) {
    // An open handle wins: a second load ignores its file name until release() is called.
    if (handle_ != nullptr) {
        return true;
    }
    handle_ = dlopen(fileName.c_str(), RTLD_LAZY);
    for (auto dir = dirs_.begin(); handle_ == nullptr && dir != dirs_.end(); ++dir) {
        handle_ = dlopen(pathInDir(*dir, fileName).c_str(), RTLD_LAZY);
    }
    if (handle_ != nullptr) {
        loaded_ = true;
    }
    return handle_ != nullptr;
}

void DynamicLibrary::release() {
    if (handle_ != nullptr) {
        // Pointers obtained from symbol() must not be called after this.
        dlclose(handle_);
        handle_ = nullptr;
    }
    available_ = false;
    loaded_ = false;
}

void DynamicLibrary::appendLibraryDir(const std::string& dir) {
    dirs_.push_back(dir);
}

void DynamicLibrary::removeLibraryDirs() {
    dirs_.clear();
}

std::string DynamicLibrary::pathInDir(const std::string& dir, const std::string& fileName) {
    if (!dir.empty() && dir.back() == '/') {
        return dir + fileName;
    }
    return dir + "/" + fileName;
}

void* DynamicLibrary::symbol(const char* name) const {
    return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

}  // namespace CMM
