// The JPEG segment walkers: the JFIF density patch in place and the ICC profile embedding. The
// first byte picks where the input splits into the JPEG and the profile.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "codecs/jpeg/jpeg_segments.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    std::vector<std::uint8_t> jpeg(rest.begin(), rest.end());
    const int density = static_cast<int>(data[0]) * 300 - 1000;
    const bool changed = ketro::setJFIFDensity(jpeg, density);
    if (!changed && jpeg != std::vector<std::uint8_t>(rest.begin(), rest.end())) {
        std::abort();  // "changes nothing" when it reports no change
    }
    const std::size_t split = rest.size() * data[0] / 256;
    const auto embedded = ketro::embedJPEGICCProfile(rest.first(split), rest.subspan(split));
    static_cast<void>(embedded);
    return 0;
}
