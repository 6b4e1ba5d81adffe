/*
 * Checks the PNG chunk helpers: the CRC and framing, the pHYs chunk built from a dpi, the zlib
 * stream, and rewritePNGChunks, which returns a whole PNG with a new iCCP profile and an optional
 * pHYs placed right after IHDR. pngWith builds a minimal file from makePNGChunk chunks and
 * chunkTypes lists their types back, so the rewriter's output is judged by chunk order, by byte
 * offsets and by exact equality where nothing should change.
 */
#include "codecs/png/png_chunks.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace ketro {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

/// Signature, IHDR, the given chunks, IEND.
Bytes pngWith(const std::vector<Bytes>& chunks) {
    Bytes png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    const Bytes ihdr = {0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0};
    for (const auto& chunk : std::vector<Bytes>{makePNGChunk("IHDR", ihdr)}) {
        png.insert(png.end(), chunk.begin(), chunk.end());
    }
    for (const auto& chunk : chunks) {
        png.insert(png.end(), chunk.begin(), chunk.end());
    }
    const auto iend = makePNGChunk("IEND", {});
    png.insert(png.end(), iend.begin(), iend.end());
    return png;
}

/// The chunk types of a PNG in order.
std::vector<std::string> chunkTypes(const Bytes& png) {
    std::vector<std::string> types;
    // Starts after the 8-byte signature; each chunk adds 12 bytes of length, type and CRC to its
    // data.
    std::size_t p = 8;
    // Only the length and type must fit, so a last chunk whose data is cut short is still listed.
    while (p + 8 <= png.size()) {
        const std::uint32_t length = (std::uint32_t{png[p]} << 24) | (std::uint32_t{png[p + 1]} << 16) |
                                     (std::uint32_t{png[p + 2]} << 8) | png[p + 3];
        types.emplace_back(reinterpret_cast<const char*>(png.data() + p + 4), 4);
        p += 12 + length;
    }
    return types;
}

