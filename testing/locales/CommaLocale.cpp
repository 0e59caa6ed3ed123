#include "CommaLocale.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>

extern char** environ;

namespace hg {
namespace testing {

namespace {

// German with the Latin-1 character map: a real locale with a decimal comma and a thousands
// point, made in half a second (the UTF-8 map takes several).
const char kSource[] = "de_DE";
const char kCharmap[] = "ISO-8859-1";
const char kName[] = "de_DE.ISO-8859-1";

// Runs localedef; its warnings (categories it copies) make a non-zero status without making the
// locale unusable, so the locale itself is checked afterwards.
void RunLocaledef(const std::string& target) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const char* args[] = {"localedef", "-i", kSource, "-f", kCharmap, target.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "localedef", &actions, nullptr, const_cast<char* const*>(args),
                     environ) == 0) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}

}  // namespace

CommaLocale::CommaLocale() {
    char pattern[] = "/tmp/hg_comma_locale.XXXXXX";
    if (!mkdtemp(pattern)) {
        why_ = std::string("no folder for the locale: ") + std::strerror(errno);
        return;
    }
    folder_ = pattern;
    RunLocaledef(folder_ + "/" + kName);
    if (const char* old = std::getenv("LOCPATH")) {
        hadLocpath_ = true;
        locpath_ = old;
    }
    setenv("LOCPATH", folder_.c_str(), 1);
    if (!std::setlocale(LC_ALL, kName)) {
        why_ = std::string("localedef could not make ") + kName +
               " (the package locales holds its sources)";
        return;
    }
    if (std::strcmp(std::localeconv()->decimal_point, ",") != 0) {
        why_ = std::string(kName) + " has no decimal comma here";
        std::setlocale(LC_ALL, "C");
        return;
    }
    made_ = true;
}

CommaLocale::~CommaLocale() {
    std::setlocale(LC_ALL, "C");
    if (hadLocpath_)
        setenv("LOCPATH", locpath_.c_str(), 1);
    else
        unsetenv("LOCPATH");
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

}  // namespace testing
}  // namespace hg
