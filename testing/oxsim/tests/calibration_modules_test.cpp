// The calibration modules through the item interface: category blocks (V5 records and self-QC
// parameter pages), self-QC V1 lists and LEA records. The library's own block codecs build the
// host's side of each exchange, so a module and a codec that disagree fail here.
#include <gtest/gtest.h>

#include "calibration/codec/category_id.h"
#include "calibration/codec/qc_pages.h"
#include "calibration/codec/qc_records.h"
#include "calibration/codec/v5_wire.h"
#include "core/OxResult.h"
#include "libHIDpanelio.h"
#include "oxsim/oxsim.h"

namespace {

using oxsim::Bytes;
using oxsim::ItemCode;
using namespace qora_oxc;

// Puts one simulated monitor at a time on a fresh oxsim bus, talks to it through the OxHID calls
// and checks each answer with the library's parsers. Most tests go the same way: open loads a
// model and hands back a handle, sizeOf gives the block length that the following reads and writes
// use, and a select or request block written to an item decides what its next read answers.
// Results are also checked from the other side, in the slots and the set and get counters of the
// simulated monitor. The counters start from zero at each open, so they count only a test's own
// traffic.
constexpr ItemCode kTargetV5 = 0xff03002b;
constexpr ItemCode kResultV5 = 0xff030071;
constexpr ItemCode kSettingV5 = 0xff030070;
constexpr ItemCode kCalTargetPages = 0xff030028;
constexpr ItemCode kCalTargetV1 = 0xff030024;
constexpr ItemCode kLEARecords = 0xff030090;

// Holds the bus and a plain pointer to the monitor loaded last. Each open replaces the bus, so
// handles and monitor pointers taken before it must not be used afterwards.
class CalibrationModules : public testing::Test {
protected:
    // Runs before the fixture's members are destroyed, so the library lets go of its devices while
    // the bus still exists.
    void TearDown() override { OxHIDRelease(); }

    OxHandle open(const std::string& model) {
        OxHIDRelease();
        // Without this reset the new bus would be built while the old one still existed, because
        // make_unique runs before the assignment destroys the old object.
        bus_.reset();
        bus_ = std::make_unique<oxsim::Bus>();
        monitor_ = &bus_->load(model);
        EXPECT_GE(OxHIDFind(), 1);
        OxHandle h = nullptr;
        EXPECT_EQ(OxHIDRetrieve(0, &h), 0);
        // Drops the traffic of the search, and the set and get counters with it, so that exact
        // counts can be expected later.
        bus_->clearTranscript();
        return h;
    }
    // The checks here don't stop the test, since a fatal assertion can't be used in a function
    // that returns a value. If the call leaves the size alone, the caller gets 0.
    static size_t sizeOf(OxHandle h, ItemCode code) {
        bool supported = false;
        uint64_t size = 0;
        EXPECT_EQ(OxHIDGetFixedData(h, code, nullptr, nullptr, &supported, &size), 0);
        EXPECT_TRUE(supported);
        return size;
    }
    static Bytes get(OxHandle h, ItemCode code, size_t size) {
        Bytes block(size, 0);
        EXPECT_EQ(OxHIDGetData(h, code, block.data(), block.size()), 0);
        return block;
    }
    // Hands the error back unchecked, because the tests expect refusals as well as successes.
    static OxError set(OxHandle h, ItemCode code, const Bytes& block) {
        return OxHIDSetData(h, code, block.data(), block.size(), 0);
    }
    // The read protocol of category items: select 0, then one read per category.
    static CategoryData readAll(OxHandle h, ItemCode code) {
        const size_t size = sizeOf(h, code);
        // Byte 1 of a block gives the number of categories. This costs one read, and a read moves
        // the item on, so the select of category 0 has to come after it.
        const size_t count = get(h, code, size)[1];
        EXPECT_EQ(set(h, code, SelfQCPageSelectBlock(size, 0)), 0);
        CategoryData out;
        // Results are keyed by the loop counter and not by the index in byte 0 of the block, so a
        // read sequence that didn't start at 0 would file entries under the wrong category.
        for (size_t i = 0; i < count; ++i)
            out[i] = ParseIDData(get(h, code, size));
        return out;
    }

