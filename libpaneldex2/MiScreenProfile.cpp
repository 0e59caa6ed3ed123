// Colour profiles of an X11 screen through colord: colord keeps one device per Xrandr output,
// named by its "XRANDR_name" metadata, and one default profile per device.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "MiLibraries.h"
#include "MiLogger.h"
#include "MiScreen.h"
#include "hgsys/SystemPath.h"

namespace {

constexpr auto ReimportWait = std::chrono::milliseconds(300);

// A failure of one step; the operation catches it and answers its fallback.
class ProfileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One reference that the operation obtained; released once when the operation ends.
class ObjectRef {
public:
    ObjectRef() = default;
    ~ObjectRef() { reset(nullptr); }
    ObjectRef(const ObjectRef&) = delete;
    ObjectRef& operator=(const ObjectRef&) = delete;
    void reset(void* object) {
        if (object_)
            MiLibglibmm::Instance().g_object_unref(object_);
        object_ = object;
    }
    template <typename T>
    T* as() const {
        return static_cast<T*>(object_);
    }
    explicit operator bool() const { return object_ != nullptr; }

private:
    void* object_ = nullptr;
};

// A colord client connected and the device of one output found. Members are released in the
// reverse order of their declaration.
struct ColordSession {
    struct Devices {
        MiGPtrArray* array = nullptr;
        ~Devices() {
            if (array)
                MiLibglib2::Instance().g_ptr_array_unref(array);
        }
    } devices;
    ObjectRef client;
    ObjectRef device;
    ObjectRef profile;
    ObjectRef file;
};

MiCdDevice* FindDeviceForName(MiGPtrArray* devices, const std::string& outputName) {
    if (!devices)
        return nullptr;
    const MiLibcolord& cd = MiLibcolord::Instance();
    for (unsigned i = 0; i < devices->len; ++i) {
        auto* device = static_cast<MiCdDevice*>(devices->pdata[i]);
        if (!cd.cd_device_connect_sync(device, nullptr, nullptr))
            continue;
        const char* name = cd.cd_device_get_metadata_item(device, "XRANDR_name");
        if (name && outputName == name) {
            MiLibglibmm::Instance().g_object_ref(device);
            return device;
        }
    }
    return nullptr;
}

void connectToDevice(ColordSession& session, const std::string& outputName) {
    const MiLibcolord& cd = MiLibcolord::Instance();
    session.client.reset(cd.cd_client_new());
    if (!session.client)
        throw ProfileError("Failed to new client.");
    if (!cd.cd_client_connect_sync(session.client.as<MiCdClient>(), nullptr, nullptr)) {
        throw ProfileError("Failed to connect client.");
    }
    session.devices.array =
        cd.cd_client_get_devices_sync(session.client.as<MiCdClient>(), nullptr, nullptr);
    session.device.reset(FindDeviceForName(session.devices.array, outputName));
    if (!session.device)
        throw ProfileError("Device is not found.");
}

// A fresh colord client in place of the session's. libcolord's import waits for colord to
// announce the new profile; when it gives up waiting ("The profile was not added in time") it
// leaves that wait on the client, pointing at its finished request, and the next profile that
// colord announces is handed to freed memory (in the worst case to the D-Bus connection's own
// pending read, which then never completes). The client is one object per process while
// anything holds it: once the session lets go of it, the wait goes with it. The device found
// before stays usable. False when no new client could be connected.
bool renewClient(ColordSession& session) {
    const MiLibcolord& cd = MiLibcolord::Instance();
    session.client.reset(nullptr);
    session.client.reset(cd.cd_client_new());
    return session.client &&
           cd.cd_client_connect_sync(session.client.as<MiCdClient>(), nullptr, nullptr);
}

void connectProfile(const ObjectRef& profile) {
    if (!MiLibcolord::Instance().cd_profile_connect_sync(profile.as<MiCdProfile>(), nullptr,
                                                         nullptr)) {
        throw ProfileError("Failed to connect profile.");
    }
}

// The folder where colord's import puts copies of profile files.
std::string importedProfileFolder() {
    const char* login = getuid() != 0 ? getlogin() : nullptr;
    return hgsys::systemPath(login && *login ? std::string("/home/") + login + "/.local/share/icc/"
                                             : std::string("/root/.local/share/icc/"));
}

std::string imported_profile_path(const std::string& path) {
    return importedProfileFolder() + MiStringGetLastComponentOf(path, "/");
}

std::string absolute_path(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved)
        return path;
    std::string result(resolved);
    free(resolved);
    return result;
}

bool file_exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// A private copy of the file under the file's own name, in a folder only this process can
// reach (the import names its copy after the file). Empty when the copy cannot be made.
class TemporaryCopy {
public:
    ~TemporaryCopy() {
        if (path_.empty())
            return;
        unlink(path_.c_str());
        rmdir(folder_.c_str());
    }
    const std::string& path() const { return path_; }

