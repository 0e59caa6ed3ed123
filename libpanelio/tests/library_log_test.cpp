// The shipped library end to end over the simulated bus, with the HID command log.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "libpanelio.h"
#include "oxsim/oxsim.h"

namespace {

// The brightness item of the transport's test monitor (models/transport-test.json).
constexpr uint16_t kPage = 0xFF01;
constexpr uint16_t kBrightness = 0x10;

// Each test gets a directory and log file of its own, named to the logging library through
// LOGLOOM_FILE. The bus is a member, so it is still there when TearDown releases the devices.
class Library : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so this has to be a writable array and not
        // a pointer to a literal.
        char dir[] = "/tmp/panelio-log-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        file_ = dir_ + "/log.txt";
        setenv("LOGLOOM_FILE", file_.c_str(), 1);
    }
    void TearDown() override {
        // The devices go first, then the log, then the directory, because rmdir removes only an
        // empty one.
        OxReleaseEx(OX_FAMILY_ALL);
        unlink(file_.c_str());
        rmdir(dir_.c_str());
    }
    std::vector<std::string> lines() const {
        std::ifstream in(file_);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    std::string dir_, file_;
    oxsim::Bus bus_;
};

// The PIN 0x1234 travels low byte first, so a leak would show as 3412 in the hex data.
TEST_F(Library, FindsReadsWritesAndLogsEveryTransferWithoutPins) {
    oxsim::Overrides second;
    second.serial = "S0000002";
    second.usbProduct = 0x0002;
    bus_.load("transport-test");
    bus_.load("transport-test-reduced", second);
    ASSERT_EQ(OxFindEx(OX_FAMILY_MONITOR), 2);
    for (int n = 0; n < 2; ++n) {
        OxHandle h = nullptr;
        ASSERT_EQ(OxRetrieve(n, &h), 0);
        EXPECT_EQ(OxSetFeatureValue(h, kPage, kBrightness, 200), 0);
        uint64_t value = 0;
        EXPECT_EQ(OxGetFeatureValue(h, kPage, kBrightness, &value), 0);
        EXPECT_EQ(value, 200u);
    }

    int finds = 0, commands = 0, tunnelWrites = 0;
    for (const std::string& line : lines()) {
        ASSERT_EQ(line.rfind("libpanelio\t", 0), 0u) << line;
        if (line.find("\tfn:Find\t") != std::string::npos) {
            ++finds;
            EXPECT_NE(line.find("libpanelio\t3\tfn:Find\tvid:0x32A8\tpid:0x"), std::string::npos);
            continue;
        }
        ++commands;
        EXPECT_EQ(line.find("libpanelio\t0\th:0x"), 0u) << line;
        // Only the data can carry the PIN: the time stamp and the handle's address may well
        // hold these digits.
        const size_t data = line.find("\tudata:");
        ASSERT_NE(data, std::string::npos) << line;
        EXPECT_EQ(line.find("3412", data), std::string::npos) << "the PIN 0x1234 leaked: " << line;
        // Page 0xFF01 reads 01FF, usage 0x0010 reads 1000, the PIN is four stars and 200 is C8.
        // Both monitors are written, but the plain one uses no tunnel, so one such line is
        // expected.
        if (line.find("uid:0x0002\tfupage:0xFF01\tfuid:0x0010\tudata:01FF1000**** C8000000") !=
            std::string::npos)
            ++tunnelWrites;
    }
    // One search found two monitors, so the Find line is written per device and not per search.
    EXPECT_EQ(finds, 2);
    EXPECT_GT(commands, 10);
    EXPECT_EQ(tunnelWrites, 1);
}

}  // namespace
