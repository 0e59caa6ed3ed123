#include <gtest/gtest.h>
#include "lutmorph_internal.h"
TEST(Placeholder, Builds) { EXPECT_EQ(LIBLUTMORPH_LiblutmorphVersion(), 0x01080001u); }
