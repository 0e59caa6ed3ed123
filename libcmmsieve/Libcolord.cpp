/*
 * Binds the colord client functions at run time and forwards calls to them. Instance() opens the
 * library on demand, load() fills the function pointers, and each wrapper tests its pointer before
 * the call. release() empties the pointers again, after which the wrappers give their neutral
 * answers.
 */
#include "Libcolord.h"

namespace CMM {

Libcolord& Libcolord::Instance() {
    static Libcolord library;
    return loadedInstance(library, FileName);
}

// The qualified name states that this class's own release() runs; the base destructor then finds
// no handle left to close.
Libcolord::~Libcolord() {
    Libcolord::release();
}

bool Libcolord::load(const std::string& fileName) {
    if (!DynamicLibrary::load(fileName)) {
        return false;
    }
    // The flag is set before the binds and read after them, so the result is its final state and
    // not merely that the file opened.
    markAvailable();
    bind(clientNew_, "cd_client_new");
    bind(clientConnectSync_, "cd_client_connect_sync");
    bind(clientGetProfilesSync_, "cd_client_get_profiles_sync");
    bind(profileConnectSync_, "cd_profile_connect_sync");
    bind(profileGetFilename_, "cd_profile_get_filename");
    return isAvailable();
}

void Libcolord::release() {
    // The pointers lead into the library, so they are cleared before the base class closes it.
    clientNew_ = nullptr;
    clientConnectSync_ = nullptr;
    clientGetProfilesSync_ = nullptr;
    profileConnectSync_ = nullptr;
    profileGetFilename_ = nullptr;
    DynamicLibrary::release();
}

void* Libcolord::cd_client_new() const {
    return clientNew_ ? clientNew_() : nullptr;
}

// When the function is not bound, the answer is 0 and error is not written, so a failure does not
// imply an error object.
glib::Bool Libcolord::cd_client_connect_sync(void* client, glib::Cancellable* cancellable,
                                             glib::Error** error) const {
    return clientConnectSync_ ? clientConnectSync_(client, cancellable, error) : 0;
}

glib::PtrArray* Libcolord::cd_client_get_profiles_sync(void* client, glib::Cancellable* cancellable,
                                                       glib::Error** error) const {
    return clientGetProfilesSync_ ? clientGetProfilesSync_(client, cancellable, error) : nullptr;
}

glib::Bool Libcolord::cd_profile_connect_sync(void* profile, glib::Cancellable* cancellable,
                                              glib::Error** error) const {
    return profileConnectSync_ ? profileConnectSync_(profile, cancellable, error) : 0;
}

const char* Libcolord::cd_profile_get_filename(void* profile) const {
    return profileGetFilename_ ? profileGetFilename_(profile) : nullptr;
}

}  // namespace CMM
