/*
 * Opens GLib on demand and binds the single function that drops a reference to a pointer array;
 * without it the call does nothing and the array is not released.
 */
#include "Libglib.h"

namespace CMM {

Libglib& Libglib::Instance() {
    static Libglib library;
    return loadedInstance(library, FileName);
}

Libglib::~Libglib() {
    Libglib::release();
}

bool Libglib::load(const std::string& fileName) {
    if (!DynamicLibrary::load(fileName)) {
        return false;
    }
    markAvailable();
    bind(ptrArrayUnref_, "g_ptr_array_unref");
    return isAvailable();
}

// The pointer is cleared before the library it leads into is closed.
void Libglib::release() {
    ptrArrayUnref_ = nullptr;
    DynamicLibrary::release();
}

void Libglib::g_ptr_array_unref(glib::PtrArray* array) const {
    if (ptrArrayUnref_) {
        ptrArrayUnref_(array);
    }
}

}  // namespace CMM
