#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/avif/avif_coded_size.h"

namespace ketro::decoding {
namespace {

/// Bits packed most significant first, as AV1 headers store them.
class Bits {
  public:
    Bits& put(std::uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (used_ % 8 == 0) {
                bytes_.push_back(0);
            }
            bytes_.back() =
                static_cast<std::uint8_t>(bytes_.back() | (((value >> i) & 1u) << (7 - used_ % 8)));
            ++used_;
        }
        return *this;
    }
    [[nodiscard]] const std::vector<std::uint8_t>& bytes() const { return bytes_; }

  private:
    std::vector<std::uint8_t> bytes_;
    int used_ = 0;
};

/// An OBU of `type` with a size field around `payload`.
std::vector<std::uint8_t> obu(std::uint8_t type, const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> out = {static_cast<std::uint8_t>(type << 3 | 0x02),
                                     static_cast<std::uint8_t>(payload.size())};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

/// The frame size fields: 16 bits each for width - 1 and height - 1.
Bits& frameSize(Bits& bits, std::uint32_t width, std::uint32_t height) {
    return bits.put(15, 4).put(15, 4).put(width - 1, 16).put(height - 1, 16);
}

struct HeaderCase {
    const char* what;
    std::vector<std::uint8_t> obus;
    std::optional<AV1FrameSize> size;
};

// The maximum frame size is found behind every optional part of a sequence header; bytes that end
// early or hold no sequence header before a frame give nothing (the size box is then not checked).
TEST(AV1SequenceHeader, FrameSizeBehindEveryOptionalPart) {
    Bits reduced;
    frameSize(reduced.put(0, 3).put(1, 1).put(1, 1).put(0, 5), 48, 32);

    Bits plain;  // no timing information, one operating point
    frameSize(
        plain.put(0, 3).put(0, 1).put(0, 1).put(0, 1).put(0, 1).put(0, 5).put(0, 12).put(8, 5).put(1, 1),
        6000, 4000);

    Bits timed;  // timing with a picture interval, decoder model, display delay, two operating points
    timed.put(0, 3).put(0, 1).put(0, 1);
    timed.put(1, 1).put(1001, 32).put(60000, 32).put(1, 1).put(0b00101, 5);  // uvlc: two zeros, then 01
    timed.put(1, 1).put(9, 5).put(1, 32).put(4, 5).put(4, 5);                // decoder model, 10-bit delays
    timed.put(1, 1).put(1, 5);                                               // display delay, 2 points
    timed.put(0x101, 12).put(9, 5).put(0, 1).put(1, 1).put(300, 10).put(200, 10).put(1, 1).put(1, 1).put(3,
                                                                                                         4);
    timed.put(0x102, 12).put(4, 5).put(0, 1).put(0, 1);
    frameSize(timed, 1920, 1080);

    std::vector<std::uint8_t> delimited = obu(2, {});
    const std::vector<std::uint8_t> header = obu(1, timed.bytes());
    delimited.insert(delimited.end(), header.begin(), header.end());
    std::vector<std::uint8_t> frameFirst = obu(6, {0, 0, 0});
    frameFirst.insert(frameFirst.end(), header.begin(), header.end());
    std::vector<std::uint8_t> cut = obu(1, plain.bytes());
    cut.resize(cut.size() - 3);
    cut[1] = static_cast<std::uint8_t>(cut.size() - 2);

    const std::vector<HeaderCase> cases = {
        {"reduced still picture header", obu(1, reduced.bytes()), AV1FrameSize{48, 32}},
        {"full header", obu(1, plain.bytes()), AV1FrameSize{6000, 4000}},
        {"timing and decoder model", obu(1, timed.bytes()), AV1FrameSize{1920, 1080}},
        {"after a temporal delimiter", delimited, AV1FrameSize{1920, 1080}},
        {"frame before any header", frameFirst, std::nullopt},
        {"header cut short", cut, std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto size = av1SequenceFrameSize(c.obus);
        ASSERT_EQ(size.has_value(), c.size.has_value());
        if (size) {
            EXPECT_EQ(size->width, c.size->width);
            EXPECT_EQ(size->height, c.size->height);
        }
    }
}

}  // namespace
}  // namespace ketro::decoding
