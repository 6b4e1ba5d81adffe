#include "codecs/avif/avif_coded_size.h"

#include <string_view>

namespace ketro::decoding {

namespace {

/// Reads big-endian integers and boxes from a byte range; every read past the end fails softly.
class ByteReader {
  public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    [[nodiscard]] bool ok() const noexcept { return ok_; }
    [[nodiscard]] std::size_t left() const noexcept { return bytes_.size() - at_; }
    [[nodiscard]] std::size_t position() const noexcept { return at_; }

    std::uint64_t read(std::size_t bytes) {
        if (bytes > left()) {
            ok_ = false;
            at_ = bytes_.size();
            return 0;
        }
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < bytes; ++i) {
            value = (value << 8U) | bytes_[at_ + i];
        }
        at_ += bytes;
        return value;
    }

    std::span<const std::uint8_t> take(std::size_t bytes) {
        if (bytes > left()) {
            ok_ = false;
            at_ = bytes_.size();
            return {};
        }
        const auto part = bytes_.subspan(at_, bytes);
        at_ += bytes;
        return part;
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

/// The payload of the first box of `type` among the boxes in `bytes`; none when absent or damaged.
std::optional<std::span<const std::uint8_t>> findBox(std::span<const std::uint8_t> bytes,
                                                     std::string_view type) {
    ByteReader reader(bytes);
    while (reader.left() >= 8) {
        std::uint64_t size = reader.read(4);
        const std::span<const std::uint8_t> name = reader.take(4);
        std::size_t header = 8;
        if (size == 1) {
            size = reader.read(8);
            header = 16;
        } else if (size == 0) {
            size = reader.left() + header;
        }
        if (!reader.ok() || size < header || size - header > reader.left()) {
            return std::nullopt;
        }
        const std::span<const std::uint8_t> payload = reader.take(static_cast<std::size_t>(size - header));
        if (std::string_view(reinterpret_cast<const char*>(name.data()), 4) == type) {
            return payload;
        }
    }
    return std::nullopt;
}

/// Bits read most significant first, as AV1 headers store them.
class BitReader {
  public:
    explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    [[nodiscard]] bool ok() const noexcept { return ok_; }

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
                bufferDelayBits = static_cast<int>(bits.read(5)) + 1;
                (void)bits.read(32);  // num_units_in_decoding_tick
                (void)bits.read(5);   // buffer_removal_time_length_minus_1
                (void)bits.read(5);   // frame_presentation_time_length_minus_1
            }
        }
        const bool initialDisplayDelay = bits.read(1) != 0;
        const std::uint32_t operatingPoints = bits.read(5) + 1;
        for (std::uint32_t i = 0; i < operatingPoints && bits.ok(); ++i) {
            (void)bits.read(12);  // operating_point_idc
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
    const int widthBits = static_cast<int>(bits.read(4)) + 1;
    const int heightBits = static_cast<int>(bits.read(4)) + 1;
    const std::uint64_t width = std::uint64_t{bits.read(widthBits)} + 1;
    const std::uint64_t height = std::uint64_t{bits.read(heightBits)} + 1;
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
        const std::uint8_t header = obus[at++];
        const std::uint32_t type = (header >> 3U) & 0x0FU;
        const bool extension = (header & 0x04U) != 0;
        const bool hasSize = (header & 0x02U) != 0;
        if ((header & 0x80U) != 0 || !hasSize) {
            return std::nullopt;  // forbidden bit, or an OBU whose end cannot be found
        }
        if (extension) {
            ++at;
        }
        std::uint64_t size = 0;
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
        if (size > obus.size() - at) {
            return std::nullopt;
        }
        if (type == kSequenceHeader) {
            return parseSequenceHeader(obus.subspan(at, static_cast<std::size_t>(size)));
        }
        if (type == kFrameHeader || type == kFrame) {
            return std::nullopt;
        }
        at += static_cast<std::size_t>(size);
    }
    return std::nullopt;
}

std::optional<AV1FrameSize> avifPrimaryCodedSize(std::span<const std::uint8_t> file) {
    const auto meta = findBox(file, "meta");
    if (!meta || meta->size() < 4) {
        return std::nullopt;
    }
    const std::span<const std::uint8_t> boxes = meta->subspan(4);  // version and flags
    const auto pitm = findBox(boxes, "pitm");
    const auto iloc = findBox(boxes, "iloc");
    if (!pitm || !iloc) {
        return std::nullopt;
    }
    ByteReader primaryReader(*pitm);
    const std::uint64_t pitmVersion = primaryReader.read(4) >> 24U;
    const std::uint64_t primary = primaryReader.read(pitmVersion == 0 ? 2 : 4);
    if (!primaryReader.ok()) {
        return std::nullopt;
    }

    ByteReader reader(*iloc);
    const auto version = static_cast<unsigned>(reader.read(4) >> 24U);
    const std::uint64_t sizes = reader.read(2);
    const auto offsetSize = static_cast<std::size_t>((sizes >> 12U) & 0xFU);
    const auto lengthSize = static_cast<std::size_t>((sizes >> 8U) & 0xFU);
    const auto baseOffsetSize = static_cast<std::size_t>((sizes >> 4U) & 0xFU);
    const auto indexSize = version >= 1 ? static_cast<std::size_t>(sizes & 0xFU) : std::size_t{0};
    if (version > 2) {
        return std::nullopt;
    }
    const std::uint64_t items = reader.read(version < 2 ? 2 : 4);
    for (std::uint64_t i = 0; i < items && reader.ok(); ++i) {
        const std::uint64_t id = reader.read(version < 2 ? 2 : 4);
        std::uint64_t method = 0;
        if (version >= 1) {
            method = reader.read(2) & 0xFU;
        }
        (void)reader.read(2);  // data_reference_index
        const std::uint64_t baseOffset = reader.read(baseOffsetSize);
        const std::uint64_t extents = reader.read(2);
        std::uint64_t firstOffset = 0;
        std::uint64_t firstLength = 0;
        for (std::uint64_t e = 0; e < extents && reader.ok(); ++e) {
            (void)reader.read(indexSize);
            const std::uint64_t offset = reader.read(offsetSize);
            const std::uint64_t length = reader.read(lengthSize);
            if (e == 0) {
                firstOffset = offset;
                firstLength = length;
            }
        }
        if (!reader.ok() || id != primary) {
            continue;
        }
        // Construction method 0 points into the file, 1 into the 'idat' box of the same 'meta'.
        std::span<const std::uint8_t> data = file;
        if (method == 1) {
            const auto idat = findBox(boxes, "idat");
            if (!idat) {
                return std::nullopt;
            }
            data = *idat;
        } else if (method != 0) {
            return std::nullopt;
        }
        if (extents == 0 || baseOffset > data.size() || firstOffset > data.size() - baseOffset) {
            return std::nullopt;
        }
        const std::size_t start = static_cast<std::size_t>(baseOffset + firstOffset);
        const std::size_t available = data.size() - start;
        const std::size_t length =
            firstLength == 0 || firstLength > available ? available : static_cast<std::size_t>(firstLength);
        return av1SequenceFrameSize(data.subspan(start, length));
    }
    return std::nullopt;
}

}  // namespace ketro::decoding