    std::unique_ptr<oxsim::Bus> bus_;
    oxsim::Monitor* monitor_ = nullptr;
};

TEST_F(CalibrationModules, ModelsCarryTheirCalibrationItems) {
    struct Case {
        const char* model;
        ItemCode code;
        size_t size;  // 0: the model has no such item
    } cases[] = {
        {"selfcal-v5-10bit", kTargetV5, 261}, {"selfcal-v5-10bit", kResultV5, 150},
        {"selfcal-v5-8bit", kSettingV5, 261}, {"selfcal-v3-only", kTargetV5, 0},
        {"selfcal-v3-only", 0xff030026, 26}, {"selfcal-v3-only", 0xff03005e, 36},
        {"selfcal-v3-only", 0xff030057, 76}, {"za114-v5", 0xff030020, 64}, {"za114-v5", kTargetV5, 261},
        {"za124-v5", 0xff030050, 64}, {"selfqc", kCalTargetPages, 64}, {"selfqc-v1", kCalTargetPages, 0},
        {"selfqc-v1", kCalTargetV1, 258}, {"base", kTargetV5, 0},
    };
    for (const Case& c : cases) {
        OxHandle h = open(c.model);
        bool supported = false;
        uint64_t size = 0;
        // The return value is left unchecked because some cases ask for an item that the model
        // lacks; there only the supported flag counts.
        OxHIDGetFixedData(h, c.code, nullptr, nullptr, &supported, &size);
        EXPECT_EQ(supported, c.size != 0) << c.model << " " << std::hex << c.code;
        if (c.size != 0) {
            EXPECT_EQ(size, c.size) << c.model << " " << std::hex << c.code;
        }
    }
    open("za114-v5");
    EXPECT_EQ(monitor_->product(), "ZA114");
}

TEST_F(CalibrationModules, CategoryItemsAnswerTheirModelsInBothDepths) {
    struct Case {
        const char* model;
        unsigned depth;
        size_t targetCategories, settingCategories;
    } cases[] = {{"selfcal-v5-10bit", 10, 34, 55}, {"selfcal-v5-8bit", 8, 6, 7}};
    for (const Case& c : cases) {
        OxHandle h = open(c.model);
        EXPECT_EQ(sizeOf(h, kTargetV5), 261u);
        const CategoryData target = readAll(h, kTargetV5);
        ASSERT_EQ(target.size(), c.targetCategories) << c.model;
        SelfCalTargetV5Values t;
        ParseSelfCalTargetV5(target, &t, c.depth, 1023);
        EXPECT_EQ(t.luminance, 120.0);
        EXPECT_EQ(t.colorTemperature, 6500u);
        EXPECT_EQ(t.gammaIndex, 9);
        // Reads a different item. The counters are kept per item, so the counts expected for the
        // target below are not disturbed.
        EXPECT_EQ(readAll(h, kSettingV5).size(), c.settingCategories) << c.model;
        // One select and one read per category, and the count read before them.
        EXPECT_EQ(monitor_->sets(kTargetV5), 1);
        // With 34 categories this expects 35 reads, with 6 it expects 7.
        EXPECT_EQ(monitor_->gets(kTargetV5), static_cast<int>(c.targetCategories) + 1);
    }
    OxHandle h = open("selfcal-v5-10bit");
    SelfCalResultV5Values r;
    ParseSelfCalResultV5(readAll(h, kResultV5), &r);
    EXPECT_DOUBLE_EQ(r.luminance, 119.8);
    EXPECT_DOUBLE_EQ(r.black.Y, 0.123);
    EXPECT_EQ(r.hasMeasuredBlack, 1);
    EXPECT_GT(sizeOf(h, kResultV5), 148u);
}

TEST_F(CalibrationModules, CategoryWritesReplaceOnlyTheirCategory) {
    OxHandle h = open("selfcal-v5-10bit");
    SelfCalTargetV5Values t;
    t.support.fill(1);
    t.luminance = 160;
    t.colorTemperature = 3500;
    // One entry for each level from 0 to 1023, in step with the maximum of 1023 passed to the
    // serializer.
    t.lutValue.assign(1024, 0.5);
    const CategoryData data = SerializeSelfCalTargetV5(t, 10, 1023);
    for (const ByteVector& block : BuildCategoryBlocks(261, 34, data))
        ASSERT_EQ(set(h, kTargetV5, block), 0);
    // Must come before readAll, whose select would add one more write to the count.
    EXPECT_EQ(monitor_->sets(kTargetV5), static_cast<int>(data.size()));
    // Looks straight into the monitor's store, so this check doesn't depend on the read protocol.
    // Category 33 is the last of the 34.
    EXPECT_EQ(ParseIDData(monitor_->slot(kTargetV5, 33)), data.at(33));
    EXPECT_EQ(ParseIDData(monitor_->slot(kTargetV5, 6)), CategoryEntries{}) << "not written";

    SelfCalTargetV5Values back;
    ParseSelfCalTargetV5(readAll(h, kTargetV5), &back, 10, 1023);
    EXPECT_EQ(back.luminance, 160.0);
    EXPECT_EQ(back.colorTemperature, 3500u);
    ASSERT_EQ(back.lutValue.size(), 1024u);
    // Entry 1000 lies near the end of the table, so a table that lost its last part on the way
    // would show here.
    EXPECT_NEAR(back.lutValue[1000], 0.5, 1e-6);

    // A category the item does not have is refused; a read after a write answers the next.
    EXPECT_NE(set(h, kTargetV5, SelfQCPageSelectBlock(261, 34)), 0);
    // Categories run from 0 to 33. After selecting 33 the first read answers 33 and the second
    // wraps round to 0.
    ASSERT_EQ(set(h, kTargetV5, SelfQCPageSelectBlock(261, 33)), 0);
    EXPECT_EQ(get(h, kTargetV5, 261)[0], 33);
    EXPECT_EQ(get(h, kTargetV5, 261)[0], 0);
}

TEST_F(CalibrationModules, SelfQCPagesReadAsOneMapAndTakeParameterWrites) {
    OxHandle h = open("selfqc");
    const size_t size = sizeOf(h, kCalTargetPages);
    SelfQCParameterMap map;
    // Pages are read like categories and flattened by parameter id. An id found on two pages would
    // keep only the later value, so the size of 7 counts distinct ids.
    for (const auto& [index, entries] : readAll(h, kCalTargetPages))
        for (const auto& [id, value] : entries)
            map[static_cast<uint32_t>(id)] = value;
    EXPECT_EQ(map.size(), 7u);
    // Read low byte first, these four bytes are 0x000249f0, which is 150000.
    EXPECT_EQ(map.at(2), (ByteVector{0xf0, 0x49, 0x02, 0x00}));

    // Select each page, read it back, place the parameters, write the page.
    std::vector<ByteVector> pages;
    for (unsigned char p = 0; p < 2; ++p) {
        ASSERT_EQ(set(h, kCalTargetPages, SelfQCPageSelectBlock(size, p)), 0);
        pages.push_back(get(h, kCalTargetPages, size));
        EXPECT_EQ(pages.back()[0], p);
    }
    // The parameters go into pages just read from the monitor, so writing whole pages back carries
    // the other parameters along unchanged. The check of id 2 at the end relies on this.
    PlaceSelfQCParametersInPages(&pages, {{1, {5}}, {8, {7}}});
    for (const ByteVector& page : pages)
        ASSERT_EQ(set(h, kCalTargetPages, page), 0);
    SelfQCParameterMap back;
    // Both pages are parsed into one map, so the checks needn't know which page holds which
    // parameter.
    ParseSelfQCPage(monitor_->slot(kCalTargetPages, 0), &back);
    ParseSelfQCPage(monitor_->slot(kCalTargetPages, 1), &back);
    EXPECT_EQ(back.at(1), ByteVector{5});
    EXPECT_EQ(back.at(8), ByteVector{7});
    EXPECT_EQ(back.at(2), map.at(2));
}

TEST_F(CalibrationModules, SelfQCV1ListsAnswerSupportBitsAndValues) {
    OxHandle h = open("selfqc-v1");
    const size_t size = sizeOf(h, kCalTargetV1);
    EXPECT_EQ(size, 258u);
    // The support list is asked for first because the monitor refuses a request for an index it
    // doesn't hold, as index 3 shows further down.
    ASSERT_EQ(set(h, kCalTargetV1, SelfQCV1ReadRequest(size, kSelfQCV1SupportIndex)), 0);
    const SelfQCV1Support support = ParseSelfQCV1SupportList(get(h, kCalTargetV1, size));
    EXPECT_EQ(support.count(), 5u);
    EXPECT_TRUE(support.test(6));

    SelfQCParameterMap map;
    // The table ends with an entry of size 0.
    for (const SelfQCV1Info* e = GetSelfQCCalTargetV1Info(); e->size != 0; ++e) {
        if (!support.test(e->index))
            continue;
        ASSERT_EQ(set(h, kCalTargetV1, SelfQCV1ReadRequest(size, static_cast<unsigned char>(e->index))), 0);
        // The index goes to the monitor while the id is the map's key, and the two can differ: the
        // value planned below for id 5 ends up in slot 4.
        StoreSelfQCV1Answer(get(h, kCalTargetV1, size), static_cast<unsigned char>(e->index),
                            static_cast<uint32_t>(e->id), e->size, &map);
    }
    EXPECT_EQ(map.at(2), (ByteVector{0xf0, 0x49, 0x02, 0x00}));
    EXPECT_EQ(map.at(7).size(), 16u);

    for (const auto& [index, value] : PlanSelfQCV1Writes(GetSelfQCCalTargetV1Info(), support, {{5, {0x10, 0x27}}}, size))
        ASSERT_EQ(set(h, kCalTargetV1, SelfQCV1WriteRequest(size, index, value)), 0);
    // The value written is 10 27, or 10000 read low byte first, and the slot holds it from byte 0,
    // so byte 1 is 0x27.
    EXPECT_EQ(monitor_->slot(kCalTargetV1, 4)[1], 0x27);
    EXPECT_NE(set(h, kCalTargetV1, SelfQCV1ReadRequest(size, 3)), 0) << "an index the monitor does not hold";
    EXPECT_NE(set(h, kCalTargetV1, SelfQCV1WriteRequest(size, 255, {1})), 0) << "the support list is read-only";
}

TEST_F(CalibrationModules, LEARecordsBySelectedIndex) {
    OxHandle h = open("selfqc");
    const size_t size = sizeOf(h, kLEARecords);
    EXPECT_EQ(size, 162u);
    // Read without a select, only to have a block from which the request for record 4 is built.
    const ByteVector first = get(h, kLEARecords, size);
    ASSERT_EQ(set(h, kLEARecords, SelfQCLEARequestBlock(first, 4)), 0);
    const ByteVector block = get(h, kLEARecords, size);
    EXPECT_EQ(block[0], 4);
    OxCtrlSelfQCLEAData d{};
    ParseSelfQCLEARecord(block, 1023, &d);
    EXPECT_EQ(d.kind, 3);
    EXPECT_EQ(d.u.mono.data.number1, 0x5678);
    EXPECT_STREQ(d.u.mono.data.text1, "LEA-4");
    // Selecting and reading index 9 both succeed although byte 2 comes back as 0, so a zero return
    // code alone doesn't tell that a record is there.
    ASSERT_EQ(set(h, kLEARecords, SelfQCLEARequestBlock(block, 9)), 0);
    const ByteVector empty = get(h, kLEARecords, size);
    EXPECT_EQ(empty[0], 9);
    EXPECT_EQ(empty[1], 3);
    EXPECT_EQ(empty[2], 0);
}

}  // namespace
