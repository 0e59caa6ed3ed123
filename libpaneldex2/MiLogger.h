// The screen library's named logger and its small text helpers.
#pragma once

#include <string>
#include <vector>

#include "logloom/Logger.h"

// Progress messages and failures.
enum MiLogLevel { MiLogProgress = 2, MiLogFailure = 4 };

class MiLogger : public logloom::Logger {
public:
    static MiLogger& logger();

private:
    MiLogger() : logloom::Logger("libpaneldex2") {}
};

void MiStringToLower(std::string& text);
void MiStringToUpper(std::string& text);
bool MiStringContains(const std::string& text, const std::string& part);
bool MiStringBegins(const std::string& text, const std::string& part);
bool MiStringEnds(const std::string& text, const std::string& part);
// The text before the first character that is in the set; the whole text when none is.
std::string MiStringTrim(const std::string& text, const std::string& set);
// The text up to and including the first separator; empty when there is none.
std::string MiStringGetFirstComponent(const std::string& text, const std::string& separator);
// The text after the last separator; empty when there is none.
std::string MiStringGetLastComponent(const std::string& text, const std::string& separator);
std::string MiStringGetFirstComponentOf(const std::string& text, const std::string& set);
std::string MiStringGetLastComponentOf(const std::string& text, const std::string& set);
// Every occurrence of from replaced by to, resuming after each inserted to. An empty from
// changes nothing.
void MiStringReplace(std::string& text, const std::string& from, const std::string& to);
// The non-empty pieces between separators; an empty separator gives the text as one piece.
std::vector<std::string> MiStringSplit(const std::string& text, const std::string& separator);
