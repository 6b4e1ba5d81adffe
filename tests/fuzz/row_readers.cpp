// The streaming row readers (PNG, JPEG, TIFF) as a conversion opens them: the content picks the
// reader, the file's properties come from the metadata reader, and the rows are read a band at a
// time. ConversionError is the only accepted failure. Rows past the first 32 MiB of samples are
// not read, so a valid header of a huge picture stays within the fuzzer's time limit.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codecs/core/conversion_error.h"
#include "codecs/decoders/row_reader_choice.h"
#include "codecs/exiv2/read_image_properties.h"
#include "fuzz_decode_limits.h"
#include "fuzz_input_file.h"
#include "model/extension_tables.h"

namespace {

constexpr std::size_t kBandRows = 16;
constexpr std::size_t kMaximumSampleBytes = std::size_t{32} << 20U;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ketro::fuzz::FuzzInputFile input(".img");
    if (!input.write(data, size)) {
        return 0;
    }
    const ketro::fuzz::DecodeLimits limits;
    try {
        const auto properties = ketro::readImageProperties(input.path());
        const auto reader = ketro::openRowReader(input.path(), ketro::rawExtensions(), properties);
        if (!reader) {
            return 0;
        }
        const ketro::RowLayout& layout = reader->layout();
        if (layout.width == 0 || layout.height == 0 || (layout.channels != 1 && layout.channels != 3)) {
            std::abort();  // a reader opens only pictures it can deliver
        }
        const std::size_t rowBytes = layout.rowBytes();
        if (rowBytes * kBandRows > kMaximumSampleBytes) {
            return 0;
        }
        std::vector<std::uint8_t> band(rowBytes * kBandRows);
        std::size_t read = 0;
        for (std::uint32_t row = 0; row < layout.height && read < kMaximumSampleBytes; row += kBandRows) {
            const auto count =
                static_cast<std::uint32_t>(std::min<std::size_t>(kBandRows, layout.height - row));
            reader->readRows(band.data(), rowBytes, count);
            read += band.size();
        }
    } catch (const ketro::ConversionError&) {
    }
    return 0;
}
