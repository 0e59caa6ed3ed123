// The monitor's input-port list from the capability profile ({0, 1}, two unnamed signals, when
// the profile names none): how many signals there are and which port numbers callers see.
#include <algorithm>
#include <string>

#include "core/QORAMonitor.h"
#include "core/Utility.h"
#include "logic/Conversions.h"

namespace {

// Models whose two unnamed signals are not switched through the flag word.
bool singleSignalModel(const std::string& product) {
    static const char* const kModels[] = {"ZF103", "ZL103", "ZN104", "ZN103", "ZG101", "ZN102", "ZN105"};
    const std::string model = GetProductNameTrimmedExtension(product);
    return std::any_of(std::begin(kModels), std::end(kModels), [&](const char* m) { return model == m; });
}

}  // namespace

OxError QORAMonitor::portList(QORAInputPort* ports) const {
    *ports = QORAInputPort(0, 1);
    return profile_ ? profile_->GetTagInputPort(ports) : oxc::kOk;
}

OxError QORAMonitor::OxGetSignalCount(unsigned int* count) {
    QORAInputPort ports;
    const OxError rc = portList(&ports);
    unsigned int n = static_cast<unsigned int>(ports.size());
    if (ports == QORAInputPort(0, 1)) {
        n = 0;
        for (QORAMonitorInterface* o : interfaces_) {
            if (o->SupportedFlag01()) {
                n = singleSignalModel(product_) ? 0 : 2;
                break;
            }
        }
    }
    if (count != nullptr) {
        *count = n;
    }
    return rc;
}

OxError QORAMonitor::OxGetSupportedInputPortCount(unsigned int* count) {
    QORAInputPort ports;
    const OxError rc = portList(&ports);
    if (oxc::done(rc) && count != nullptr) {
        *count = static_cast<unsigned int>(ports.size());
    }
    return rc;
}

OxError QORAMonitor::OxGetSupportedInputPort(OxCtrlInputPort* out, unsigned int size) {
    QORAInputPort ports;
    const OxError rc = portList(&ports);
    if (oxc::done(rc) && out != nullptr) {
        const size_t n = std::min<size_t>(size, ports.size());
        for (size_t i = 0; i < n; ++i) {
            out[i] = ConvertPortValueToOxcIP(static_cast<unsigned short>(ports[i]), false);
        }
    }
    return rc;
}
