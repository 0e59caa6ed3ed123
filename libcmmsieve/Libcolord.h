// The colord client library, opened at run time: lists the profiles the colour daemon knows.
#pragma once

#include "DynamicLibrary.h"
#include "GlibTypes.h"

namespace CMM {

class Libcolord : public DynamicLibrary {
public:
    static constexpr const char* FileName = "libcolord.so.2";
    static Libcolord& Instance();

    Libcolord() = default;
    ~Libcolord() override;
    bool load(const std::string& fileName) override;
    void release() override;

    // Each calls the bound function, or answers null or false when it is not bound.
    void* cd_client_new() const;
    glib::Bool cd_client_connect_sync(void* client, glib::Cancellable* cancellable,
                                      glib::Error** error) const;
    glib::PtrArray* cd_client_get_profiles_sync(void* client, glib::Cancellable* cancellable,
                                                glib::Error** error) const;
    glib::Bool cd_profile_connect_sync(void* profile, glib::Cancellable* cancellable,
                                       glib::Error** error) const;
    const char* cd_profile_get_filename(void* profile) const;

private:
    void* (*clientNew_)() = nullptr;
    glib::Bool (*clientConnectSync_)(void*, glib::Cancellable*, glib::Error**) = nullptr;
    glib::PtrArray* (*clientGetProfilesSync_)(void*, glib::Cancellable*, glib::Error**) = nullptr;
    glib::Bool (*profileConnectSync_)(void*, glib::Cancellable*, glib::Error**) = nullptr;
    const char* (*profileGetFilename_)(void*) = nullptr;
};

}  // namespace CMM