    bool make(const std::string& source) {
        std::error_code error;
        std::string pattern =
            (std::filesystem::temp_directory_path(error) / "paneldex2-XXXXXX").string();
        if (error || !mkdtemp(pattern.data()))
            return false;
        folder_ = pattern;
        const std::string target = folder_ + "/" + MiStringGetLastComponentOf(source, "/");
        if (copyFile(source, target)) {
            path_ = target;
            return true;
        }
        unlink(target.c_str());
        rmdir(folder_.c_str());
        return false;
    }

private:
    static bool copyFile(const std::string& source, const std::string& target) {
        const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0)
            return false;
        const int out =
            open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        bool ok = out >= 0;
        char chunk[65536];
        ssize_t n = 0;
        while (ok && (n = read(in, chunk, sizeof chunk)) != 0) {
            if (n < 0) {
                ok = errno == EINTR;
                continue;
            }
            for (ssize_t done = 0; ok && done < n;) {
                const ssize_t w = write(out, chunk + done, static_cast<size_t>(n - done));
                ok = w > 0 || (w < 0 && errno == EINTR);
                if (w > 0)
                    done += w;
            }
        }
        if (out >= 0 && close(out) != 0)
            ok = false;
        close(in);
        return ok;
    }

    std::string folder_;
    std::string path_;
};