TEST(PNGChunks, CRCMatchesTheKnownValueOfIEND) {
    EXPECT_EQ(pngCRC32(bytesOf("IEND")), 0xAE426082u);
    EXPECT_EQ(makePNGChunk("IEND", {}), (Bytes{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));
}

TEST(PNGChunks, PhysChunkRoundsPixelsPerMetre) {
    struct Case {
        float dpi;
        std::uint32_t perMetre;
    };
    // Density divided by 0.0254 metres per inch, then rounded: 72 gives 2834.6, so 2835; 96 gives
    // 3779.5, so 3780.
    for (const Case c : {Case{72, 2835}, Case{300, 11811}, Case{96, 3780}}) {
        const Bytes chunk = makePNGPhysChunkData(c.dpi);
        // 4 bytes of length, 4 of type, 9 of data (two 4-byte densities and a unit byte) and 4 of
        // CRC, so the data starts at index 8.
        ASSERT_EQ(chunk.size(), 21u);
        EXPECT_EQ(std::string(chunk.begin() + 4, chunk.begin() + 8), "pHYs");
        const std::uint32_t x = (std::uint32_t{chunk[8]} << 24) | (std::uint32_t{chunk[9]} << 16) |
                                (std::uint32_t{chunk[10]} << 8) | chunk[11];
        const std::uint32_t y = (std::uint32_t{chunk[12]} << 24) | (std::uint32_t{chunk[13]} << 16) |
                                (std::uint32_t{chunk[14]} << 8) | chunk[15];
        EXPECT_EQ(x, c.perMetre) << c.dpi;
        EXPECT_EQ(y, c.perMetre);
        EXPECT_EQ(chunk[16], 1);
    }
}

TEST(PNGChunks, ZlibStreamInflatesToTheInput) {
    Bytes input(5000);
    for (std::size_t i = 0; i < input.size(); ++i) {
        input[i] = static_cast<std::uint8_t>(i * 7 % 251);
    }
    const auto stream = zlibCompress(input);
    ASSERT_TRUE(stream);
    // The stream must start with a two-byte zlib header rather than be raw deflate.
    EXPECT_EQ((*stream)[0], 0x78);
    EXPECT_EQ((*stream)[1], 0x9C);
    Bytes output(input.size());
    uLongf length = static_cast<uLongf>(output.size());
    ASSERT_EQ(uncompress(output.data(), &length, stream->data(), static_cast<uLong>(stream->size())), Z_OK);
    EXPECT_EQ(output, input);
}

TEST(PNGChunks, RewriterPutsProfileAndDensityBehindIHDRAndDropsOldOnes) {
    const Bytes text = makePNGChunk("tEXt", bytesOf("Comment\0x"));
    const Bytes oldICC = makePNGChunk("iCCP", bytesOf("old"));
    const Bytes oldPhys = makePNGChunk("pHYs", Bytes(9, 0));
    const Bytes idat = makePNGChunk("IDAT", Bytes{1, 2, 3});
    // The old iCCP and pHYs sit behind tEXt, so the expected order shows the new ones moved ahead
    // of it and the old ones gone.
    const Bytes png = pngWith({text, oldICC, oldPhys, idat});
    const Bytes profile(3000, 0x42);
    const auto rewritten = rewritePNGChunks(png, profile, 72.0f);
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(chunkTypes(*rewritten),
              (std::vector<std::string>{"IHDR", "iCCP", "pHYs", "tEXt", "IDAT", "IEND"}));
    // The iCCP data: name, separator, method, zlib stream of the profile.
    const std::size_t iccp = 33;
    // iCCP starts at 33: 8 signature bytes plus IHDR's 12 framing and 13 data bytes. Its data
    // starts 8 later, the 11-byte name fills it up to +19, and then come the zero separator and
    // the compression method.
    EXPECT_EQ(std::string(rewritten->begin() + iccp + 8, rewritten->begin() + iccp + 19), "ICC Profile");
    EXPECT_EQ((*rewritten)[iccp + 19], 0);
    EXPECT_EQ((*rewritten)[iccp + 20], 0);
    // Untouched chunks keep their bytes (and CRCs).
    const auto found = std::search(rewritten->begin(), rewritten->end(), text.begin(), text.end());
    EXPECT_NE(found, rewritten->end());
}

TEST(PNGChunks, ProfileWithoutDensityRemovesTheOldDensity) {
    const Bytes png = pngWith({makePNGChunk("pHYs", Bytes(9, 0))});
    const auto rewritten = rewritePNGChunks(png, Bytes(100, 1), std::nullopt);
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(chunkTypes(*rewritten), (std::vector<std::string>{"IHDR", "iCCP", "IEND"}));
}

TEST(PNGChunks, RefusesWhatIsNoPNG) {
    Bytes png = pngWith({});
    // 32 bytes leave IHDR one byte short, because the signature and IHDR together take 33.
    EXPECT_FALSE(rewritePNGChunks(Bytes(png.begin(), png.begin() + 32), {}, 72.0f));
    png[1] = 'X';
    EXPECT_FALSE(rewritePNGChunks(png, {}, 72.0f));
}

TEST(PNGChunks, TruncatedChunkIsCopiedAndStrayBytesAreDropped) {
    Bytes png = pngWith({});
    png.resize(png.size() - 12);  // no IEND
    // Declares 10 data bytes but keeps only 15 bytes: the 8-byte header and 7 data bytes, with no
    // CRC.
    Bytes truncated = makePNGChunk("IDAT", Bytes(10, 9));
    truncated.resize(15);  // runs past the end
    Bytes withTruncated = png;
    withTruncated.insert(withTruncated.end(), truncated.begin(), truncated.end());
    auto rewritten = rewritePNGChunks(withTruncated, {}, std::nullopt);
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(*rewritten, withTruncated);

    Bytes withStray = png;
    // Seven bytes cannot hold a chunk's length and type, and the expected result is the file
    // without them.
    withStray.insert(withStray.end(), {1, 2, 3, 4, 5, 6, 7});
    rewritten = rewritePNGChunks(withStray, {}, std::nullopt);
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(*rewritten, png);
}

}  // namespace
}  // namespace ketro
