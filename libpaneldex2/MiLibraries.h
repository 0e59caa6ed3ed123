// The optional system libraries of the screen library: X11, Xrandr, GLib, glibmm, GIO and
// colord. None is linked; each wrapper loads its library by file name on first use and binds
// its functions by name. A member of the function's own name calls it when it is bound and
// otherwise returns a fixed fallback (null, 0, 1, false, or does nothing).
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <string>

#include "MiDynamicLibrary.h"

// colord, GLib and GIO objects are opaque here; only a pointer array's public fields are read.
struct MiCdClient;
// These stay incomplete types, so the pointers can be passed on, but the compiler rejects reading
// a field or taking a size.
struct MiCdDevice;
struct MiCdProfile;
struct MiCdIcc;
struct MiGFile;
struct MiGCancellable;
struct MiGError;
// Lays over GLib's GPtrArray, so the order and types of both fields must match it. Use it only
// through pointers the libraries hand out: GLib keeps private fields behind these two, so an array
// made here would be too small.
struct MiGPtrArray {
    void** pdata;
    unsigned int len;
};
using MiGboolean = int;

// Shared shape of the six wrappers: one process-wide instance that retries loading while the
// library is not loaded, and binding of every function in its list.
template <typename Library>
class MiBoundLibrary : public MiDynamicLibrary {
public:
    // The wrapper is returned even when loading failed; callers then get the members' fallbacks
    // instead of a null to test. While the library is absent, each call repeats the search for the
    // file.
    static Library& Instance() {
        static Library library;
        if (!library.isLoaded())
            library.load(Library::FileName);
        return library;
    }

    // The result can be false with the library loaded, because it also needs the library to count
    // as available once binding is done.
    bool load(const std::string& fileName) override {
        const bool loaded = MiDynamicLibrary::load(fileName);
        // Marked before bindAll and read after it, so that a change made during binding shows in
        // the result; marking later would overwrite it.
        if (loaded)
            markAvailable();
        // Runs after a failed load too, when symbol has no handle and yields null. The cast
        // requires Library to be the very class that derives from this one.
        static_cast<Library*>(this)->bindAll();
        return loaded && isAvailable();
    }

    void release() override {
        MiDynamicLibrary::release();
        // Clears the pointers that dlclose has made stale, so later calls return their fallbacks
        // instead of jumping into an unmapped library. A further Instance() call loads and binds
        // again.
        static_cast<Library*>(this)->unbindAll();
    }

protected:
    // Takes the name first, as MI_BIND writes it, and swaps the order for the base class. Function
    // is deduced from the pointer member, so the list entry alone fixes the type through which the
    // symbol is called.
    template <typename Function>
    void bind(const char* name, Function& function) {
        MiDynamicLibrary::bind(function, name);
    }
};

// For XFree this makes a public XFree(data) and a private pointer p_XFree that starts null, so a
// call before binding gives the fallback 1. Params and Args bring their own parentheses, which
// keeps their commas from splitting the macro's arguments. The expansion ends in a private
// section, so each entry opens with public again.
#define MI_MEMBER(Ret, name, Params, Args, fallback) \
public:                                              \
    Ret name Params const {                          \
        return p_##name ? p_##name Args : fallback;  \
    }                                                \
                                                     \
