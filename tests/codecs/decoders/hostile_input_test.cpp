#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "codecs/decoders/decoders.h"
#include "decoder_test_support.h"

namespace ketro {
namespace {

using testing::DecoderScratch;
using testing::mustRun;
using testing::readBytes;
using testing::throwsReadFailed;
using testing::writeBytes;

void putBigEndian32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    bytes[at] = static_cast<std::uint8_t>(value >> 24);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 16);
    bytes[at + 2] = static_cast<std::uint8_t>(value >> 8);
    bytes[at + 3] = static_cast<std::uint8_t>(value);
}

// Hostile or broken files: each must give readFailed, print nothing and never crash or hang.
class HostileInputTest : public ::testing::Test {
  protected:
    // Noisy pictures of every format, made once per build by make_fixtures.sh (read only).
    static std::filesystem::path fixture(const std::string& name) {
        return std::filesystem::path(KETRO_DECODER_FIXTURES_DIR) / "hostile" / name;
    }
    // A file of this test's own folder.
    std::filesystem::path path(const std::string& name) const { return scratch_ / name; }

    // Writes the first `fraction` of a fixture under a new name.
    std::filesystem::path truncated(const std::string& source, const std::string& name,
                                    double fraction) const {
        auto bytes = readBytes(fixture(source));
        bytes.resize(static_cast<std::size_t>(static_cast<double>(bytes.size()) * fraction));
        writeBytes(path(name), bytes);
        return path(name);
    }

    static void expectQuietReadFailed(const std::filesystem::path& file) {
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        const bool failed = throwsReadFailed([&] { (void)decodeSource(file, rawExtensions(), false); });
        const std::string err = ::testing::internal::GetCapturedStderr();
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(failed) << file;
        EXPECT_EQ(err, "") << file;
        EXPECT_EQ(out, "") << file;
    }

    DecoderScratch scratch_;
};

TEST_F(HostileInputTest, TruncatedFilesFail) {
    for (const double fraction : {0.6, 0.1}) {
        SCOPED_TRACE(fraction);
        expectQuietReadFailed(truncated("noise.jpg", "cut.jpg", fraction));
        expectQuietReadFailed(truncated("noise.png", "cut.png", fraction));
    }
}

// Stray bytes before the end marker (common in camera files) lose no pixels and are accepted;
// the same file cut short is refused.
TEST_F(HostileInputTest, JPEGWithStrayBytesBeforeItsEndDecodes) {
    auto bytes = readBytes(fixture("noise.jpg"));
    ASSERT_EQ(bytes[bytes.size() - 2], 0xFF);
    // Enough bytes that libjpeg does not take them into its bit buffer with the last codes.
    const std::vector<std::uint8_t> stray(64, 0x37);
    bytes.insert(bytes.end() - 2, stray.begin(), stray.end());
    writeBytes(path("stray.jpg"), bytes);
    ::testing::internal::CaptureStderr();
    const DecodedImage decoded = decodeStandardImage(path("stray.jpg"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(decoded.image.width(), 64u);
}

TEST_F(HostileInputTest, JPEGClaimingAHugeSizeFailsBeforeAllocating) {
    auto bytes = readBytes(fixture("noise.jpg"));
    // Find the frame header (SOF0..SOF2) and claim 65535 x 65535.
    bool patched = false;
    for (std::size_t i = 2; i + 9 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC1 || bytes[i + 1] == 0xC2)) {
            bytes[i + 5] = 0xFF;
            bytes[i + 6] = 0xFF;
            bytes[i + 7] = 0xFF;
            bytes[i + 8] = 0xFF;
            patched = true;
            break;
        }
    }
    ASSERT_TRUE(patched);
    writeBytes(path("huge.jpg"), bytes);
    expectQuietReadFailed(path("huge.jpg"));
}

TEST_F(HostileInputTest, PNGClaimingAHugeSizeFailsBeforeAllocating) {
    auto bytes = readBytes(fixture("noise.png"));
    putBigEndian32(bytes, 16, 100000);
    putBigEndian32(bytes, 20, 100000);
    const auto crc = static_cast<std::uint32_t>(crc32(0, bytes.data() + 12, 17));
    putBigEndian32(bytes, 29, crc);
    writeBytes(path("huge.png"), bytes);
    expectQuietReadFailed(path("huge.png"));
}

TEST_F(HostileInputTest, NonRegularFilesFailWithoutBlocking) {
    const auto start = std::chrono::steady_clock::now();
    for (const char* name : {"fifo.jpg", "fifo.png", "fifo.tif", "fifo.webp", "fifo.dng", "fifo.raw"}) {
        ASSERT_EQ(::mkfifo(path(name).c_str(), 0600), 0);
        expectQuietReadFailed(path(name));
    }
    std::filesystem::create_directory(path("folder.jpg"));
    expectQuietReadFailed(path("folder.jpg"));
    expectQuietReadFailed(path("missing.jpg"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(HostileInputTest, UnreadableContentFails) {
    writeBytes(path("empty.jpg"), {});
    expectQuietReadFailed(path("empty.jpg"));
    writeBytes(path("text.png"), {'h', 'e', 'l', 'l', 'o'});
    expectQuietReadFailed(path("text.png"));
    mustRun("convert -size 4x4 xc:red " + path("image.bmp").string());
    expectQuietReadFailed(path("image.bmp"));
    // Only a signature.
    writeBytes(path("sig.jpg"), {0xFF, 0xD8, 0xFF});
    expectQuietReadFailed(path("sig.jpg"));
}

// Damaged bytes anywhere in a file of each format: the decoder either reads something or fails
// with readFailed, without crashing, hanging or printing (run this under the sanitizers).
TEST_F(HostileInputTest, DamagedFilesNeverCrash) {
    std::uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (const char* name : {"noise.jpg", "noise.png", "noise.tif", "noise.gif", "noise.webp", "noise.avif",
                             "noise.jxl", "noise.heic"}) {
        SCOPED_TRACE(name);
        const auto original = readBytes(fixture(name));
        ASSERT_GT(original.size(), 64u);
        for (int round = 0; round < 12; ++round) {
            auto bytes = original;
            const int damage = 1 + static_cast<int>(next() % 8);
            for (int i = 0; i < damage; ++i) {
                // Keep the signature so that the file reaches its own decoder.
                const std::size_t at = 12 + next() % (bytes.size() - 12);
                bytes[at] = static_cast<std::uint8_t>(next());
            }
            const auto damaged = path(std::string("damaged-") + name);
            writeBytes(damaged, bytes);
            ::testing::internal::CaptureStderr();
            try {
                (void)decodeStandardImage(damaged);
            } catch (const ConversionError& error) {
                EXPECT_EQ(error.kind(), ConversionError::Kind::readFailed);
            }
            const std::string printed = ::testing::internal::GetCapturedStderr();
            // Debian's libjxl 0.7 prints its failure trace on damaged data, and libde265 (under
            // libheif) prints some stream errors ("SPS error: ..."); neither offers a switch to turn
            // that off. The HEIC fixture's bytes vary with the encoder's threads, so which damage
            // reaches libde265's messages varies too. Every other library stays silent.
            if (std::string(name) != "noise.jxl" && std::string(name) != "noise.heic") {
                EXPECT_EQ(printed, "") << round;
            }
        }
    }
}

}  // namespace
}  // namespace ketro
