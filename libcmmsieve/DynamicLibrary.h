// Opens an optional system library by file name at run time, so that the wrapper loads and
// answers with empty results on hosts that lack the library.
#pragma once

#include <string>
#include <vector>

namespace CMM {

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    virtual ~DynamicLibrary();

    // Opens the file (first by the platform loader's search path, then in each extra
    // directory in order) unless a handle is already held; true when one is held afterwards.
    virtual bool load(const std::string& fileName);
    // Closes the handle if one is held and clears both flags.
    virtual void release();

    bool isAvailable() const { return available_; }
    bool isLoaded() const { return loaded_; }
    void appendLibraryDir(const std::string& dir);
    void removeLibraryDirs();

    // The directory and the file name with exactly one slash between them.
    static std::string pathInDir(const std::string& dir, const std::string& fileName);

protected:
    // Subclass load: marks the library available before binding its functions.
    void markAvailable() { available_ = true; }

    // Binds one function by name; a missing name leaves the slot null and the library
    // unavailable.
    template <class Fn>
    void bind(Fn*& slot, const char* name) {
        slot = reinterpret_cast<Fn*>(symbol(name));
        if (slot == nullptr) {
            available_ = false;
        }
    }

private:
    void* symbol(const char* name) const;

    std::vector<std::string> dirs_;
    void* handle_ = nullptr;
    bool available_ = false;
    bool loaded_ = false;
};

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
