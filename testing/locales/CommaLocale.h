// A process-wide locale whose decimal point is a comma (German, as a desktop program sets it
// with setlocale), for tests that numbers from devices and files read and write the same in
// every locale. The locale is made with localedef into a private folder that LOCPATH names, so
// the machine's own locales are neither needed nor changed.
#pragma once

#include <string>

namespace hg {
namespace testing {

class CommaLocale {
public:
    // Makes the locale and sets it for every category. When it cannot be made (no localedef, no
    // locale sources), made() is false and why() says so; the process keeps its locale.
    CommaLocale();
    // Sets the "C" locale again and removes the folder.
    ~CommaLocale();
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool made() const { return made_; }
    const std::string& why() const { return why_; }

private:
    std::string folder_;
    std::string why_;
    bool made_ = false;
    bool hadLocpath_ = false;
    std::string locpath_;
};

}  // namespace testing
}  // namespace hg
