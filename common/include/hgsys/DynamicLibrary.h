// An optional library opened by file name at run time, with its functions bound by name, so
// that a feature whose library is missing reports that it is not supported instead of keeping
// the program from starting.
#pragma once

#include <dlfcn.h>

#include <string>
#include <vector>

namespace hgsys {

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    // A library stays loaded until the process ends: its own objects (loggers, device lists)
    // may outlive this handle, and unloading it during exit would pull code and data from under
    // them. release() closes it on purpose.
    virtual ~DynamicLibrary() = default;

    // Opens the file (first by the loader's search path, then in each extra folder in order)
    // unless a handle is already held; true when one is held afterwards.
    virtual bool load(const std::string& fileName) {
        if (handle_)
            return true;
        handle_ = dlopen(fileName.c_str(), RTLD_LAZY);
        for (size_t i = 0; !handle_ && i < libraryDirs_.size(); ++i) {
            handle_ = dlopen(joinedPath(libraryDirs_[i], fileName).c_str(), RTLD_LAZY);
        }
        loaded_ = handle_ != nullptr;
        return loaded_;
    }

    // Closes the handle if one is held and clears both flags.
    virtual void release() {
        if (handle_)
            dlclose(handle_);
        handle_ = nullptr;
        loaded_ = false;
        available_ = false;
    }

    bool isAvailable() const { return available_; }
    bool isLoaded() const { return loaded_; }
    void appendLibraryDir(const std::string& folder) { libraryDirs_.push_back(folder); }
    void removeLibraryDirs() { libraryDirs_.clear(); }

    // The folder and the file name joined with exactly one slash; no folder, the name alone.
    static std::string joinedPath(const std::string& folder, const std::string& fileName) {
        if (folder.empty())
            return fileName;
        return folder.back() == '/' ? folder + fileName : folder + "/" + fileName;
    }

protected:
    // A loaded library counts as available until one of its functions is missing.
    void markAvailable() { available_ = true; }

    template <typename Function>
    void bind(Function& slot, const char* name) {
        slot = reinterpret_cast<Function>(symbol(name));
        if (!slot)
            available_ = false;
    }

    void* symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

private:
    std::vector<std::string> libraryDirs_;
    void* handle_ = nullptr;
    bool available_ = false;
    bool loaded_ = false;
};

}  // namespace hgsys
