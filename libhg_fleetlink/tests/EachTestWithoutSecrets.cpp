// Every test starts with no secret registered with the log: a word that an earlier test gave as
// a secret (a proxy user "agent") would be hidden in the lines a later test reads.
#include <gtest/gtest.h>

#include "api/LogSecrets.h"

namespace {

class SecretsForgotten : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        hg::fleetlink::api::detail::ForgetSecrets();
    }
};

const bool kInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new SecretsForgotten);
    return true;
}();

}  // namespace
