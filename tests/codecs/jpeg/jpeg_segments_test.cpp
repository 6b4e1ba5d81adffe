/*
 * Checks the JPEG segment helpers against hand-built byte strings. setJFIFDensity and
 * patchJPEGDensity rewrite the density fields of a JFIF APP0 header in place. embedJPEGICCProfile
 * returns a copy with the profile cut into APP2 ICC_PROFILE segments placed right after the start
 * marker. Inputs are made by joining constant segments, so each test knows the exact offsets it
 * expects to change. Malformed, truncated and random inputs are fed to both helpers to check that
 * they leave the bytes alone or stay within bounds.
 */
#include "codecs/jpeg/jpeg_segments.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

namespace ketro {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Joins the parts in order into one buffer; the tests build whole files from the segment constants
// with it.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

const Bytes kSOI{0xFF, 0xD8};
// APP0 JFIF 1.01, aspect-ratio units 0, density 1:1, no thumbnail.
const Bytes kJFIF{0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
// Exif APP1 whose length of 8 covers the two length bytes and the six identifier bytes, with no
// payload.
const Bytes kExif{0xFF, 0xE1, 0x00, 0x08, 'E', 'x', 'i', 'f', 0, 0};
// An APP0 of the same size as kJFIF that carries the JFXX identifier instead.
const Bytes kJFXX{0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'X', 'X', 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0};
// A minimal tail: a quantisation-table marker (DB) with a two-byte body, a start-of-scan (DA) with
// an empty header, two scan bytes and the end marker.
const Bytes kImage{0xFF, 0xDB, 0x00, 0x04, 0x01, 0x02, 0xFF, 0xDA, 0x00, 0x02, 0x12, 0x34, 0xFF, 0xD9};

// Builds one APP2 ICC segment. The length field counts itself (2), the 12-byte identifier with its
// terminating zero, the sequence and count bytes (2) and the chunk, so length = chunk + 16. A
// 65519-byte chunk gives 0xFFFF, the largest value the field holds.
Bytes iccSegment(std::uint8_t sequence, std::uint8_t count, const Bytes& chunk) {
    const std::size_t length = chunk.size() + 16;
    Bytes out{0xFF, 0xE2, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length & 0xFF)};
    // The explicit size of 12 keeps the trailing zero, which a plain string_view of the literal
    // would drop.
    for (const char c : std::string_view("ICC_PROFILE\0", 12)) {
        out.push_back(static_cast<std::uint8_t>(c));
    }
    out.push_back(sequence);
    out.push_back(count);
    out.insert(out.end(), chunk.begin(), chunk.end());
    return out;
}

struct DensityCase {
    int density;
    std::uint8_t high;
    std::uint8_t low;
};

// Each case gives the requested density and the expected big-endian bytes. 300 = 0x012C and 72 =
// 0x0048; 0 and -5 are raised to 1; 70000 is capped at 0xFFFF. The units byte becomes 1 in every
// case.
TEST(SetJFIFDensity, WritesUnitsAndClampedDensities) {
    for (const auto& [density, high, low] :
         {DensityCase{300, 0x01, 0x2C}, DensityCase{0, 0x00, 0x01}, DensityCase{-5, 0x00, 0x01},
          DensityCase{70000, 0xFF, 0xFF}, DensityCase{72, 0x00, 0x48}}) {
        Bytes jpeg = concat({kSOI, kJFIF, kImage});
        ASSERT_TRUE(setJFIFDensity(jpeg, density));
        const Bytes expected{1, high, low, high, low};
        // Offset 2 skips SOI. Inside the segment, 11 is the units byte and 12..15 hold X then Y
        // density, so these five bytes cover all of them.
        EXPECT_EQ(Bytes(jpeg.begin() + 2 + 11, jpeg.begin() + 2 + 16), expected) << density;
        // Nothing else changes.
        Bytes original = concat({kSOI, kJFIF, kImage});
        std::copy(expected.begin(), expected.end(), original.begin() + 2 + 11);
        EXPECT_EQ(jpeg, original);
    }
}

// With Exif first, the JFIF header sits at 2 + 10 = 12, so the walk must step over Exif using its
// length field.
TEST(SetJFIFDensity, SkipsEarlierSegmentsByTheirLength) {
    Bytes jpeg = concat({kSOI, kExif, kJFIF, kImage});
    ASSERT_TRUE(setJFIFDensity(jpeg, 300));
    const std::size_t at = kSOI.size() + kExif.size();
    EXPECT_EQ(jpeg[at + 11], 1);
    EXPECT_EQ(jpeg[at + 12], 0x01);
    EXPECT_EQ(jpeg[at + 15], 0x2C);
}

TEST(SetJFIFDensity, LeavesEverythingElseUntouched) {
    // Seventeen bytes stop one byte short of the last Y density byte at offset 17.
    Bytes seventeen = concat({kSOI, kJFIF});
    seventeen.resize(17);
    Bytes notJPEG = concat({kSOI, kJFIF});
    // A second byte of D9 instead of D8 is not a start-of-image marker.
    notJPEG[1] = 0xD9;
    // A JFXX APP0 comes ahead of the JFIF one; the test expects no patch at all.
    const Bytes jfxxFirst = concat({kSOI, kJFXX, kJFIF});
    Bytes zeroLength = concat({kSOI, kExif, kJFIF});
    // An Exif length of 1 is below the two bytes the length field itself takes, so the walk cannot
    // advance by it.
    zeroLength[4] = 0;
    zeroLength[5] = 1;
    // The JFIF header starts at 12 and the file ends before its last density byte (offset 15).
    const Bytes truncatedJFIF = concat({kSOI, kExif, Bytes(kJFIF.begin(), kJFIF.begin() + 14)});
    // An APP1 claiming 0xFFF0 bytes with only 20 present.
    const Bytes lengthPastEnd = concat({kSOI, Bytes{0xFF, 0xE1, 0xFF, 0xF0}, Bytes(20, 0)});
    for (Bytes jpeg : {seventeen, notJPEG, jfxxFirst, zeroLength, truncatedJFIF, lengthPastEnd}) {
        // Every rejection must leave the buffer byte for byte as it was.
        const Bytes before = jpeg;
        EXPECT_FALSE(setJFIFDensity(jpeg, 300));
        EXPECT_EQ(jpeg, before);
    }
}

// Works on a real file in a folder named after the process id, so runs in separate processes do
// not share files.
TEST(PatchJPEGDensity, RewritesTheFileOnlyWhenItHasAJFIFHeader) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("ketro-density-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto write = [&](const std::string& name, const Bytes& bytes) {
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return folder / name;
    };
    const auto read = [](const std::filesystem::path& path) {
        std::ifstream file(path, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    };
    const auto jfif = write("a.jpg", concat({kSOI, kJFIF, kImage}));
    patchJPEGDensity(jfif, 300);
    // 2 + 12 and 2 + 13 are the X density bytes; 300 gives 0x01 0x2C.
    EXPECT_EQ(read(jfif)[2 + 12], 0x01);
    EXPECT_EQ(read(jfif)[2 + 13], 0x2C);

    const Bytes jfxx = concat({kSOI, kJFXX, kImage});
    const auto other = write("b.jpg", jfxx);
    patchJPEGDensity(other, 300);
    // A file without a JFIF header is not rewritten.
    EXPECT_EQ(read(other), jfxx);
    // Patching a missing path must not create it.
    patchJPEGDensity(folder / "missing.jpg", 300);
    EXPECT_FALSE(std::filesystem::exists(folder / "missing.jpg"));
    std::filesystem::remove_all(folder);
}

TEST(EmbedJPEGICCProfile, CutsTheProfileIntoChunksBehindTheStartMarker) {
    const Bytes jpeg = concat({kSOI, kJFIF, kImage});

    // 65519 bytes is the most one segment holds, so its length field reads FF FF at offsets 4 and
    // 5 and the profile is not split.
    Bytes one(65519, 0xAB);
    const Bytes single = embedJPEGICCProfile(jpeg, one);
    EXPECT_EQ(single, concat({kSOI, iccSegment(1, 1, one), kJFIF, kImage}));
    EXPECT_EQ(single[4], 0xFF);
    EXPECT_EQ(single[5], 0xFF);

    // One byte more spills into a second segment; the distinct last byte marks where the split
    // falls.
    Bytes two(65520, 0xCD);
    two.back() = 0xEF;
    const Bytes split = embedJPEGICCProfile(jpeg, two);
    const Bytes first(two.begin(), two.begin() + 65519);
    EXPECT_EQ(split, concat({kSOI, iccSegment(1, 2, first), iccSegment(2, 2, Bytes{0xEF}), kJFIF, kImage}));
    // The second segment starts after SOI (2), the first marker (2) and the 65535 bytes its length
    // counts. Its length is 1 + 16 = 0x0011, and its bytes 16 and 17 hold sequence 2 of count 2.
    const std::size_t second = 2 + 65535 + 2;
    EXPECT_EQ(split[second + 2], 0x00);
    EXPECT_EQ(split[second + 3], 0x11);
    EXPECT_EQ(split[second + 16], 2);
    EXPECT_EQ(split[second + 17], 2);
}

// Old ICC segments are dropped wherever they are, the new profile goes right after SOI, and a
// non-ICC APP2 keeps its place.
TEST(EmbedJPEGICCProfile, ReplacesOldProfileSegmentsAndKeepsOtherAPP2) {
    Bytes otherAPP2{0xFF, 0xE2, 0x00, 0x08, 'M', 'P', 'F', 0, 1, 2};
    const Bytes jpeg = concat({kSOI, kJFIF, iccSegment(1, 2, Bytes(10, 1)), otherAPP2,
                               iccSegment(2, 2, Bytes(5, 2)), kExif, kImage});
    const Bytes profile{9, 8, 7};
    EXPECT_EQ(embedJPEGICCProfile(jpeg, profile),
              concat({kSOI, iccSegment(1, 1, profile), kJFIF, otherAPP2, kExif, kImage}));
}

TEST(EmbedJPEGICCProfile, HandlesTheEdges) {
    const Bytes profile{1, 2, 3};
    // A bare SOI still gets the profile appended.
    EXPECT_EQ(embedJPEGICCProfile(kSOI, profile), concat({kSOI, iccSegment(1, 1, profile)}));

    const Bytes jpeg = concat({kSOI, iccSegment(1, 1, Bytes(4, 4)), kImage});
    EXPECT_EQ(embedJPEGICCProfile(jpeg, {}), jpeg) << "empty profile: unchanged, old profile kept";
    // One byte over the limit leaves the file untouched, old profile included.
    const Bytes tooLarge(kMaxJPEGICCProfileSize + 1, 0);
    EXPECT_EQ(embedJPEGICCProfile(jpeg, tooLarge), jpeg);
    const Bytes largest(kMaxJPEGICCProfileSize, 0);
    const Bytes embedded = embedJPEGICCProfile(kSOI, largest);
    // The expected size implies 255 segments, each adding a 2-byte marker and 16 header bytes; the
    // first carries sequence 1 and count 255.
    EXPECT_EQ(embedded.size(), 2 + 255 * 18 + kMaxJPEGICCProfileSize);
    EXPECT_EQ(embedded[2 + 16], 1);
    EXPECT_EQ(embedded[2 + 17], 255);

    const Bytes png{0x89, 'P', 'N', 'G'};
    // Non-JPEG input, including a lone FF, comes back unchanged.
    EXPECT_EQ(embedJPEGICCProfile(png, profile), png);
    EXPECT_EQ(embedJPEGICCProfile(Bytes{0xFF}, profile), Bytes{0xFF});

    // A segment whose length runs past the end is carried as it is.
    const Bytes cut = concat({kSOI, Bytes{0xFF, 0xE1, 0x40, 0x00, 1, 2, 3}});
    EXPECT_EQ(embedJPEGICCProfile(cut, profile),
              concat({kSOI, iccSegment(1, 1, profile), Bytes(cut.begin() + 2, cut.end())}));
    // An ICC identifier cut short is not a profile segment.
    const Bytes shortICC = concat({kSOI, Bytes{0xFF, 0xE2, 0x00, 0x05, 'I', 'C', 'C'}});
    EXPECT_EQ(embedJPEGICCProfile(shortICC, profile),
              concat({kSOI, iccSegment(1, 1, profile), Bytes(shortICC.begin() + 2, shortICC.end())}));
}

TEST(JPEGSegments, HostileInputNeverReadsPastTheEnd) {
    // Run under the sanitizer preset: every prefix of a real layout and random bytes behind FF D8.
    const Bytes jpeg = concat({kSOI, kExif, iccSegment(1, 1, Bytes(20, 3)), kJFIF, kImage});
    const Bytes profile{1, 2, 3};
    // Every prefix of a real file, from empty to complete, goes through both helpers. The size
    // bound allows one 18-byte segment header plus the 3-byte profile, with 2 bytes to spare.
    for (std::size_t n = 0; n <= jpeg.size(); ++n) {
        Bytes prefix(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(n));
        const Bytes out = embedJPEGICCProfile(prefix, profile);
        EXPECT_LE(out.size(), prefix.size() + 2 + 18 + profile.size());
        (void)setJFIFDensity(prefix, 300);
    }
    // A fixed seed keeps the random inputs the same from run to run.
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(0, 64);
    for (int round = 0; round < 2000; ++round) {
        Bytes data = kSOI;
        const int n = length(random);
        for (int k = 0; k < n; ++k) {
            // Bias towards markers so that the walk goes deep.
            data.push_back(static_cast<std::uint8_t>(k % 4 == 0 ? 0xFF : byte(random)));
        }
        const Bytes out = embedJPEGICCProfile(data, profile);
        // Every input starts with SOI, so every output must still start with it.
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 2), kSOI);
        (void)setJFIFDensity(data, 300);
    }
}

}  // namespace
}  // namespace ketro
