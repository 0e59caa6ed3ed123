// The gamma offset of the models ZA114 and ZA124, record by record.
#include <gtest/gtest.h>

#include "calibration/codec/ModelGammaCorrection.h"

namespace {

using namespace qora_oxc;

// After a read and before a write, for each record kind that carries the offset.
struct Case {
    // Matched as a whole string, which is why the tables also hold near misses such as ZA114-BK
    // and ZA11.
    const char* product;
    int64_t value;
    int64_t read;
    int64_t written;
};

// The member pointer lets one loop serve records whose gamma fields differ in type. Expectations
// are cast to that type as well, so both sides compare at the field's own width.
template <typename Record, typename Field>
void check(const char* what, Field Record::*field, std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(what) + " " + c.product + " " + std::to_string(c.value));
        Record r{};
        r.*field = static_cast<Field>(c.value);
        AdjustSelfGammaAfterRead(c.product, r);
        EXPECT_EQ(r.*field, static_cast<Field>(c.read));
        // The value is set again because the read adjustment has changed it. Both directions start
        // from the same number: 9 gives 10 on read and 8 on write.
        r.*field = static_cast<Field>(c.value);
        AdjustSelfGammaBeforeWrite(c.product, r);
        EXPECT_EQ(r.*field, static_cast<Field>(c.written));
    }
}

TEST(ModelGamma, RawV1Values) {
    check("target V1", &OxCtrlSelfCalibrationTarget::gamma,
          {{"ZA114", 9, 10, 8},
           {"ZA114", 255, 255, 255},
           {"ZA114", 0, 1, 0},  // 0 is not lowered to -1
           {"ZA124", 9, 9, 9},
           {"ZA114-BK", 9, 9, 9},
           {"ZA11", 9, 9, 9}});
    // ZA124 shifts in results but not in targets, so the product check depends on the record type.
    check("result V1", &OxCtrlSelfCalibrationResult::gamma,
          {{"ZA114", 9, 10, 8},
           {"ZA124", 9, 10, 8},
           {"ZA124", 255, 255, 255},
           {"ZA124", 0, 1, 0},
           {"ZA117", 9, 9, 9}});
}

// Index 0 stays put both ways, while -2 still moves to -1 or -3. On read 239 reaches 240, and from
// 240 up nothing moves.
TEST(ModelGamma, GammaIndexes) {
    check("target V3", &OxCtrlSelfCalibrationTargetV3::gamma,
          {{"ZA114", 4, 5, 3},
           {"ZA114", 0, 0, 0},
           {"ZA114", 239, 240, 238},
           {"ZA114", 240, 240, 240},
           {"ZA114", 257, 257, 257},
           {"ZA114", -2, -1, -3},
           {"ZA124", 4, 4, 4}});
    check("result V4", &OxCtrlSelfCalibrationResultV4::gamma,
          {{"ZA114", 4, 5, 3},
           {"ZA124", 4, 5, 3},
           {"ZA124", 0, 0, 0},
           {"ZA124", 264, 264, 264},
           {"ZA101", 4, 4, 4}});
}

}  // namespace
