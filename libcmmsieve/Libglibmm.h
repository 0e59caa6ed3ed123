// glibmm, opened at run time: through its handle the loader also reaches the functions of the
// libraries glibmm depends on, here GObject's reference counting.
#pragma once

#include "DynamicLibrary.h"

namespace CMM {

class Libglibmm : public DynamicLibrary {
public:
    static constexpr const char* FileName = "libglibmm-2.4.so.1";
    static Libglibmm& Instance();

    Libglibmm() = default;
    ~Libglibmm() override;
    bool load(const std::string& fileName) override;
    void release() override;

    // Nothing happens when the function is not bound.
    void g_object_unref(void* object) const;

private:
    void (*objectUnref_)(void*) = nullptr;
};

}  // namespace CMM
