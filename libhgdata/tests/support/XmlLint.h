// Lets xmllint, an independent XML parser, judge whether a document our writers produced is
// well-formed.
#pragma once

#include <cstdio>
#include <string>

namespace hg::testing {

// True when `xmllint --noout` reads the text without complaint; its messages go to the
// test's output.
inline bool xmllintAccepts(const std::string& text) {
    FILE* pipe = popen("xmllint --noout - 1>&2", "w");
    if (pipe == nullptr) {
        return false;
    }
    size_t written = fwrite(text.data(), 1, text.size(), pipe);
    int status = pclose(pipe);
    return written == text.size() && status == 0;
}

}  // namespace hg::testing
