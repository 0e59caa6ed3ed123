// Pieces of reading a mode's settings from the monitor's files that need no monitor.
#ifndef OXC_CORE_FACADE_MODEFILES_H
#define OXC_CORE_FACADE_MODEFILES_H

#include <string>
#include <vector>

namespace oxc::detail {

// Appends prefix + three-digit n for n = first .. last (nothing when last < first).
void AppendFileName(std::vector<std::string>* names, const std::string& prefix, unsigned long first,
                    unsigned long last);
// The flash-number table of a monitor with numbered modes, from its gamma indexes in
// enumeration order: the gamma files, then the HDR gamma files, then LUT050-059 and LUT075-084.
void AppendGammaFlashNumbers(const std::vector<int>& gammaIndexes, std::vector<std::string>* names);
// Raw words to fractions of `maximum`; with `warning`, a word above the maximum is the
// luminance-warning mark 32768.0. Nothing happens for a null output or a count of 0.
void AssignLUTData(double* out, const unsigned int* raw, unsigned long maximum, unsigned long count,
                   bool warning);

}  // namespace oxc::detail

#endif
