/*
 * Builds a random version-4 UUID string: sixteen bytes come from getrandom, or from
 * std::random_device when that call fails, get their version and variant bits set, and are written
 * as 32 lower-case hex digits in groups of 8-4-4-4-12.
 */
#include "platform/unique_name.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <random>

namespace ketro {

namespace {

bool fillFromKernel(std::array<std::uint8_t, 16>& bytes) {
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // A short read is fine: the loop asks again for only the bytes still missing.
        const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            // EINTR retries; any other error returns false so that newUuidString falls back to
            // std::random_device.
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

std::string newUuidString() {
    std::array<std::uint8_t, 16> bytes{};
    if (!fillFromKernel(bytes)) {
        std::random_device device;
        for (auto& byte : bytes) {
            byte = static_cast<std::uint8_t>(device() & 0xFFU);
        }
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0FU) | 0x40U);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3FU) | 0x80U);  // RFC 4122 variant

    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping, 36 characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text.push_back('-');
        }
        text.push_back(kHex[bytes[i] >> 4U]);
        text.push_back(kHex[bytes[i] & 0x0FU]);
    }
    return text;
}

}  // namespace ketro
