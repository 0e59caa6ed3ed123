// Power in the facade: the power-save setting is not offered on two models whatever their
// monitor answers.
#include "core/QORAMonitor.h"
#include "core/Utility.h"

signed char QORAMonitor::OxSupportedPowerSaveSetting() {
    const std::string model = GetProductNameTrimmedExtension(product_);
    if (model == "ZH101" || model == "ZH103") {
        return 0;
    }
    return oxc::dispatch::firstTrue(interfaces_, [](QORAMonitorInterface& o) {
        return o.SupportedPowerSaveSetting();
    });
}
