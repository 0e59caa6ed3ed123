// What the agent reads from files it does not fully control: a symbolic link or a terminal in
// a file's place, and an external CAL record whose payload inflates without end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "config/DetailConfig.h"
#include "config/FileAccess.h"
#include "utils/MonitorUtils.h"
#include "utils/RecordCodec.h"
#include "utils/SHA256.h"

using fleetlink_test::ReadFile;
using fleetlink_test::TempFolder;
using fleetlink_test::WriteFile;
using hg::fleetlink::SHA256;
using hg::fleetlink::config::DetailConfig;
using hg::fleetlink::config::ReadConfigurationFile;
namespace device = hg::fleetlink::device;

namespace {

const std::string kRecord = "<MonitorInfoModeData Version=\"3\" MinorVersion=\"1\"><ColorMode/></MonitorInfoModeData>";

class ExternalFiles : public ::testing::Test {
protected:
    void SetUp() override {
        DetailConfig::Inst()->reset();
        DetailConfig::Inst()->AdjustmentDataPath = folder_ / "records";
        ASSERT_EQ(::mkdir((folder_ / "records").c_str(), 0700), 0);
    }
    void TearDown() override { DetailConfig::Inst()->reset(); }
    TempFolder folder_;
};

// A record file of another monitor, or of anything else, reached through a link in the
// folder is not read: the link is refused, whatever it points to.
TEST_F(ExternalFiles, ASymbolicLinkInARecordsPlaceIsNotFollowed) {
    ASSERT_EQ(device::SaveCALDataToExternalFile("S1", "ZA120", 2, SHA256::Of(kRecord), kRecord), 0u);
    const std::string real = folder_ / "records/ZA120S1Adjustmentdata2";
    const std::string outside = folder_ / "outside";
    WriteFile(outside, ReadFile(real));
    const struct {
        const char* what;
        std::string target;
    } cases[] = {{"a file outside the folder", outside}, {"a record file in the folder", real}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string link = folder_ / "records/ZA120S2Adjustmentdata2";
        ::unlink(link.c_str());
        ASSERT_EQ(::symlink(c.target.c_str(), link.c_str()), 0);
        std::string read = "untouched";
        EXPECT_FALSE(device::GetCALDataXMLStringByRecordIndexFromExternalFile("S2", "ZA120", 2, read));
        EXPECT_EQ(read, "untouched");
        std::vector<unsigned char> hash;
        EXPECT_FALSE(device::GetCALDataHashByRecordIndexFromExternalFile("S2", "ZA120", 2, hash));
        EXPECT_TRUE(hash.empty());
        EXPECT_THROW(ReadConfigurationFile(link), Poco::FileException);
    }
    // The record itself still reads.
    std::string read;
    EXPECT_TRUE(device::GetCALDataXMLStringByRecordIndexFromExternalFile("S1", "ZA120", 2, read));
    EXPECT_EQ(read, kRecord);
}

// A session leader without a controlling terminal that opens a terminal acquires it unless the
// open says otherwise. The agent runs as such a leader: reading a terminal put in a file's place
// must leave it without one.
TEST_F(ExternalFiles, ATerminalInAFilesPlaceDoesNotBecomeTheControllingTerminal) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string terminal = ::ptsname(master);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setsid() < 0)
            ::_exit(3);
        bool refused = false;
        try {
            ReadConfigurationFile(terminal);
        } catch (const Poco::FileException&) {
            refused = true;
        }
        // /dev/tty opens only for a process that has a controlling terminal.
        const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY);
        ::_exit(!refused ? 2 : tty >= 0 ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(master);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the terminal became the controlling terminal; 2: it was read";
}

// A zlib stream of less than 1 MiB that inflates to nearly 1 GiB of hexadecimal digits:
// blocks of 1 MiB, each compressed after a full flush so that the same bytes stand for every
// block.
std::string InflatesToNearlyOneGiB() {
    const std::string block(1 << 20, '0');
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, Z_BEST_COMPRESSION), Z_OK);
    std::string head(64, '\0'), body(8192, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
    z.avail_in = 0;
    z.next_out = reinterpret_cast<Bytef*>(&head[0]);
    z.avail_out = static_cast<uInt>(head.size());
    EXPECT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK); // the two-byte header alone
    head.resize(head.size() - z.avail_out);
    z.avail_in = static_cast<uInt>(block.size());
    z.next_out = reinterpret_cast<Bytef*>(&body[0]);
    z.avail_out = static_cast<uInt>(body.size());
    EXPECT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
    EXPECT_EQ(z.avail_in, 0u);
    body.resize(body.size() - z.avail_out);
    deflateEnd(&z);
    std::string stream = head;
    while (stream.size() + body.size() < 1000u * 1000u)
        stream += body;
    return stream; // no end: the reader must give up long before it would need one
}

// An external record whose payload inflates far beyond anything a record holds is refused,
// and reading it costs a bounded amount of memory.
TEST_F(ExternalFiles, ARecordThatInflatesWithoutEndIsRefusedWithinBoundedMemory) {
    const std::vector<unsigned char> blob = device::BuildRecordBlob(
        device::RecordByteOrder::ExternalFile, SHA256::Of(kRecord), InflatesToNearlyOneGiB());
    ASSERT_LT(blob.size(), 1024u * 1024u); // the reader takes files of at most 1 MiB
    WriteFile(folder_ / "records/ZA120S3Adjustmentdata4", std::string(blob.begin(), blob.end()));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct rusage before {};
        ::getrusage(RUSAGE_SELF, &before);
        std::string read;
        const bool accepted = device::GetCALDataXMLStringByRecordIndexFromExternalFile("S3", "ZA120", 4, read);
        struct rusage after {};
        ::getrusage(RUSAGE_SELF, &after);
        const long grownMiB = (after.ru_maxrss - before.ru_maxrss) / 1024;
        ::_exit(accepted ? 2 : grownMiB > 256 ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: more than 256 MiB were taken; 2: the record was accepted";
}

}  // namespace