uint32_t bigEndian32(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

// Whether the file can be read and holds an ICC profile whose header and tag table fit in
// it: the profile size, the "acsp" signature and every tag's place.
bool isReadableIccProfile(const std::string& path) {
    constexpr uint32_t HeaderSize = 128;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    unsigned char header[HeaderSize + 4];
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
              pread(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
    if (ok) {
        const uint32_t size = bigEndian32(header);
        const uint32_t count = bigEndian32(header + HeaderSize);
        ok = size >= sizeof header && static_cast<off_t>(size) <= info.st_size &&
             std::memcmp(header + 36, "acsp", 4) == 0 && count <= (size - sizeof header) / 12;
        for (uint32_t i = 0; ok && i < count; ++i) {
            unsigned char entry[12];
            ok = pread(fd, entry, sizeof entry, static_cast<off_t>(sizeof header + 12 * i)) ==
                 static_cast<ssize_t>(sizeof entry);
            const uint32_t offset = bigEndian32(entry + 4);
            const uint32_t length = bigEndian32(entry + 8);
            ok = ok && offset >= sizeof header && offset <= size && length <= size - offset;
        }
    }
    close(fd);
    return ok;
}

// The earlier import of the same file name that an install replaces, kept aside until the
// new profile is the device's default, so that a failed install can put it back.
struct EarlierImport {
    std::string imported;  // its path; empty when there was none
    TemporaryCopy copy;    // a copy of its file, when one could be made
    bool wasDefault = false;
};

// Whether the device's default profile is the file.
bool isDefaultProfile(ColordSession& session, const std::string& file) {
    const MiLibcolord& cd = MiLibcolord::Instance();
    ObjectRef current;
    current.reset(cd.cd_device_get_default_profile(session.device.as<MiCdDevice>()));
    if (!current)
        return false;
    connectProfile(current);
    const char* name = cd.cd_profile_get_filename(current.as<MiCdProfile>());
    return name && file == name;
}

// Takes colord's profile of the file off the device and out of colord, and gives colord time
// to let go of it before the same name is imported again.
void removeFromColord(ColordSession& session, const std::string& file) {
    const MiLibcolord& cd = MiLibcolord::Instance();
    auto* client = session.client.as<MiCdClient>();
    ObjectRef earlier;
    earlier.reset(
        cd.cd_client_find_profile_by_filename_sync(client, file.c_str(), nullptr, nullptr));
    if (!earlier)
        return;
    // Removing goes by the profile's object path: also one that colord registered but could
    // not load (and that cannot be connected to) goes.
    cd.cd_profile_connect_sync(earlier.as<MiCdProfile>(), nullptr, nullptr);
    cd.cd_device_remove_profile_sync(session.device.as<MiCdDevice>(), earlier.as<MiCdProfile>(),
                                     nullptr, nullptr);
    cd.cd_client_delete_profile_sync(client, earlier.as<MiCdProfile>(), nullptr, nullptr);
    earlier.reset(nullptr);
    std::this_thread::sleep_for(ReimportWait);
}

// Puts the earlier import back after a failed install: under its name, and as the device's
// default when it was that. Failures here leave things as they are.
void restoreEarlier(ColordSession& session, const EarlierImport& earlier) {
    if (earlier.copy.path().empty())
        return;
    try {
        const MiLibcolord& cd = MiLibcolord::Instance();
        removeFromColord(session, earlier.imported);
        unlink(earlier.imported.c_str());
        ObjectRef file;
        file.reset(MiLibgio::Instance().g_file_new_for_path(earlier.copy.path().c_str()));
        if (!file)
            return;
        ObjectRef profile;
        profile.reset(cd.cd_client_import_profile_sync(session.client.as<MiCdClient>(),
                                                       file.as<MiGFile>(), nullptr, nullptr));
        if (!profile || !earlier.wasDefault)
            return;
        connectProfile(profile);
        auto* device = session.device.as<MiCdDevice>();
        cd.cd_device_add_profile_sync(device, MiLibcolord::RelationHard, profile.as<MiCdProfile>(),
                                      nullptr, nullptr);
        cd.cd_device_make_profile_default_sync(device, profile.as<MiCdProfile>(), nullptr, nullptr);
    } catch (...) {
    }
}

// Brings the file into colord under the imported path, replacing an earlier import of the
// same file name, which is kept aside in `earlier`. The caller's file is never deleted unless
// a copy of it was made first.
void importProfile(ColordSession& session, const std::string& path, TemporaryCopy& copy,
                   EarlierImport& earlier) {
    const MiLibcolord& cd = MiLibcolord::Instance();
    auto* client = session.client.as<MiCdClient>();
    const std::string imported = imported_profile_path(path);
    // An earlier import of the same name may be the screen's profile now: it is replaced only
    // by a file known to be a profile, so that a failed install leaves it in place.
    if (!isReadableIccProfile(path))
        throw ProfileError("The profile cannot be read.");
    if (file_exists(imported)) {
        // The caller's file is the imported one itself: it is imported again from a copy.
        if (imported == absolute_path(path) && !copy.make(path)) {
            throw ProfileError("Failed to copy profile.");
        }
        earlier.imported = imported;
        earlier.wasDefault = isDefaultProfile(session, imported);
        earlier.copy.make(imported);
    }
    removeFromColord(session, imported);
    unlink(imported.c_str());
    const std::string source = copy.path().empty() ? path : copy.path();
    session.file.reset(MiLibgio::Instance().g_file_new_for_path(source.c_str()));
    if (session.file) {
        session.profile.reset(
            cd.cd_client_import_profile_sync(client, session.file.as<MiGFile>(), nullptr, nullptr));
    }
    if (!session.profile) {
        if (renewClient(session))
            restoreEarlier(session, earlier);
        throw ProfileError("Failed to import profile.");
    }
}

}  // namespace

bool MiScreenX11::supportsProfile() const {
    return MiLibcolord::Instance().isAvailable() && MiLibglibmm::Instance().isAvailable() &&
           MiLibgio::Instance().isAvailable() && !MiStringBegins(outputName_, "XWAYLAND");
}

std::string MiScreenX11::getProfile() const {
    try {
        const MiLibcolord& cd = MiLibcolord::Instance();
        ColordSession session;
        connectToDevice(session, outputName_);
        session.profile.reset(cd.cd_device_get_default_profile(session.device.as<MiCdDevice>()));
        if (!session.profile)
            throw ProfileError("Profile is disabled.");
        connectProfile(session.profile);
        const char* name = cd.cd_profile_get_filename(session.profile.as<MiCdProfile>());
        return name ? name : "";
    } catch (...) {
        return {};
    }
}

bool MiScreenX11::setProfile(const char* path) const {
    try {
        const MiLibcolord& cd = MiLibcolord::Instance();
        TemporaryCopy copy;  // declared first: deleted after colord let go of it
        EarlierImport earlier;
        ColordSession session;
        connectToDevice(session, outputName_);
        auto* device = session.device.as<MiCdDevice>();
        if (!path)
            return cd.cd_device_set_enabled_sync(device, false, nullptr, nullptr) != 0;
        cd.cd_device_profiling_uninhibit_sync(device, nullptr, nullptr);
        cd.cd_device_set_enabled_sync(device, true, nullptr, nullptr);
        session.profile.reset(cd.cd_client_find_profile_by_filename_sync(
            session.client.as<MiCdClient>(), path, nullptr, nullptr));
        // colord names the files it finds in the folders it watches by their real paths: a
        // path through a symbolic link (a profile folder that links to colord's) is looked up
        // as the real file too, before the profile counts as new.
        const std::string real = absolute_path(path);
        if (!session.profile && real != path)
            session.profile.reset(cd.cd_client_find_profile_by_filename_sync(
                session.client.as<MiCdClient>(), real.c_str(), nullptr, nullptr));
        if (!session.profile)
            importProfile(session, path, copy, earlier);
        bool installed = false;
        try {
            connectProfile(session.profile);
            cd.cd_device_add_profile_sync(device, MiLibcolord::RelationHard,
                                          session.profile.as<MiCdProfile>(), nullptr, nullptr);
            installed = cd.cd_device_make_profile_default_sync(
                            device, session.profile.as<MiCdProfile>(), nullptr, nullptr) != 0;
        } catch (const ProfileError&) {
        }
        if (!installed)
            restoreEarlier(session, earlier);
        return installed;
    } catch (...) {
        return false;
    }
}
