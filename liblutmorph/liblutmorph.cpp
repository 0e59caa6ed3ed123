// The engine's frame: version, switches, the parameter file and the failure point.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "lutmorph_internal.h"
#include "numbers.h"

LIBLUTMORPH_3DLUT_ALGORITHM g_3DLUTAlgorithm = LIBLUTMORPH_3DLUT_ALGORITHM_DESCENT;
LIBLUTMORPH_3DLUT_PATCHINTERVAL g_3DLUTPatchInterval = LIBLUTMORPH_3DLUT_PATCHINTERVAL_WHOLESTEP;

uint32_t LIBLUTMORPH_LiblutmorphVersion(void) { return 0x01080001u; }

// Stored as given: an unknown value shows later as failed lookups of the ICC tag data.
void LIBLUTMORPH_Set3DLUTAlgorithm(LIBLUTMORPH_3DLUT_ALGORITHM algorithm) { g_3DLUTAlgorithm = algorithm; }

void LIBLUTMORPH_Set3DLUTPatchInterval(LIBLUTMORPH_3DLUT_PATCHINTERVAL interval) {
    g_3DLUTPatchInterval = interval;
}

void throw_oxerror(OxError code, bool tolerateWarning) {
    if (!OxErrorIsNegative(code) || code == lutmorph::kNotSupported)
        return;
    if (code == lutmorph::kWarning && tolerateWarning)
        return;
    throw oxerror_exception(code);
}

std::string GetExecutableDirectory() {
    const char* pwd = std::getenv("PWD");
    return pwd ? std::string(pwd) : std::string();
}

std::string lexical_cast(int value, const std::string& fallback) {
    std::stringstream stream;
    stream << value;
    std::string word;
    if (!(stream >> word))
        return fallback;
    return word;
}

LIBLUTMORPH_ManageParam& LIBLUTMORPH_ManageParam::Instance() {
    static LIBLUTMORPH_ManageParam instance;
    return instance;
}

LIBLUTMORPH_ManageParam::LIBLUTMORPH_ManageParam() : threshold00_(0.03), threshold10_(0.05) {
    try {
        InitValueFromFile();
    } catch (...) {
        threshold00_ = 0.03;
        threshold10_ = 0.05;
    }
}

namespace {
// A threshold is the number its line starts with; a line whose number has no digits, is not a
// number, is infinite or is negative (no error is) holds no threshold.
bool thresholdOf(const std::string& line, double& threshold) {
    double v = 0;
    if (lutmorph::readNumber(line.data(), line.data() + line.size(), v) != lutmorph::Number::Ok ||
        !lutmorph::usable(v, 0.0, std::numeric_limits<double>::max()))
        return false;
    threshold = v;
    return true;
}
} // namespace

// Two lines, threshold 00 then threshold 10, taken together only when both are thresholds and
// 00 < 10; a missing line stands for its default. The file is looked for only in an absolute
// working directory: with "PWD" unset or relative no file is read, so the thresholds never come
// from the root of the file system or a guessed place.
void LIBLUTMORPH_ManageParam::InitValueFromFile() {
    const std::string dir = GetExecutableDirectory();
    if (dir.empty() || dir[0] != '/')
        return;
    std::ifstream file(dir + "/LIBLUTMORPH_CONFIG");
    if (!file.is_open())
        return;
    std::string line;
    double candidate00 = 0.03;
    double candidate10 = 0.05;
    if (std::getline(file, line) && !thresholdOf(line, candidate00))
        return;
    if (std::getline(file, line) && !thresholdOf(line, candidate10))
        return;
    const double d = candidate00 - candidate10;
    if (std::fabs(d) <= 1e-16 || d > 0)
        return;
    threshold00_ = candidate00;
    threshold10_ = candidate10;
}
