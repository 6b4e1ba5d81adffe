/*
 * Generates, parses and prints 128-bit identifiers in the 36-character hyphenated form. Parsing
 * and printing use the same layout. Each byte is two hex digits, high nibble first, and hyphens
 * come before bytes 4, 6, 8 and 10, which puts them at text positions 8, 13, 18 and 23.
 */
#include "model/uuid.h"

#include <random>

#include "model/hash_combine.h"

namespace ketro {

namespace {

constexpr std::size_t kTextLength = 36;

constexpr bool isHyphenPosition(std::size_t index) {
    return index == 8 || index == 13 || index == 18 || index == 23;
}

// Gives -1 for any character that is not a hex digit, and parse fails on it.
int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

Uuid Uuid::random() {
    std::random_device device;
    Bytes bytes{};
    // Fills the sixteen bytes four at a time from 32-bit draws, lowest byte of each draw first.
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const std::uint32_t word = device();
        for (std::size_t j = 0; j < 4; ++j) {
            bytes[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
        }
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != kTextLength) {
        return std::nullopt;
    }
    Bytes bytes{};
    std::size_t byteIndex = 0;
    int high = -1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            continue;
        }
        const int value = hexDigitValue(text[i]);
        if (value < 0) {
            return std::nullopt;
        }
        // high holds the pending first digit of a byte, or -1 when none is pending. The length
        // check and the fixed hyphen positions leave exactly 32 digits, so byteIndex ends at 16
        // and never passes the array.
        if (high < 0) {
            high = value;
        } else {
            bytes[byteIndex++] = static_cast<std::uint8_t>((high << 4) | value);
            high = -1;
        }
    }
    return Uuid(bytes);
}

// Byte 0xAB prints as "AB"; since parse accepts upper case, parse(uuidString()) gives back the
// same bytes.
std::string Uuid::uuidString() const {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(kTextLength);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text.push_back('-');
        }
        text.push_back(kDigits[bytes_[i] >> 4]);
        text.push_back(kDigits[bytes_[i] & 0x0F]);
    }
    return text;
}

}  // namespace ketro

// Mixes the sixteen bytes in order into a seed starting at 0, so equal identifiers hash alike.
std::size_t std::hash<ketro::Uuid>::operator()(const ketro::Uuid& uuid) const noexcept {
    std::size_t seed = 0;
    for (const std::uint8_t byte : uuid.bytes()) {
        ketro::hashCombine(seed, byte);
    }
    return seed;
}
