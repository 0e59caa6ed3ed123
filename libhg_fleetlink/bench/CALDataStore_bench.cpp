// Storing the CAL data of a ten-mode MonitorInfo in record form: each of the 11 records is cut
// from the text, hashed (SHA-256), compressed for the monitor's copy, and encrypted (AES-256-ECB),
// written as hexadecimal text, compressed and written to its external file. The agent's
// pipeline runs beside the same steps written directly on OpenSSL's EVP calls and zlib, in the
// same run, with the files on tmpfs (/dev/shm). Two pairs: with the cutting of the records
// (which both share), and the byte pipeline alone over records cut beforehand.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "config/DetailConfig.h"
#include "utils/MonitorUtils.h"
#include "utils/RecordCodec.h"
#include "utils/SHA256.h"

namespace {

namespace device = hg::fleetlink::device;
const char* const kSerial = "S1234567";
const char* const kModel = "ZA120";

// A MonitorInfo of the size the agent keeps: ten colour modes with their settings and
// calibration results.
std::string TenModeMonitorInfo() {
    std::string settings, results;
    for (int i = 0; i < 10; ++i) {
        const std::string n = std::to_string(i);
        settings += "<ColorMode Type=\"Calibration\"><Index>" + n + "</Index><Name>Mode " + n +
                    "</Name><Availability>1</Availability><ParameterSetting><Brightness Type=\"Candela\">"
                    "120</Brightness><Gamma Type=\"Fixed\">2.2</Gamma></ParameterSetting>"
                    "<TargetSetting>";
        for (const char* channel : {"Red", "Green", "Blue"})
            settings += std::string("<") + channel + " Type=\"Formula\"><x>0.6" + n + "</x><y>0.3" +
                        n + "</y><Value>2.2</Value></" + channel + ">";
        settings += "</TargetSetting><ProfilePolicy><Version>4.2</Version><Type>LUT</Type>"
                    "</ProfilePolicy></ColorMode>";
        results += "<ColorMode><Index>" + n + "</Index><Date>2026-12-12 10:0" + n +
                   ":00</Date><ProfileData><Lut>";
        // A rising 16-bit ramp, since 255 * 257 = 65535. Each mode shifts it by 7, so the tables
        // differ between records; in mode 1 the last entry wraps: 65535 + 7 = 65542 becomes 6.
        for (int j = 0; j < 256; ++j)
            results += std::to_string((j * 257 + i * 7) % 65536) + " ";
        results += "</Lut></ProfileData></ColorMode>";
    }
    return "<MonitorInfo Version=\"1\" MinorVersion=\"0\"><MonitorConfiguration><ColorModeSettings "
           "Version=\"3\" MinorVersion=\"1\">" +
           settings + "</ColorModeSettings></MonitorConfiguration><CalibrationModeResult>" +
           results + "</CalibrationModeResult><AssetInfo><Location>Bench</Location></AssetInfo>"
                     "</MonitorInfo>";
}

// A temporary data folder for one benchmark. It has to exist before the first store, because its
// constructor points the agent's configuration at it, and it is removed with all files when the
// benchmark returns.
class Folder {
public:
    Folder() {
        std::string pattern = "/dev/shm/hg_caldata_bench.XXXXXX";
        // mkdtemp writes the chosen name over the X's, so it needs the string's own writable
        // buffer.
        if (!::mkdtemp(pattern.data()))
            std::abort();
        path_ = pattern;
        auto* config = hg::fleetlink::config::DetailConfig::Inst();
        config->reset();
        // Assigned after reset(), which would otherwise undo it.
        config->AdjustmentDataPath = path_;
    }
    ~Folder() {
        // Passing an error code keeps remove_all from throwing out of the destructor for a file
        // system error.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// --- The direct pipeline ---

std::string Deflate(const std::string& in) {
    // The worst-case size, so the output always fits. compress2 takes length as the room available
    // and sets it to the bytes used, to which the string is then cut.
    uLongf length = compressBound(static_cast<uLong>(in.size()));
    std::string out(length, '\0');
    compress2(reinterpret_cast<Bytef*>(&out[0]), &length,
              reinterpret_cast<const Bytef*>(in.data()), static_cast<uLong>(in.size()),
              Z_DEFAULT_COMPRESSION);
    out.resize(length);
    return out;
}

// Builds the 41-byte record header: a 1, the header length in two bytes, the payload length in
// four, a zero byte, the 32 hash bytes from offset 8, and a last zero byte. bigEndian concerns the
// two lengths only: a payload of 300 (0x012C) gives 00 00 01 2C with it and 2C 01 00 00 without.
std::string Header(bool bigEndian, const unsigned char* hash, size_t payload) {
    std::string h(41, '\0');
    h[0] = 1;
    const uint32_t length = static_cast<uint32_t>(payload);
    for (int i = 0; i < 2; ++i)
        h[1 + i] = static_cast<char>(41 >> (8 * (bigEndian ? 1 - i : i)));
    for (int i = 0; i < 4; ++i)
        h[3 + i] = static_cast<char>(length >> (8 * (bigEndian ? 3 - i : i)));
    std::copy(hash, hash + 32, h.begin() + 8);
    return h;
}

void DirectStore(const std::string& folder, const std::vector<std::string>& records,
                 std::vector<std::string>& monitor) {
    static const char digits[] = "0123456789abcdef";
    // AES-256 reads 32 bytes from this pointer and is told no length, so the key must hold at
    // least that many.
    const std::string key = hg::fleetlink::config::DetailConfig::Inst()->DataEncryptionKey.value;
    // One context serves all records; the init call in the loop starts each encryption afresh.
    EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
    for (size_t i = 0; i < records.size(); ++i) {
        const std::string& text = records[i];
        unsigned char hash[32];
        unsigned int hashLength = 0;
        EVP_Digest(text.data(), text.size(), hash, &hashLength, EVP_sha256(), nullptr);
        const std::string compressed = Deflate(text);
        // The monitor's copy is compressed plain text under a little-endian header, while the file
        // below gets a big-endian one. Both carry the hash of the plain text, not of the bytes
        // that follow.
        monitor[i] = Header(false, hash, compressed.size()) + compressed;

        // Padding adds 1 to 16 bytes, so 16 spare ones are enough: a text of 2005 bytes becomes
        // 2016, and one of 2000, already whole blocks, also becomes 2016.
        std::string encrypted(text.size() + 16, '\0');
        int n = 0, m = 0;
        EVP_EncryptInit_ex(cipher, EVP_aes_256_ecb(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.data()), nullptr);
        EVP_EncryptUpdate(cipher, reinterpret_cast<unsigned char*>(&encrypted[0]), &n,
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
        // The final call writes the padded last block right behind the n bytes already produced; n
        // + m is the true length.
        EVP_EncryptFinal_ex(cipher, reinterpret_cast<unsigned char*>(&encrypted[n]), &m);
        encrypted.resize(n + m);
        std::string hex(encrypted.size() * 2, '\0');
        for (size_t j = 0; j < encrypted.size(); ++j) {
            const auto byte = static_cast<unsigned char>(encrypted[j]);
            // High half first: the byte 0x3f becomes "3f".
            hex[2 * j] = digits[byte >> 4];
            hex[2 * j + 1] = digits[byte & 15];
        }
        const std::string payload = Deflate(hex);
        const std::string file = Header(true, hash, payload.size()) + payload;
        const std::string path = folder + "/direct" + std::to_string(i);
        // Each iteration writes the same names again, so the old content is truncated first.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
        // A short write counts as a failure too; going on would time less work than the agent's
        // side does.
        if (fd < 0 || ::write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size()))
            std::abort();
        ::close(fd);
    }
    EVP_CIPHER_CTX_free(cipher);
}

// --- The agent's pipeline ---

void AgentStore(const std::vector<std::string>& records, std::vector<std::string>& monitor) {
    for (size_t i = 0; i < records.size(); ++i) {
        // Hashed once and handed to both the encoder and the file store, as the direct pipeline
        // does.
        const std::vector<unsigned char> hash = hg::fleetlink::SHA256::Of(records[i]);
        const std::vector<unsigned char> slot = device::EncodeMonitorRecord(hash, records[i]);
        monitor[i].assign(slot.begin(), slot.end());
        device::SaveCALDataToExternalFile(kSerial, kModel, static_cast<int>(i), hash, records[i]);
    }
}

std::vector<std::string> CutRecords(const std::string& text) {
    std::vector<std::string> records;
    // The position in the vector is the record index, which both stores rely on when they number
    // their outputs.
    for (unsigned i = 0; i < device::GetRecordCount(); ++i)
        records.push_back(device::CreateRecordsXMLStringByCALDataXMLString(text, i));
    return records;
}

void BM_AgentStoreWithCutting(benchmark::State& state) {
    Folder folder;
    const std::string text = TenModeMonitorInfo();
    // The stores assign by index and never grow this vector, so it must have at least as many
    // elements as there are records.
    std::vector<std::string> monitor(11);
    for (auto _ : state)
        AgentStore(CutRecords(text), monitor);
    state.counters["MonitorInfo_bytes"] = static_cast<double>(text.size());
}

void BM_DirectStoreWithCutting(benchmark::State& state) {
    Folder folder;
    const std::string text = TenModeMonitorInfo();
    std::vector<std::string> monitor(11);
    for (auto _ : state)
        DirectStore(folder.path(), CutRecords(text), monitor);
}

void BM_AgentStore(benchmark::State& state) {
    Folder folder;
    // Cut after the Folder has set up the configuration and before timing starts, so the loop
    // measures the byte pipeline alone.
    const std::vector<std::string> records = CutRecords(TenModeMonitorInfo());
    std::vector<std::string> monitor(11);
    for (auto _ : state)
        AgentStore(records, monitor);
}

void BM_DirectStore(benchmark::State& state) {
    Folder folder;
    const std::vector<std::string> records = CutRecords(TenModeMonitorInfo());
    std::vector<std::string> monitor(11);
    for (auto _ : state)
        DirectStore(folder.path(), records, monitor);
}

}  // namespace

// Compare within a pair, agent against direct. The gap between a variant with cutting and its
// plain counterpart is roughly the cost of cutting the records.
BENCHMARK(BM_AgentStoreWithCutting)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectStoreWithCutting)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AgentStore)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectStore)->Unit(benchmark::kMicrosecond);
