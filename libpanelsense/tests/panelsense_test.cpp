// libpanelsense loaded by file name, as the measurement library loads it, over the real sensor
// library, HID transport and the simulated monitor.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "libpanelio.h"
#include "libpanelsense.h"
#include "oxsim/oxsim.h"

namespace {

class Library {
public:
    Library() : handle_(dlopen("libpanelsense_x64.so", RTLD_NOW | RTLD_LOCAL)) {}
    ~Library() {
        if (handle_) dlclose(handle_);
    }
    void* get() const { return handle_; }
    template <typename F>
    F* fn(const char* name) const {
        return reinterpret_cast<F*>(dlsym(handle_, name));
    }

private:
    void* handle_;
};

const Library& library() {
    static Library lib;
    return lib;
}

#define FN(name) library().fn<decltype(name)>(#name)

oxsim::ItemCode code(uint16_t page, uint16_t usage) { return oxsim::codeOrRaw(page, usage); }

class Panelsense : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(library().get(), nullptr) << dlerror(); }
    void TearDown() override { OxReleaseEx(OX_FAMILY_ALL); }
    void* listed(uint32_t family) {
        EXPECT_GE(OxFindEx(family), 1);
        OxHandle h = nullptr;
        EXPECT_EQ(OxRetrieveEx(family, 0, &h), 0u);
        return h;
    }
    oxsim::Bus bus_;
};

TEST_F(Panelsense, EveryExportedNameResolves) {
    std::ifstream in(PANELSENSE_HEADER);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    const std::regex name(R"(\b((?:SNX2H|PANELSENSE)_[A-Za-z0-9_]+)\()");
    int handles = 0, others = 0;
    for (auto it = std::sregex_iterator(s.begin(), s.end(), name); it != std::sregex_iterator(); ++it) {
        const std::string n = (*it)[1];
        EXPECT_NE(dlsym(library().get(), n.c_str()), nullptr) << n;
        (n.rfind("SNX2H_", 0) == 0 ? handles : others)++;
    }
    EXPECT_EQ(handles, 140);
    EXPECT_EQ(others, 11);
    EXPECT_EQ(FN(PANELSENSE_LibVersion)(), 0x010B0100u);
}

TEST_F(Panelsense, AHandleNeverRegisteredReachesNoDevice) {
    oxsim::Monitor& m = bus_.load("sensor-zf104");
    void* h = listed(OX_FAMILY_MONITOR);
    bus_.clearTranscript();
    double x = 1, y = 1, z = 1;
    EXPECT_EQ(FN(SNX2H_MeasureXYZ)(h, &x, &y, &z), 0x8000000au);
    char serial[9] = {}, model[33] = {};
    EXPECT_EQ(FN(PANELSENSE_GetSerialModel)(h, serial, model), 0x8000000au);
    EXPECT_FALSE(FN(SNX2H_SupportedIRValue)(h));
    EXPECT_EQ(m.transcriptText(), "");
}

TEST_F(Panelsense, RegistrationBySensorType) {
    oxsim::Monitor& m = bus_.load("sensor-zf104");
    void* h = listed(OX_FAMILY_MONITOR);
    auto valid = FN(PANELSENSE_ValidHandle);
    const struct {
        uint32_t type;
        bool expected;
    } cases[] = {{14, false}, {1, false}, {2, false}, {11, false}, {7, true}, {4, true}, {7, true}, {13, true}};
    for (const auto& c : cases) EXPECT_EQ(valid(h, c.type), c.expected) << c.type;

    // Registered now: the handle reaches its monitor by index.
    double x = 0, y = 0, z = 0;
    m.clearTranscript();
    ASSERT_EQ(FN(SNX2H_MeasureXYZ)(h, &x, &y, &z), 0u);
    EXPECT_DOUBLE_EQ(y, 100.0);
    EXPECT_GT(m.gets(code(0xFF10, 102)), 0);
    char serial[9] = {}, model[33] = {};
    EXPECT_EQ(FN(PANELSENSE_GetSerialModel)(h, serial, model), 0u);
    EXPECT_STREQ(serial, "ZF104001");
    EXPECT_STREQ(model, "ZF104");
    R2XC_DarkFrequencyParam dark{};
    const R2XC_ValueRGBK identity = {{{1, 0, 0, 1, 0, 0}}, {{0, 1, 0, 0, 1, 0}}, {{0, 0, 1, 0, 0, 1}}, {{1, 2, 3, 11, 12, 13}}};
    EXPECT_EQ(FN(SNX2H_R2XCCalcDarkFrequencyParam)(&dark, identity), 0u);
    EXPECT_EQ(dark.dark[0], 10);
}

TEST_F(Panelsense, ResetKindsSwapAndSensorModeIsChecked) {
    oxsim::Monitor& m = bus_.load("sensor-zf104");
    void* h = listed(OX_FAMILY_MONITOR);
    ASSERT_TRUE(FN(PANELSENSE_ValidHandle)(h, 7));
    auto reset = FN(PANELSENSE_Reset);
    const struct {
        int kind;
        OxError expected;
        int sent;  // -1: nothing sent
    } cases[] = {{0, 0, 0}, {2, 0, 2}, {3, 0, 4}, {4, 0, 3}, {5, 0x80000001, -1}, {-1, 0x80000001, -1}};
    for (const auto& c : cases) {
        m.clearTranscript();
        EXPECT_EQ(reset(h, c.kind), c.expected) << c.kind;
        if (c.sent < 0) {
            EXPECT_EQ(m.sets(code(0xFF10, 4)), 0) << c.kind;
        } else {
            ASSERT_EQ(m.sets(code(0xFF10, 4)), 1) << c.kind;
            EXPECT_EQ(m.bytes(code(0xFF10, 4)).at(2), c.sent) << c.kind;
        }
    }
    // The command layer reads any non-zero mode byte as factory mode (1).
    int mode = 7;
    m.setBytes(code(0xFF02, 6), {2, 0});
    EXPECT_EQ(FN(PANELSENSE_GetSensorMode)(h, &mode), 0u);
    EXPECT_EQ(mode, 1);
    m.setBytes(code(0xFF02, 6), {0, 0});
    EXPECT_EQ(FN(PANELSENSE_GetSensorMode)(h, &mode), 0u);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(FN(PANELSENSE_SetSensorMode)(h, 2), 0x80000001u);
}

TEST_F(Panelsense, ClipOnSensorByHandle) {
    bus_.load("sensor-clip-on");
    void* h = listed(OX_FAMILY_SENSOR);
    EXPECT_TRUE(FN(PANELSENSE_ValidHandle)(h, 2));
    int pin = 0;
    EXPECT_EQ(FN(PANELSENSE_GetControl)(h, &pin), 0u);
    EXPECT_EQ(pin, 0x4D2A);
    EXPECT_EQ(FN(PANELSENSE_ReleaseControl)(h), 0u);
}

}  // namespace
