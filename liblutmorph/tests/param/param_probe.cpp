// Reads the parameter file of the working directory this process was started with and
// compares the thresholds with EXPECT_00 and EXPECT_10. CTest runs it once per file case,
// since the file is read once per process.
#include <gtest/gtest.h>

#include <cstdlib>

#include "lutmorph_internal.h"

TEST(ParameterFile, ThresholdsOfThisWorkingDirectory) {
    const char* e00 = std::getenv("EXPECT_00");
    const char* e10 = std::getenv("EXPECT_10");
    ASSERT_TRUE(e00 && e10);
    auto& param = LIBLUTMORPH_ManageParam::Instance();
    EXPECT_DOUBLE_EQ(param.GetAdditiveMixtureErrorThreshold_00(), std::atof(e00));
    EXPECT_DOUBLE_EQ(param.GetAdditiveMixtureErrorThreshold_10(), std::atof(e10));
    EXPECT_EQ(&param, &LIBLUTMORPH_ManageParam::Instance());
}
