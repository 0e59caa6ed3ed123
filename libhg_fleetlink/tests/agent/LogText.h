// Reading the agent's log in tests.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace agent_test {

// How often a part occurs in a text (occurrences may overlap).
inline int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The log's error lines and the lines of sets that ended without their report.
inline std::string FailureLines(const std::string& log) {
    std::string lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.find("\t[Error]\t") != std::string::npos ||
            line.find("it is not reported") != std::string::npos)
            lines += line + "\n";
    }
    return lines;
}

// No line of the log is a bare tag (an exception without a message that reached a task) or
// ends in the blank after a tag or a monitor's name.
inline void ExpectEveryLineSaysWhatHappened(const std::string& log) {
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.find("NullPointer"), std::string::npos) << line;
        if (line.find("\t[Debug]\t") != std::string::npos)
            continue;  // the replies, XML lines among them
        const std::string text = line.substr(line.rfind('\t') + 1);
        // A bare tag is one tag and nothing else ("<Task> Failed to run task. <Next>" says
        // what happened).
        const bool bareTag =
            !text.empty() && text.front() == '<' && text.find('>') == text.size() - 1;
        EXPECT_FALSE(text.empty() || text.back() == ' ' || bareTag) << line;
    }
}

}  // namespace agent_test
