// Loading of optional system libraries by file name, with every function bound by name.
#pragma once

#include <string>
#include <vector>

class MiDynamicLibrary {
public:
    MiDynamicLibrary() = default;
    virtual ~MiDynamicLibrary();
    MiDynamicLibrary(const MiDynamicLibrary&) = delete;
    MiDynamicLibrary& operator=(const MiDynamicLibrary&) = delete;

    // Whether the library is loaded afterwards; a loaded library is not opened again.
    virtual bool load(const std::string& fileName);
    virtual void release();

    bool isAvailable() const { return available_; }
    bool isLoaded() const { return loaded_; }
    void appendLibraryDir(const std::string& folder) { libraryDirs_.push_back(folder); }
    void removeLibraryDirs() { libraryDirs_.clear(); }

    // The folder and the file name joined with exactly one slash between them.
    static std::string joinedPath(const std::string& folder, const std::string& fileName);

protected:
    void* symbol(const char* name) const;

    std::vector<std::string> libraryDirs_;
    void* handle_ = nullptr;
    bool available_ = false;
    bool loaded_ = false;
};
