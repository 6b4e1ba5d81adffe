/*
 * Reads the maximum frame size from the AV1 sequence header in an AVIF primary item's coded data,
 * without decoding any frame. The primary item's bytes are found through the ISOBMFF helpers, and
 * its OBUs are walked up to the sequence header. A bit reader then skips that header's fields up
 * to the frame-width and frame-height fields. Every read is bounded by the span; running past the
 * end sets the reader's failure flag, and the result becomes none.
 */
#include "codecs/avif/avif_coded_size.h"

#include "codecs/decoding/isobmff_items.h"

namespace ketro::decoding {

namespace {

/// Bits read most significant first, as AV1 headers store them.
class BitReader {
  public:
    explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    [[nodiscard]] bool ok() const noexcept { return ok_; }

    // Reads `bits` bits into the low end of the result, most significant first. Past the end it
    // clears ok_ and returns 0, and since at_ no longer moves, every later read fails too. Callers
    // can read freely and check ok() once.
    std::uint32_t read(int bits) {
        std::uint32_t value = 0;
        for (int i = 0; i < bits; ++i) {
            if (at_ / 8 >= bytes_.size()) {
                ok_ = false;
                return 0;
            }
            value = (value << 1U) | ((bytes_[at_ / 8] >> (7 - at_ % 8)) & 1U);
            ++at_;
        }
        return value;
    }

    /// An unsigned integer in the variable-length code of timing information (uvlc).
    void skipVariableLength() {
        // Counts zero bits up to the first one bit, then skips that many value bits. Thirty-two or
        // more zeros marks the data as bad, and a read past the end also ends the loop through
        // ok_.
        int zeros = 0;
        while (read(1) == 0 && ok_) {
            if (++zeros >= 32) {
                ok_ = false;
                return;
            }
        }
        (void)read(zeros);
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

/// The maximum frame size from a sequence header OBU's payload.
std::optional<AV1FrameSize> parseSequenceHeader(std::span<const std::uint8_t> payload) {
    BitReader bits(payload);
    (void)bits.read(3);  // seq_profile
    (void)bits.read(1);  // still_picture
    // With the reduced header, timing and operating-point fields are absent and only one level is
    // coded, so the frame-size fields follow right after it.
    const bool reduced = bits.read(1) != 0;
    if (reduced) {
        (void)bits.read(5);  // seq_level_idx[0]
    } else {
        const bool timingInfo = bits.read(1) != 0;
        bool decoderModelInfo = false;
        int bufferDelayBits = 0;
        if (timingInfo) {
            (void)bits.read(32);  // num_units_in_display_tick
            (void)bits.read(32);  // time_scale
            if (bits.read(1) != 0) {
                bits.skipVariableLength();  // num_ticks_per_picture_minus_1
            }
            decoderModelInfo = bits.read(1) != 0;
            if (decoderModelInfo) {
                // The field holds the delay fields' length minus one: a stored 9 makes each
                // decoder and encoder buffer delay below 10 bits long.
                bufferDelayBits = static_cast<int>(bits.read(5)) + 1;
                (void)bits.read(32);  // num_units_in_decoding_tick
                (void)bits.read(5);   // buffer_removal_time_length_minus_1
                (void)bits.read(5);   // frame_presentation_time_length_minus_1
            }
        }
        const bool initialDisplayDelay = bits.read(1) != 0;
        const std::uint32_t operatingPoints = bits.read(5) + 1;
        // The count is stored minus one, so 0 means one operating point. bits.ok() ends the loop
        // early once the data has run out.
        for (std::uint32_t i = 0; i < operatingPoints && bits.ok(); ++i) {
            (void)bits.read(12);  // operating_point_idc
            // A level index above 7 is followed by a tier bit.
            if (bits.read(5) > 7) {
                (void)bits.read(1);  // seq_tier
            }
            if (decoderModelInfo && bits.read(1) != 0) {
                (void)bits.read(bufferDelayBits);  // decoder_buffer_delay
                (void)bits.read(bufferDelayBits);  // encoder_buffer_delay
                (void)bits.read(1);                // low_delay_mode_flag
            }
            if (initialDisplayDelay && bits.read(1) != 0) {
                (void)bits.read(4);
            }
        }
    }
    // Field widths and values are both stored minus one. With a width-bits field of 11, the width
    // is read in 12 bits, and a stored 1919 gives 1920.
    const int widthBits = static_cast<int>(bits.read(4)) + 1;
    const int heightBits = static_cast<int>(bits.read(4)) + 1;
    const std::uint64_t width = std::uint64_t{bits.read(widthBits)} + 1;
    const std::uint64_t height = std::uint64_t{bits.read(heightBits)} + 1;
    // This one check covers every read above, so a payload that ends early gives none rather than
    // a size built from zeros.
    if (!bits.ok()) {
        return std::nullopt;
    }
    return AV1FrameSize{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

}  // namespace

std::optional<AV1FrameSize> av1SequenceFrameSize(std::span<const std::uint8_t> obus) {
    constexpr std::uint32_t kSequenceHeader = 1;
    constexpr std::uint32_t kFrameHeader = 3;
    constexpr std::uint32_t kFrame = 6;
    std::size_t at = 0;
    while (at < obus.size()) {
        // Each OBU starts with a one-byte header: the type in bits 6 to 3, the extension flag in
        // bit 2 and the has-size flag in bit 1.
        const std::uint8_t header = obus[at++];
        const std::uint32_t type = (header >> 3U) & 0x0FU;
        const bool extension = (header & 0x04U) != 0;
        const bool hasSize = (header & 0x02U) != 0;
        if ((header & 0x80U) != 0 || !hasSize) {
            return std::nullopt;  // forbidden bit, or an OBU whose end cannot be found
        }
        if (extension) {
            // The extension byte is skipped unread. If it lies past the end, the size loop below
            // finds `at` beyond the data and returns none.
            ++at;
        }
        std::uint64_t size = 0;
        // The OBU size is LEB128: seven bits per byte, low group first, with the high bit set
        // while more bytes follow, and at most 8 bytes. For example, 0x8A 0x01 gives 10 + (1 << 7)
        // = 138.
        for (int i = 0;; ++i) {
            if (at >= obus.size() || i == 8) {
                return std::nullopt;
            }
            const std::uint8_t byte = obus[at++];
            size |= std::uint64_t{byte & 0x7FU} << (7 * i);
            if ((byte & 0x80U) == 0) {
                break;
            }
        }
        // Comparing against the remaining length rather than at + size means a huge coded size
        // cannot overflow the sum.
        if (size > obus.size() - at) {
            return std::nullopt;
        }
        if (type == kSequenceHeader) {
            return parseSequenceHeader(obus.subspan(at, static_cast<std::size_t>(size)));
        }
        // Only a sequence header that comes before the first frame header or frame is taken. Other
        // OBU types, such as temporal delimiters, are stepped over.
        if (type == kFrameHeader || type == kFrame) {
            return std::nullopt;
        }
        at += static_cast<std::size_t>(size);
    }
    return std::nullopt;
}

// Gives none when the ISOBMFF helpers cannot locate the primary item; otherwise its data is read
// as a run of OBUs.
std::optional<AV1FrameSize> avifPrimaryCodedSize(std::span<const std::uint8_t> file) {
    const std::optional<PrimaryItem> primary = primaryItem(file);
    if (!primary) {
        return std::nullopt;
    }
    return av1SequenceFrameSize(primary->data);
}

}  // namespace ketro::decoding
