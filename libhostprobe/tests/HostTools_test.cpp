// The exported interface compared with what the host's own tools say about this machine.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "QSys.h"
#include "support/TestHost.h"

using hostprobe_test::lines;
using hostprobe_test::run;
using hostprobe_test::ScopedEnv;
using hostprobe_test::TempDir;
using hostprobe_test::trim;

// Handed to posix_spawn so that children get this process's environment.
extern char** environ;

namespace {

// Splits at any run of white space and joins the words with one blank, so "A  B " becomes "A B".
// It also drops blanks at both ends.
std::string singleBlanks(const std::string& text) {
    std::istringstream words(text);
    std::string word, out;
    while (words >> word) {
        out += (out.empty() ? "" : " ") + word;
    }
    return out;
}

TEST(Interface, ExportsEveryFunctionAndItsConstants) {
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so the check is
    // made on the very copy this test is linked with and never loads another.
    void* library = ::dlopen(HG_LIB_DIR "/libhostprobe_x64.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr) << ::dlerror();
    std::istringstream names(HOSTPROBE_EXPORTS);
    int count = 0;
    // The names are separated by '|' and come without their QSys prefix, which is put back for the
    // lookup.
    for (std::string name; std::getline(names, name, '|'); ++count) {
        EXPECT_NE(::dlsym(library, ("QSys" + name).c_str()), nullptr) << name;
    }
    // Guards the list itself: a name dropped from HOSTPROBE_EXPORTS would otherwise go unnoticed,
    // because the loop checks only the names it is given. A new export has to change this number
    // too.
    EXPECT_EQ(count, 76);
    ::dlclose(library);
    EXPECT_EQ(QSysVersion(), 0x01080200u);
    EXPECT_EQ(QSysGetOSKind(), 3);
    EXPECT_STREQ(QSysGetOSEdition(), "");
    EXPECT_STREQ(QSysGetOSSPVersion(), "");
    EXPECT_STREQ(QSysGetOSReleaseID(), "");
    EXPECT_STREQ(QSysGetDomainName(), "");
}

TEST(ThisHost, UnameAndGetconf) {
    EXPECT_EQ(QSysGetCPUArchitectureName(), trim(run("uname -m")));
    EXPECT_EQ(std::to_string(QSysGetOSArchitecture()), trim(run("getconf LONG_BIT")));
    EXPECT_EQ(QSysGetPCName(), trim(run("uname -n")));
    std::string release = trim(run("uname -r"));
    // The release is cut at its first dash: "6.1.0-18-amd64" gives kernel version "6.1.0" and
    // build number "18-amd64". Without a dash, find() returns npos, substr(0, npos) is the whole
    // text, and both functions are expected to return all of it.
    std::size_t dash = release.find('-');
    EXPECT_EQ(QSysGetKernelVersion(), release.substr(0, dash));
    EXPECT_EQ(QSysGetBuildNumber(), dash == std::string::npos ? release : release.substr(dash + 1));
}

TEST(ThisHost, OsNamesFollowTheReleaseFiles) {
    if (std::filesystem::exists("/etc/redhat-release")) {
        EXPECT_EQ(QSysGetOSName(), trim(run("head -n 1 /etc/redhat-release")));
    } else {
        // The shell reads the file as assignments, which removes the quotes around the values just
        // as the library must.
        EXPECT_EQ(QSysGetOSName(), trim(run(". /etc/os-release && echo \"$PRETTY_NAME\"")));
        // The short name is NAME plus at most two parts of VERSION_ID, so "Ubuntu" with "22.04.1"
        // would give "Ubuntu 22.04". It is compared only on hosts without /etc/redhat-release.
        EXPECT_EQ(QSysGetOSNameShort(),
                  trim(run(". /etc/os-release && "
                           "echo \"$NAME $(echo \"$VERSION_ID\" | cut -d. -f1-2)\"")));
    }
}

TEST(ThisHost, MemoryAndCpu) {
    // /proc/meminfo counts in KiB, the unit the interface uses as well, so nothing is converted.
    // stoull stops at the line end that awk prints.
    uint64_t total = std::stoull(run("awk '/^MemTotal:/ {print $2}' /proc/meminfo"));
    EXPECT_EQ(QSysGetMemorySize(), total);
    QSysMemoryInformation information{};
    ASSERT_EQ(QSysGetMemoryInformation(&information), 1);
    // The structure's field has 32 bits, so the expected value is narrowed in the same way before
    // the comparison.
    EXPECT_EQ(information.totalMemory, static_cast<uint32_t>(total));
    EXPECT_GT(information.memoryLoad, 0.0);
    EXPECT_LT(information.memoryLoad, 1.0);
    EXPECT_EQ(QSysGetMemoryInformation(nullptr), 0);
    // LC_ALL=C keeps lscpu's label in English, without which sed would find no "Model name". A
    // machine with several processor models prints several such lines, and the first one counts.
    // Runs of blanks are reduced to one before comparing.
    EXPECT_EQ(QSysGetCPUName(),
              singleBlanks(run("LC_ALL=C lscpu | sed -n 's/^Model name: *//p' | head -n 1")));
}

TEST(ThisHost, LocaleAsTheLocaleCommandPrintsIt) {
    // LC_ALL takes precedence over LANG, so a value from the tester's own environment would hide
    // each LANG set below.
    ScopedEnv all("LC_ALL", std::nullopt);
    // The codeset and the modifier must both be cut off: this value has to give the name "pt_BR",
    // the language "pt" and the country "BR".
    ScopedEnv lang("LANG", std::string("pt_BR.UTF-8@custom"));
    EXPECT_STREQ(QSysEnumLocaleLanguage(0), "pt");
    EXPECT_STREQ(QSysEnumLocaleLanguage(1), "");
    EXPECT_STREQ(QSysGetLocaleName(), "pt_BR");
    EXPECT_STREQ(QSysGetSystemLocaleName(), "pt_BR");
    EXPECT_STREQ(QSysGetLocaleCountry(), "BR");
    // The library has to notice the change within one process, so it cannot keep the answers it
    // gave for the earlier LANG.
    ScopedEnv plain("LANG", std::string("C"));
    EXPECT_STREQ(QSysGetLocaleLanguage(), "C");
    EXPECT_EQ(QSysGetLocaleDecimalSeparator(), trim(run("locale decimal_point")));
    EXPECT_STREQ(QSysGetLocaleThousandSeparator(), "");  // C has none: an empty line
    ScopedEnv none("LANG", std::nullopt);
    EXPECT_STREQ(QSysEnumLocaleLanguage(0), "");
}

TEST(ThisHost, TimezoneOffsetAsDatePrintsIt) {
    // In POSIX TZ strings the number is what must be added to local time to reach UTC, so the sign
    // is the reverse of the usual one: "JST-9" lies nine hours ahead of UTC and "NST3:30" three
    // and a half hours behind. The half-hour zones show that minutes are not lost.
    for (const char* zone : {"UTC0", "JST-9", "IST-5:30", "NST3:30", "XXX-14"}) {
        ScopedEnv tz("TZ", std::string(zone));
        std::string z = trim(run("date +%z"));  // such as +0530
        // The sign applies to hours and minutes together: "+0530" gives 5 * 60 + 30 = 330, and
        // "-0330" gives -(3 * 60 + 30) = -210.
        int64_t minutes =
            (z[0] == '-' ? -1 : 1) * (std::stoll(z.substr(1, 2)) * 60 + std::stoll(z.substr(3, 2)));
        // Offsets beyond twelve hours ahead are expected a whole day lower: "XXX-14" prints +1400,
        // which is 840 minutes and becomes 840 - 1440 = -600. The other zones stay as they are.
        if (minutes > 720) {
            minutes -= 1440;
        }
        EXPECT_EQ(QSysGetTimezoneOffset(), minutes) << zone;
    }
}

TEST(ThisHost, UserNameAsLognameGivesIt) {
    // Without a login name, logname writes only to the error stream, so the library is then
    // expected to return the empty text.
    EXPECT_EQ(QSysGetUserName(), trim(run("logname 2>/dev/null")));
}

// Addresses of the wired interfaces ("en..." and "eth...") as `ip -o addr` lists them.
std::vector<std::string> ipAddresses(uint32_t flags) {
    std::vector<std::string> addresses;
    for (const std::string& line : lines(run("ip -o addr"))) {
        std::istringstream fields(line);
        std::string index, name, family, address;
        // A line such as "2: eth0    inet ..." starts with the index, the interface name, the
        // family and the address, and the rest of it is ignored.
        fields >> index >> name >> family >> address;
        // rfind with position 0 matches only at the start of the name, so "veth0x" does not count
        // although it contains "eth".
        bool wired = name.rfind("en", 0) == 0 || name.rfind("eth", 0) == 0;
        bool wanted = (family == "inet" && (flags & QSYS_IP_V4)) ||
                      (family == "inet6" && (flags & QSYS_IP_V6));
        if (wired && wanted) {
            // Cuts off the prefix length, as in "/24"; the library returns the bare address.
            addresses.push_back(address.substr(0, address.find('/')));
        }
    }
    // Both this list and the one from listed() are sorted as text, so the comparison does not
    // depend on the order in which either side finds the interfaces.
    std::sort(addresses.begin(), addresses.end());
    return addresses;
}

std::vector<std::string> listed(uint32_t flags) {
    std::vector<std::string> addresses;
    // The walk has to begin at index 0, because that call builds the list for the given flags and
    // higher indexes only read it. The empty text marks the end.
    for (uint32_t i = 0; *QSysEnumIPAddress(flags, i) != '\0'; ++i) {
        // Copied into a std::string at once, since the library may reuse the text at its next
        // refresh.
        addresses.push_back(QSysEnumIPAddress(flags, i));
    }
    std::sort(addresses.begin(), addresses.end());
    return addresses;
}

TEST(ThisHost, AddressesAsIpListsThem) {
    // The last value has the IPv4 bit set, the IPv6 bit clear and all higher bits set, so it must
    // give the same list as 1: unknown flags are ignored. The value 0 selects no family and gives
    // an empty list.
    for (uint32_t flags : {0u, 1u, 2u, 3u, 0xfffffff1u}) {
        EXPECT_EQ(listed(flags), ipAddresses(flags)) << flags;
    }
    EXPECT_STREQ(QSysEnumIPAddress(0, 0), "");
}

TEST(PrivateNetwork, OnlyWiredInterfacesCountAndEveryIpv6AddressIsListed) {
    // Gives the test an empty network of its own, which the commands started below inherit as
    // child processes. It needs privileges that an ordinary user often lacks, so a refusal skips
    // the test instead of failing it.
    if (::unshare(CLONE_NEWNET) != 0) {
        GTEST_SKIP() << "no private network namespace here: " << std::strerror(errno);
    }
    // Each veth pair has one end that counts and one that does not: eth7 against em1, and enx1
    // against veth0x. The names that must be left out are near misses, as "em" is not "en" and
    // "veth" does not start with "eth". With nodad an IPv6 address is usable at once, without
    // waiting for duplicate address detection.
    ASSERT_EQ(std::system("ip link add eth7 type veth peer name em1 && "
                          "ip link add veth0x type veth peer name enx1 && "
                          "ip addr add 192.0.2.7/24 dev eth7 && "
                          "ip addr add 2001:db8::7/64 dev eth7 nodad && "
                          "ip addr add 198.51.100.1/24 dev em1 && "
                          "ip addr add 203.0.113.5/24 dev veth0x && "
                          "ip addr add 203.0.113.6/24 dev enx1 && "
                          // The link-local address is set here: the kernel's own would come a
                          // moment after the link is up, between one listing and the next.
                          "ip link set eth7 addrgenmode none && ip link set em1 addrgenmode none && "
                          "ip addr add fe80::7/64 dev eth7 nodad && "
                          "ip link set eth7 up && ip link set em1 up"),
              0);
    std::vector<std::string> all = listed(QSYS_IP_V4 | QSYS_IP_V6);
    EXPECT_EQ(all, ipAddresses(QSYS_IP_V4 | QSYS_IP_V6));
    // The second pair is never brought up, yet the address of enx1 is expected here: the name of
    // an interface decides, not the state of its link.
    EXPECT_EQ(listed(QSYS_IP_V4), (std::vector<std::string>{"192.0.2.7", "203.0.113.6"}));
    std::vector<std::string> v6 = listed(QSYS_IP_V6);
    EXPECT_NE(std::find(v6.begin(), v6.end(), "2001:db8::7"), v6.end());
    // A link-local address is often written with its interface, as in "%eth7"; the library must
    // return it without that suffix.
    for (const std::string& address : all) {
        EXPECT_EQ(address.find('%'), std::string::npos) << address;
    }
    // After index 0 the list is served as last built, whatever the flags.
    EXPECT_STREQ(QSysEnumIPAddress(QSYS_IP_V4, 0), "192.0.2.7");
    EXPECT_STREQ(QSysEnumIPAddress(QSYS_IP_V6, 1), "203.0.113.6");
}

TEST(ThisHost, DisplayAdaptersAsLspciListsThem) {
    struct Adapter {
        std::string location, vendor, device;
    };
    std::vector<Adapter> expected;
    // -mm puts the fields in quotes, -D always prints the PCI domain, and class 0300 limits the
    // list to VGA controllers.
    for (const std::string& line : lines(run("lspci -mm -D -d ::0300 2>/dev/null"))) {
        std::vector<std::string> quoted;
        // Each round takes the text between two quotes and then looks for the next opening quote
        // after the closing one, so blanks inside a name do no harm.
        for (std::size_t open = line.find('"'); open != std::string::npos;) {
            std::size_t close = line.find('"', open + 1);
            quoted.push_back(line.substr(open + 1, close - open - 1));
            open = line.find('"', close + 1);
        }
        // The text before the first blank is the location. The first quoted field is the device
        // class, hence 1 for the vendor and 2 for the device.
        expected.push_back({line.substr(0, line.find(' ')), quoted.at(1), quoted.at(2)});
    }
    uint32_t index = 0;
    for (const Adapter& adapter : expected) {
        // Adapters are compared one by one, so the library must list them in lspci's order.
        QSysVGA* vga = QSysEnumVGA(index++);
        ASSERT_NE(vga, nullptr);
        EXPECT_EQ(QSysGetVGADeviceLocationID(vga), adapter.location);
        EXPECT_EQ(QSysGetVGAVendor(vga), adapter.vendor);
        EXPECT_EQ(QSysGetVGAName(vga), adapter.vendor + " " + adapter.device);
        EXPECT_EQ(QSysGetVGAVRAMSize(vga), 0u);
        EXPECT_STREQ(QSysGetVGADriverName(vga), "");
    }
    // After the loop, index equals the number of adapters, so this asks for the one just past the
    // end.
    EXPECT_EQ(QSysEnumVGA(index), nullptr);
}

// A child process this test starts and ends.
class Child {
public:
    // args holds the whole argument list including argv[0], which need not match program. It is
    // taken by value because posix_spawn wants writable char pointers, and these point into
    // strings that must live until the call returns.
    Child(const std::string& program, std::vector<std::string> args) {
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        // posix_spawn returns an error number and 0 on success. After a failure the pid is set to
        // -1, the value the destructor and the tests check for.
        if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
    }
    ~Child() {
        // The check is vital: kill() with -1 would signal every process this user may signal.
        // Waiting after the kill reaps the child, so it does not stay in the process table as a
        // zombie.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

std::set<int64_t> psPids() {
    std::set<int64_t> pids;
    // The "=" after pid gives the column an empty title, so ps prints no header line that stoll
    // would fail on.
    for (const std::string& line : lines(run("ps -e -o pid="))) {
        pids.insert(std::stoll(line));
    }
    return pids;
}

TEST(ThisHost, ProcessesAsPsListsThem) {
    TempDir dir;
    // The name has 22 characters, while Linux keeps only the first 15 of a command name. The full
    // name can therefore not come from that short form alone.
    std::string longName = dir.path() + "/hostprobe-long-sleeper";
    std::filesystem::create_symlink("/bin/sleep", longName);
    Child longNamed(longName, {longName, "30"});
    // Here argv[0] has nothing to do with the program that runs. The expected name is the kernel's
    // "sleep", while the command line keeps the rewritten text.
    Child rewritten("/bin/sleep", {"/x/rewritten", "31"});
    ASSERT_GT(longNamed.pid(), 0);
    ASSERT_GT(rewritten.pid(), 0);
    // A spawned child may still be the test's own image until it has exec'd.
    for (int i = 0;
         i < 500 && trim(run("ps -o comm= -p " + std::to_string(rewritten.pid()))) != "sleep";
         ++i) {
        ::usleep(10000);
    }

    // Processes start and end while the snapshot is made. Only those that ps saw both before and
    // after it must be in the snapshot; for the others either outcome is right.
    std::set<int64_t> before = psPids();
    QSysSnapshot* snapshot = QSysCreateRunningProcessSnapshot();
    std::set<int64_t> after = psPids();
    ASSERT_NE(snapshot, nullptr);
    std::map<int64_t, std::pair<std::string, std::string>> found;
    for (uint32_t i = 0; QSysProcess* p = QSysEnumRunningProcess(snapshot, i); ++i) {
        // The texts are copied into the map, so the checks below do not depend on the records.
        found[QSysGetProcessPID(p)] = {QSysGetProcessName(p), QSysGetProcessCommand(p)};
    }
    for (int64_t pid : before) {
        if (after.count(pid) != 0) {
            EXPECT_EQ(found.count(pid), 1u) << pid;
        }
    }
    auto self = found.at(::getpid());
    EXPECT_EQ(self.second, trim(run("ps -o args= -p " + std::to_string(::getpid()))));
    EXPECT_EQ(found.at(longNamed.pid()),
              std::make_pair(std::string("hostprobe-long-sleeper"), longName + " 30"));
    // Confirms that the kernel did cut this name to 15 characters, without which the check of the
    // full name above would prove nothing.
    EXPECT_EQ(trim(run("ps -o comm= -p " + std::to_string(longNamed.pid()))), "hostprobe-long-");
    EXPECT_EQ(found.at(rewritten.pid()).first,
              trim(run("ps -o comm= -p " + std::to_string(rewritten.pid()))));
    EXPECT_EQ(found.at(rewritten.pid()).second,
              trim(run("ps -o args= -p " + std::to_string(rewritten.pid()))));
    QSysReleaseSnapshot(snapshot);

    QSysSnapshot* simple = QSysCreateRunningProcessSnapshotSimplified();
    ASSERT_NE(simple, nullptr);
    for (uint32_t i = 0; QSysProcess* p = QSysEnumRunningProcess(simple, i); ++i) {
        // The simplified snapshot has the same kind of records but leaves the command line empty.
        EXPECT_STREQ(QSysGetProcessCommand(p), "");
    }
    QSysReleaseSnapshot(simple);

    // The whole name must match: the 15-character form that ps shows is not accepted, and neither
    // an empty nor a null name matches any process.
    EXPECT_EQ(QSysIsProcessRunning("hostprobe-long-sleeper", 0), 1);
    EXPECT_EQ(QSysIsProcessRunning("hostprobe-long-", 0), 0);
    EXPECT_EQ(QSysIsProcessRunning("", 0), 0);
    EXPECT_EQ(QSysIsProcessRunning(nullptr, 0), 0);
}

TEST(ThisHost, UsbDevicesAsLsusbListsThem) {
    // A multiset, because two identical devices share both ids and each of them must be counted.
    std::multiset<std::pair<int32_t, int32_t>> expected;
    for (const std::string& line : lines(run("lsusb 2>/dev/null"))) {
        std::size_t id = line.find(" ID ");
        if (id != std::string::npos) {
            // After " ID " comes text such as "1d6b:0002": the vendor starts 4 characters on, and
            // the product 9 characters on, behind the colon. Both are hexadecimal.
            expected.insert({std::stoi(line.substr(id + 4, 4), nullptr, 16),
                             std::stoi(line.substr(id + 9, 4), nullptr, 16)});
        }
    }
    QSysSnapshot* snapshot = QSysCreateUSBDeviceSnapshot();
    ASSERT_NE(snapshot, nullptr);
    std::multiset<std::pair<int32_t, int32_t>> found;
    for (uint32_t i = 0; QSysUSB* device = QSysEnumUSBDevice(snapshot, i); ++i) {
        int32_t vendor = QSysGetUSBDeviceVendorID(device);
        int32_t product = QSysGetUSBDeviceProductID(device);
        found.insert({vendor, product});
        // The name is the device's product string or the id database's names, both of which
        // `lsusb -v` shows for the device.
        char filter[16];
        std::snprintf(filter, sizeof filter, "%04x:%04x", vendor, product);
        std::string verbose = run(std::string("lsusb -v -d ") + filter + " 2>/dev/null");
        std::string name = trim(QSysGetUSBDeviceName(device));
        // Despite its name, this holds just the first word of the device name. It is the looser
        // match for names that lsusb does not show as one piece.
        std::string vendorName = trim(name.substr(0, name.find(' ')));
        EXPECT_TRUE(verbose.find(name) != std::string::npos ||
                    verbose.find(vendorName) != std::string::npos)
            << filter << " " << name;
    }
    EXPECT_EQ(found, expected);
    QSysReleaseSnapshot(snapshot);
}

TEST(Snapshots, InstalledApplicationsFromTheDataFolders) {
    TempDir dir;
    dir.write("a/applications/x.desktop", "[Desktop Entry]\nType=Application\nName=Editor\n");
    // Type and Name are in the opposite order to the first file, since the order of keys in a
    // desktop entry carries no meaning.
    dir.write("home/.local/share/applications/y.desktop",
              "[Desktop Entry]\nName=Viewer\nType=Application\n");
    ScopedEnv dirs("XDG_DATA_DIRS", dir.path() + "/a");
    // With XDG_DATA_HOME unset, the user's data folder falls back to .local/share under HOME,
    // which is where the second file lies.
    ScopedEnv dataHome("XDG_DATA_HOME", std::nullopt);
    ScopedEnv home("HOME", dir.path() + "/home");
    QSysSnapshot* snapshot = QSysCreateInstalledApplicationSnapshot();
    ASSERT_NE(snapshot, nullptr);
    EXPECT_STREQ(QSysGetApplicationName(QSysEnumInstalledApplication(snapshot, 0)), "Editor");
    EXPECT_STREQ(QSysGetApplicationName(QSysEnumInstalledApplication(snapshot, 1)), "Viewer");
    // Neither file gives a version, and the answer is then the empty text, not null.
    EXPECT_STREQ(QSysGetApplicationVersion(QSysEnumInstalledApplication(snapshot, 1)), "");
    EXPECT_EQ(QSysEnumInstalledApplication(snapshot, 2), nullptr);
    // A snapshot of another kind is no list of processes, devices or anything else.
    EXPECT_EQ(QSysEnumRunningProcess(snapshot, 0), nullptr);
    EXPECT_EQ(QSysEnumUSBDevice(snapshot, 0), nullptr);
    EXPECT_EQ(QSysEnumPrinter(snapshot, 0), nullptr);
    EXPECT_EQ(QSysEnumLoadedKEXT(snapshot, 0), nullptr);
    EXPECT_EQ(QSysEnumApplicationWindow(snapshot, 0), nullptr);
    QSysReleaseSnapshot(snapshot);
}

TEST(Snapshots, NullHandlesGiveTheFallbacks) {
    EXPECT_EQ(QSysCreateLoadedKEXTSnapshot(), nullptr);
    EXPECT_EQ(QSysCreatePrinterSnapshot(), nullptr);
    EXPECT_EQ(QSysCreateCurrentApplicationWindowSnapshot(), nullptr);
    EXPECT_EQ(QSysGetVGAOfScreen(":0.0"), nullptr);
    EXPECT_EQ(QSysEnumRunningProcess(nullptr, 0), nullptr);
    EXPECT_EQ(QSysEnumInstalledApplication(nullptr, 0), nullptr);
    EXPECT_EQ(QSysEnumUSBDevice(nullptr, 0), nullptr);
    for (const char* text :
         {QSysGetProcessName(nullptr), QSysGetProcessCommand(nullptr),
          QSysGetApplicationName(nullptr), QSysGetApplicationVersion(nullptr),
          QSysGetUSBDeviceName(nullptr), QSysGetKEXTName(nullptr), QSysGetKEXTVersion(nullptr),
          QSysGetPrinterName(nullptr), QSysGetPrinterDriverName(nullptr),
          QSysGetPrinterDriverVersion(nullptr), QSysGetApplicationWindowTitle(nullptr),
          QSysGetApplicationWindowProcessName(nullptr),
          QSysGetApplicationWindowLocalizedName(nullptr),
          QSysGetApplicationWindowClassName(nullptr), QSysGetVGAName(nullptr),
          QSysGetVGAVendor(nullptr), QSysGetVGADriverName(nullptr),
          QSysGetVGADriverVersion(nullptr), QSysGetVGADeviceLocationID(nullptr)}) {
        // Checked before the comparison so that a null ends the test at once: callers rely on
        // always getting a text they can read.
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, "");
    }
    // A missing record gives -1 for pids and USB numbers, a value no real one can have, since 0 is
    // a possible USB id.
    EXPECT_EQ(QSysGetProcessPID(nullptr), -1);
    EXPECT_EQ(QSysGetUSBDeviceVendorID(nullptr), -1);
    EXPECT_EQ(QSysGetUSBDeviceProductID(nullptr), -1);
    EXPECT_EQ(QSysGetUSBDeviceBcdDevice(nullptr), -1);
    EXPECT_EQ(QSysGetVGAVRAMSize(nullptr), 0u);
    EXPECT_EQ(QSysGetPrinterDefault(nullptr), 0);
    EXPECT_EQ(QSysIsActiveApplicationWindow(nullptr), 0);
    // Releasing null must do nothing, so callers can release the result of a creator that returned
    // null without checking it.
    QSysReleaseSnapshot(nullptr);
}

}  // namespace
