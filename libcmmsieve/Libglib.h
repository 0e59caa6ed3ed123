// GLib, opened at run time: releases the pointer arrays colord hands out.
#pragma once

#include "DynamicLibrary.h"
#include "GlibTypes.h"

namespace CMM {

class Libglib : public DynamicLibrary {
public:
    static constexpr const char* FileName = "libglib-2.0.so.0";
    static Libglib& Instance();

    Libglib() = default;
    ~Libglib() override;
    bool load(const std::string& fileName) override;
    void release() override;

    // Nothing happens when the function is not bound.
    void g_ptr_array_unref(glib::PtrArray* array) const;

private:
    void (*ptrArrayUnref_)(glib::PtrArray*) = nullptr;
};

}  // namespace CMM
