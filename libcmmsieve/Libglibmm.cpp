/*
 * Opens glibmm on demand and binds GObject's unref through its handle; without that function the
 * call does nothing and the object keeps its reference.
 */
#include "Libglibmm.h"

namespace CMM {

Libglibmm& Libglibmm::Instance() {
    static Libglibmm library;
    return loadedInstance(library, FileName);
}

Libglibmm::~Libglibmm() {
    Libglibmm::release();
}

bool Libglibmm::load(const std::string& fileName) {
    if (!DynamicLibrary::load(fileName)) {
        return false;
    }
    // Marked before the bind, because the flag is the result read afterwards.
    markAvailable();
    bind(objectUnref_, "g_object_unref");
    return isAvailable();
}

void Libglibmm::release() {
    objectUnref_ = nullptr;
    DynamicLibrary::release();
}

void Libglibmm::g_object_unref(void* object) const {
    if (objectUnref_) {
        objectUnref_(object);
    }
}

}  // namespace CMM