private:                                             \
    Ret(*p_##name) Params = nullptr;
// With nothing to return, a call on an unbound function is dropped silently, and the caller cannot
// tell.
#define MI_MEMBER_VOID(name, Params, Args) \
public:                                    \
    void name Params const {               \
        if (p_##name)                      \
            p_##name Args;                 \
    }                                      \
                                           \
private:                                   \
    void(*p_##name) Params = nullptr;
// The list's spelling becomes the symbol name, so a misspelt entry still compiles and fails only
// at run time. The unused parameters keep the signature equal to MI_MEMBER's, as LIST passes the
// same arguments to either.
#define MI_BIND(Ret, name, Params, Args, fallback) bind(#name, p_##name);
#define MI_BIND_VOID(name, Params, Args) bind(#name, p_##name);
#define MI_UNBIND(Ret, name, Params, Args, fallback) p_##name = nullptr;
#define MI_UNBIND_VOID(name, Params, Args) p_##name = nullptr;

// Expands LIST three times, for members, binding and unbinding, so one new entry updates all
// three. The friend line lets MiBoundLibrary reach the private constructor, bindAll and unbindAll.
// The body ends in a public section, into which the members written after it fall.
#define MI_WRAPPER_BODY(Class, LIST)                                     \
    friend class MiBoundLibrary<Class>;                                  \
    LIST(MI_MEMBER, MI_MEMBER_VOID)                                      \
private:                                                                 \
    void bindAll() {                                                     \
        LIST(MI_BIND, MI_BIND_VOID)                                      \
    }                                                                    \
    void unbindAll(){LIST(MI_UNBIND, MI_UNBIND_VOID)} Class() = default; \
                                                                         \
public:                                                                  \
    ~Class() override = default;

// A null from XOpenDisplay means either no connection or no library. Names from XGetAtomName are
// released with XFree. V is unused, as all four functions return a value.
#define MI_LIBX11_FUNCTIONS(F, V)                                                    \
    F(Display*, XOpenDisplay, (const char* name), (name), nullptr)                   \
    F(int, XCloseDisplay, (Display * display), (display), 1)                         \
    F(char*, XGetAtomName, (Display * display, Atom atom), (display, atom), nullptr) \
    F(int, XFree, (void* data), (data), 1)

class MiLibX11 : public MiBoundLibrary<MiLibX11> {
    MI_WRAPPER_BODY(MiLibX11, MI_LIBX11_FUNCTIONS)
    static constexpr const char* FileName = "libX11.so.6";

    // Keeps a lost display connection from ending the process: with libX11 1.7 or later the
    // connection is only marked broken, and later calls on it fail. Older libX11 lacks the
    // calls and keeps its default behaviour. Not part of the library's availability.
    void keepProcessOnConnectionLoss(Display* display) const;
};

// The fallback 1 of XRRGetOutputProperty differs from Success, which is 0, so an absent library
// reads as a failed call; the output arguments are then left unwritten and must not be used.
// Structures go back through their matching XRRFree function, but the lists from
// XRRListOutputProperties and the property data go through XFree in MiLibX11.
#define MI_LIBXRANDR_FUNCTIONS(F, V)                                                            \
    F(Bool, XRRQueryExtension, (Display * d, int* eventBase, int* errorBase),                   \
      (d, eventBase, errorBase), 0)                                                             \
    F(XRRScreenResources*, XRRGetScreenResources, (Display * d, Window w), (d, w), nullptr)     \
    V(XRRFreeScreenResources, (XRRScreenResources * r), (r))                                    \
    F(XRRCrtcInfo*, XRRGetCrtcInfo, (Display * d, XRRScreenResources * r, RRCrtc c), (d, r, c), \
      nullptr)                                                                                  \
    V(XRRFreeCrtcInfo, (XRRCrtcInfo * i), (i))                                                  \
    F(RROutput, XRRGetOutputPrimary, (Display * d, Window w), (d, w), 0)                        \
    F(XRROutputInfo*, XRRGetOutputInfo, (Display * d, XRRScreenResources * r, RROutput o),      \
      (d, r, o), nullptr)                                                                       \
    V(XRRFreeOutputInfo, (XRROutputInfo * i), (i))                                              \
    F(Atom*, XRRListOutputProperties, (Display * d, RROutput o, int* count), (d, o, count),     \
      nullptr)                                                                                  \
    F(int, XRRGetOutputProperty,                                                                \
      (Display * d, RROutput o, Atom p, long offset, long length, Bool del, Bool pending,       \
       Atom type, Atom* actualType, int* format, unsigned long* items, unsigned long* after,    \
       unsigned char** data),                                                                   \
      (d, o, p, offset, length, del, pending, type, actualType, format, items, after, data), 1) \
    F(int, XRRGetCrtcGammaSize, (Display * d, RRCrtc c), (d, c), 0)                             \
    F(XRRCrtcGamma*, XRRGetCrtcGamma, (Display * d, RRCrtc c), (d, c), nullptr)                 \
    V(XRRFreeGamma, (XRRCrtcGamma * g), (g))                                                    \
    F(XRRCrtcGamma*, XRRAllocGamma, (int size), (size), nullptr)                                \
    V(XRRSetCrtcGamma, (Display * d, RRCrtc c, XRRCrtcGamma * g), (d, c, g))

class MiLibXrandr : public MiBoundLibrary<MiLibXrandr> {
    MI_WRAPPER_BODY(MiLibXrandr, MI_LIBXRANDR_FUNCTIONS)
    static constexpr const char* FileName = "libXrandr.so.2";
};

// Drops one reference; the array is freed with the last one, so neither pdata nor len may be read
// after that.
#define MI_LIBGLIB2_FUNCTIONS(F, V) V(g_ptr_array_unref, (MiGPtrArray * a), (a))

class MiLibglib2 : public MiBoundLibrary<MiLibglib2> {
    MI_WRAPPER_BODY(MiLibglib2, MI_LIBGLIB2_FUNCTIONS)
    static constexpr const char* FileName = "libglib-2.0.so.0";
};

// The object reference functions are found through glibmm, which brings GObject with it.
#define MI_LIBGLIBMM_FUNCTIONS(F, V)          \
    V(g_object_ref, (void* object), (object)) \
    V(g_object_unref, (void* object), (object))

// dlsym on a handle also searches the libraries it depends on, which is how these GObject symbols
// are found.
class MiLibglibmm : public MiBoundLibrary<MiLibglibmm> {
    MI_WRAPPER_BODY(MiLibglibmm, MI_LIBGLIBMM_FUNCTIONS)
    static constexpr const char* FileName = "libglibmm-2.4.so.1";
};

// GLib's function does not fail on a bad path, so null here means the function is not bound. The
// caller owns the returned file and gives it up with g_object_unref.
#define MI_LIBGIO_FUNCTIONS(F, V) \
    F(MiGFile*, g_file_new_for_path, (const char* path), (path), nullptr)

class MiLibgio : public MiBoundLibrary<MiLibgio> {
    MI_WRAPPER_BODY(MiLibgio, MI_LIBGIO_FUNCTIONS)
    static constexpr const char* FileName = "libgio-2.0.so.0";
};

// A fallback of 0 or null looks like a colord failure, except that the MiGError pointer is not
// written: start it as null and test it before use. Clients, devices and profiles must be
// connected with their own connect call before their data is read. The const char results belong
// to the object and must not be freed.
#define MI_LIBCOLORD_FUNCTIONS(F, V)                                                             \
    F(MiCdClient*, cd_client_new, (), (), nullptr)                                               \
    F(MiGboolean, cd_client_connect_sync, (MiCdClient * c, MiGCancellable * x, MiGError * *e),   \
      (c, x, e), 0)                                                                              \
    F(MiGboolean, cd_device_connect_sync, (MiCdDevice * d, MiGCancellable * x, MiGError * *e),   \
      (d, x, e), 0)                                                                              \
    F(MiGboolean, cd_profile_connect_sync, (MiCdProfile * p, MiGCancellable * x, MiGError * *e), \
      (p, x, e), 0)                                                                              \
    F(MiGPtrArray*, cd_client_get_devices_sync,                                                  \
      (MiCdClient * c, MiGCancellable * x, MiGError * *e), (c, x, e), nullptr)                   \
    F(MiCdProfile*, cd_device_get_default_profile, (MiCdDevice * d), (d), nullptr)               \
    F(const char*, cd_device_get_metadata_item, (MiCdDevice * d, const char* key), (d, key),     \
      nullptr)                                                                                   \
    F(const char*, cd_profile_get_filename, (MiCdProfile * p), (p), nullptr)                     \
    F(const char*, cd_profile_get_object_path, (MiCdProfile * p), (p), nullptr)                  \
    F(MiCdProfile*, cd_client_create_profile_for_icc_sync,                                       \
      (MiCdClient * c, MiCdIcc * icc, int scope, MiGCancellable* x, MiGError** e),               \
      (c, icc, scope, x, e), nullptr)                                                            \
    F(MiCdProfile*, cd_client_import_profile_sync,                                               \
      (MiCdClient * c, MiGFile * f, MiGCancellable * x, MiGError * *e), (c, f, x, e), nullptr)   \
    F(MiGboolean, cd_client_delete_profile_sync,                                                 \
      (MiCdClient * c, MiCdProfile * p, MiGCancellable * x, MiGError * *e), (c, p, x, e), 0)     \
    F(MiCdProfile*, cd_client_find_profile_by_filename_sync,                                     \
      (MiCdClient * c, const char* name, MiGCancellable* x, MiGError** e), (c, name, x, e),      \
      nullptr)                                                                                   \
    F(MiGboolean, cd_device_add_profile_sync,                                                    \
      (MiCdDevice * d, int relation, MiCdProfile* p, MiGCancellable* x, MiGError** e),           \
      (d, relation, p, x, e), 0)                                                                 \
    F(MiGboolean, cd_device_remove_profile_sync,                                                 \
      (MiCdDevice * d, MiCdProfile * p, MiGCancellable * x, MiGError * *e), (d, p, x, e), 0)     \
    F(MiGboolean, cd_device_make_profile_default_sync,                                           \
      (MiCdDevice * d, MiCdProfile * p, MiGCancellable * x, MiGError * *e), (d, p, x, e), 0)     \
    F(MiGboolean, cd_device_set_enabled_sync,                                                    \
      (MiCdDevice * d, MiGboolean on, MiGCancellable * x, MiGError * *e), (d, on, x, e), 0)      \
    F(MiGboolean, cd_device_profiling_uninhibit_sync,                                            \
      (MiCdDevice * d, MiGCancellable * x, MiGError * *e), (d, x, e), 0)

class MiLibcolord : public MiBoundLibrary<MiLibcolord> {
    MI_WRAPPER_BODY(MiLibcolord, MI_LIBCOLORD_FUNCTIONS)
    static constexpr const char* FileName = "libcolord.so.2";
    // Passed as relation to cd_device_add_profile_sync. It has to equal colord's own enum value,
    // because no colord header is included to check it.
    static constexpr int RelationHard = 2;
};
