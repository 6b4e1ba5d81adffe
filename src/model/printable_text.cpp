#include "model/printable_text.h"

#include <cstddef>
#include <cstdint>

namespace ketro {

namespace {

void appendEscapedByte(std::string& out, std::uint8_t byte) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out.push_back(kHex[byte >> 4U]);
    out.push_back(kHex[byte & 0x0FU]);
}

bool isContinuation(std::uint8_t byte) {
    return (byte & 0xC0U) == 0x80U;
}

/// The length of the valid UTF-8 sequence at the start of `text` (shortest form, no surrogates,
/// at most U+10FFFF), or 0 when it does not start with one.
std::size_t validSequenceLength(std::string_view text) {
    const auto lead = static_cast<std::uint8_t>(text[0]);
    std::size_t length = 0;
    std::uint8_t low = 0x80;  // allowed range of the second byte
    std::uint8_t high = 0xBF;
    if (lead < 0x80U) {
        return 1;
    }
    if (lead >= 0xC2U && lead <= 0xDFU) {
        length = 2;
    } else if (lead >= 0xE0U && lead <= 0xEFU) {
        length = 3;
        low = lead == 0xE0U ? 0xA0 : 0x80;   // no overlong forms
        high = lead == 0xEDU ? 0x9F : 0xBF;  // no surrogates
    } else if (lead >= 0xF0U && lead <= 0xF4U) {
        length = 4;
        low = lead == 0xF0U ? 0x90 : 0x80;   // no overlong forms
        high = lead == 0xF4U ? 0x8F : 0xBF;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (text.size() < length) {
        return 0;
    }
    const auto second = static_cast<std::uint8_t>(text[1]);
    if (second < low || second > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (!isContinuation(static_cast<std::uint8_t>(text[i]))) {
            return 0;
        }
    }
    return length;
}

}  // namespace

std::string printableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = validSequenceLength(text);
        const auto lead = static_cast<std::uint8_t>(text[0]);
        if (length == 0) {
            appendEscapedByte(out, lead);
            text.remove_prefix(1);
            continue;
        }
        const bool c0 = lead < 0x20U || lead == 0x7FU;
        const bool c1 = length == 2 && lead == 0xC2U && static_cast<std::uint8_t>(text[1]) <= 0x9FU;
        if (c0 || c1) {
            for (std::size_t i = 0; i < length; ++i) {
                appendEscapedByte(out, static_cast<std::uint8_t>(text[i]));
            }
        } else if (lead == '\\') {
            out += "\\\\";
        } else {
            out.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return out;
}

}  // namespace ketro
