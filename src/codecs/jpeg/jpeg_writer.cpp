#include "codecs/jpeg/jpeg_writer.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <span>

#include "codecs/core/codec_error.h"
#include "codecs/core/color_space.h"
#include "codecs/core/conversion_error.h"
#include "codecs/core/written_file.h"
#include "codecs/encoding/output_rendering.h"
#include "codecs/jpeg/libjpeg.h"
#include "model/quality.h"

namespace ketro {

namespace {

/// libjpeg's destination over one growing C-heap buffer. Unlike `jpeg_mem_dest`, whose caller
/// keeps a pointer to the first buffer while the library frees it on growth, `buffer` is always the
/// one live block: whoever cleans up after a failure frees exactly that.
struct GrowingDestination {
    jpeg_destination_mgr manager;  // first member: libjpeg's pointer to it is a pointer to this
    JPEGOutputAllocator allocator;
    unsigned char* buffer;
    std::size_t capacity;
    std::size_t size;
};

/// The first buffer: room for a well-compressed photograph of this size, so that most files
/// never grow.
constexpr std::size_t kInitialOutputBytes = std::size_t{64} * 1024;

GrowingDestination* destinationOf(j_compress_ptr cinfo) {
    return reinterpret_cast<GrowingDestination*>(cinfo->dest);
}

void initDestination(j_compress_ptr cinfo) {
    GrowingDestination* dest = destinationOf(cinfo);
    void* block = dest->allocator.reallocate(dest->allocator.context, nullptr, kInitialOutputBytes);
    if (block == nullptr) {
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    }
    dest->buffer = static_cast<unsigned char*>(block);
    dest->capacity = kInitialOutputBytes;
    dest->manager.next_output_byte = dest->buffer;
    dest->manager.free_in_buffer = dest->capacity;
}

/// Called when the buffer is full: doubles it. On failure the old buffer stays in `buffer`.
boolean growDestination(j_compress_ptr cinfo) {
    GrowingDestination* dest = destinationOf(cinfo);
    const std::size_t grown = dest->capacity * 2;
    void* block = grown > dest->capacity
                      ? dest->allocator.reallocate(dest->allocator.context, dest->buffer, grown)
                      : nullptr;
    if (block == nullptr) {
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 1);
    }
    dest->buffer = static_cast<unsigned char*>(block);
    dest->manager.next_output_byte = dest->buffer + dest->capacity;
    dest->manager.free_in_buffer = grown - dest->capacity;
    dest->capacity = grown;
    return TRUE;
}

void termDestination(j_compress_ptr cinfo) {
    GrowingDestination* dest = destinationOf(cinfo);
    dest->size = dest->capacity - dest->manager.free_in_buffer;
}

void* reallocateFromHeap(void* /*context*/, void* block, std::size_t size) noexcept {
    return std::realloc(block, size);
}

/// Everything the compression needs, as plain data, so that the function that holds the jump
/// point owns no C++ object.
struct CompressJob {
    const std::uint8_t* pixels = nullptr;
    std::size_t rowBytes = 0;
    JDIMENSION width = 0;
    JDIMENSION height = 0;
    int inChannels = 3;
    bool cmyk = false;
    int quality = 90;
    bool chroma444 = false;
    bool progressive = false;
    int density = 0;
    /// Room for kBatchRows converted rows (CMYK inversion, RGBX packing, rows handed over).
    unsigned char* scratch = nullptr;
    /// When set, RGB rows come from here instead of `pixels`, and what it throws is kept in
    /// `failure` to be rethrown once libjpeg has been left.
    const std::function<const std::uint8_t*(std::uint32_t)>* rowSource = nullptr;
    /// Whether every row `rowSource` gives stays valid until the batch of kBatchRows rows it lies
    /// in is compressed: RGB rows are then handed to libjpeg as they are.
    bool batchRowsStay = false;
    std::exception_ptr failure;
    /// The output; `destination.buffer` is the caller's to free on every path.
    GrowingDestination destination{};
    /// libjpeg's error manager, with its message for the fatal error that ended the compression.
    JpegJumpErrors errors;
};

constexpr JDIMENSION kBatchRows = 16;

/// Fills `rows` with pointers to the next `count` rows in the library's layout; false when the row
/// source threw (kept in `job.failure`).
bool prepareRows(CompressJob& job, JDIMENSION first, JDIMENSION count, JSAMPROW* rows) noexcept {
    if (job.rowSource != nullptr) {
        // Copied: a source's row may go when it is asked for the next one. CMYK is inverted on
        // the way, as for a whole image.
        const std::size_t rowBytes = static_cast<std::size_t>(job.width) * (job.cmyk ? 4 : 3);
        try {
            for (JDIMENSION i = 0; i < count; ++i) {
                const std::uint8_t* source = (*job.rowSource)(first + i);
                if (job.batchRowsStay && !job.cmyk) {
                    rows[i] = const_cast<JSAMPROW>(source);
                    continue;
                }
                // Only a copying source has scratch rows.
                unsigned char* target = job.scratch + rowBytes * i;
                if (job.cmyk) {
                    for (std::size_t s = 0; s < rowBytes; ++s) {
                        target[s] = static_cast<unsigned char>(255 - source[s]);
                    }
                } else {
                    std::memcpy(target, source, rowBytes);
                }
                rows[i] = target;
            }
        } catch (...) {
            job.failure = std::current_exception();
            return false;
        }
        return true;
    }
    const int outChannels = job.cmyk ? 4 : 3;
    for (JDIMENSION i = 0; i < count; ++i) {
        const std::uint8_t* source = job.pixels + job.rowBytes * (first + i);
        if (!job.cmyk && job.inChannels == 3) {
            rows[i] = const_cast<JSAMPROW>(source);
            continue;
        }
        unsigned char* target = job.scratch + static_cast<std::size_t>(i) * job.width * outChannels;
        if (job.cmyk) {
            for (std::size_t s = 0; s < static_cast<std::size_t>(job.width) * 4; ++s) {
                target[s] = static_cast<unsigned char>(255 - source[s]);
            }
        } else {
            for (JDIMENSION x = 0; x < job.width; ++x) {
                target[3 * x] = source[4 * x];
                target[3 * x + 1] = source[4 * x + 1];
                target[3 * x + 2] = source[4 * x + 2];
            }
        }
        rows[i] = target;
    }
    return true;
}

/// Runs libjpeg. The library's fatal errors come back here through longjmp; nothing in this
/// function has a destructor. On every path `job->destination.buffer` is the one live output
/// buffer (or null), which the caller frees.
bool compressJPEG(CompressJob* job) noexcept {
    jpeg_compress_struct cinfo;
    std::memset(&cinfo, 0, sizeof(cinfo));
    cinfo.err = installJumpingErrors(job->errors);
    if (setjmp(job->errors.jump) != 0) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    job->destination.manager.init_destination = &initDestination;
    job->destination.manager.empty_output_buffer = &growDestination;
    job->destination.manager.term_destination = &termDestination;
    cinfo.dest = &job->destination.manager;
    cinfo.image_width = job->width;
    cinfo.image_height = job->height;
    cinfo.input_components = job->cmyk ? 4 : 3;
    cinfo.in_color_space = job->cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, truncatedQuality(job->quality), TRUE);
    cinfo.optimize_coding = TRUE;
    if (!job->cmyk) {
        const int luma = job->chroma444 ? 1 : 2;
        cinfo.comp_info[0].h_samp_factor = luma;
        cinfo.comp_info[0].v_samp_factor = luma;
        cinfo.comp_info[1].h_samp_factor = 1;
        cinfo.comp_info[1].v_samp_factor = 1;
        cinfo.comp_info[2].h_samp_factor = 1;
        cinfo.comp_info[2].v_samp_factor = 1;
        if (job->density > 0) {
            cinfo.density_unit = 1;
            cinfo.X_density = static_cast<UINT16>(std::clamp(job->density, 1, 65535));
            cinfo.Y_density = cinfo.X_density;
        }
    }
    if (job->progressive) {
        jpeg_simple_progression(&cinfo);
    }
    jpeg_start_compress(&cinfo, TRUE);
    JSAMPROW rows[kBatchRows];
    while (cinfo.next_scanline < cinfo.image_height) {
        const JDIMENSION count = std::min(kBatchRows, cinfo.image_height - cinfo.next_scanline);
        if (!prepareRows(*job, cinfo.next_scanline, count, rows)) {
            jpeg_destroy_compress(&cinfo);
            return false;
        }
        jpeg_write_scanlines(&cinfo, rows, count);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

struct MallocFree {
    void operator()(unsigned char* p) const noexcept { std::free(p); }
};

bool isCMYK(const Image& image) {
    return image.channels() == 4 && !image.hasAlpha() && image.colorSpace() != nullptr &&
           image.colorSpace()->model() == ColorModel::cmyk;
}

}  // namespace

std::optional<CodecError> JPEGWriter::encode(const Image& image, const JPEGWriteOptions& options,
                                             std::vector<std::uint8_t>& bytes) {
    return encode(image, options, JPEGOutputAllocator{&reallocateFromHeap, nullptr}, bytes);
}

std::optional<CodecError> JPEGWriter::encode(const Image& image, const JPEGWriteOptions& options,
                                             const JPEGOutputAllocator& allocator,
                                             std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    if (image.empty() || image.width() == 0 || image.height() == 0) {
        return CodecError(std::string(domain), -1, "JPEG: empty image");
    }
    const bool cmyk = isCMYK(image);
    const bool direct = image.sampleType() == SampleType::uint8 && (cmyk || image.channels() >= 3);
    Image converted;
    if (!direct) {
        auto space = image.colorSpace();
        if (space == nullptr || space->model() != ColorModel::rgb) {
            space = ColorSpace::sRGB();
        }
        try {
            converted = renderForOutput(image, space, SampleType::uint8, AlphaOutput::flatten, false);
        } catch (const ConversionError&) {
            return CodecError(std::string(domain), -2, "JPEG: bitmap context failed");
        }
    }
    const Image& pixels = direct ? image : converted;
    CompressJob job;
    job.pixels = pixels.data();
    job.rowBytes = pixels.rowBytes();
    job.width = pixels.width();
    job.height = pixels.height();
    job.inChannels = pixels.channels();
    job.cmyk = cmyk;
    job.quality = options.quality;
    job.chroma444 = options.chroma444;
    job.progressive = options.progressive;
    job.density = options.density;
    job.destination.allocator = allocator;
    std::vector<unsigned char> scratch;
    if (cmyk || job.inChannels != 3) {
        scratch.resize(static_cast<std::size_t>(kBatchRows) * job.width * (cmyk ? 4 : 3));
        job.scratch = scratch.data();
    }
    const bool compressed = compressJPEG(&job);
    const std::unique_ptr<unsigned char, MallocFree> buffer(job.destination.buffer);
    if (!compressed || buffer == nullptr) {
        return libjpegFailure(domain, -3, "JPEG: libjpeg encoding failed", job.errors);
    }
    bytes.assign(buffer.get(), buffer.get() + job.destination.size);
    return std::nullopt;
}

namespace {

/// The row-at-a-time compression of 8-bit RGB (`cmyk` false) or CMYK rows.
std::optional<CodecError> compressRows(std::uint32_t width, std::uint32_t height,
                                       const std::function<const std::uint8_t*(std::uint32_t)>& row,
                                       const JPEGWriteOptions& options, bool cmyk,
                                       std::vector<std::uint8_t>& bytes, bool batchRowsStay = false) {
    constexpr std::string_view domain = JPEGWriter::domain;
    bytes.clear();
    if (width == 0 || height == 0 || !row) {
        return CodecError(std::string(domain), -1, "JPEG: empty image");
    }
    CompressJob job;
    job.width = width;
    job.height = height;
    job.rowSource = &row;
    job.batchRowsStay = batchRowsStay;
    job.cmyk = cmyk;
    job.quality = options.quality;
    job.chroma444 = options.chroma444;
    job.progressive = options.progressive;
    job.density = options.density;
    job.destination.allocator = JPEGOutputAllocator{&reallocateFromHeap, nullptr};
    std::vector<unsigned char> scratch;
    if (cmyk || !batchRowsStay) {
        scratch.resize(static_cast<std::size_t>(kBatchRows) * width * (cmyk ? 4 : 3));
        job.scratch = scratch.data();
    }
    const bool compressed = compressJPEG(&job);
    const std::unique_ptr<unsigned char, MallocFree> buffer(job.destination.buffer);
    if (job.failure) {
        std::rethrow_exception(job.failure);
    }
    if (!compressed || buffer == nullptr) {
        return libjpegFailure(domain, -3, "JPEG: libjpeg encoding failed", job.errors);
    }
    bytes.assign(buffer.get(), buffer.get() + job.destination.size);
    return std::nullopt;
}

}  // namespace

std::optional<CodecError> JPEGWriter::encodeRows(std::uint32_t width, std::uint32_t height,
                                                 const std::function<const std::uint8_t*(std::uint32_t)>& row,
                                                 const JPEGWriteOptions& options,
                                                 std::vector<std::uint8_t>& bytes) {
    return compressRows(width, height, row, options, false, bytes);
}

std::optional<CodecError> JPEGWriter::encodeCMYKRows(
    std::uint32_t width, std::uint32_t height, const std::function<const std::uint8_t*(std::uint32_t)>& row,
    const JPEGWriteOptions& options, std::vector<std::uint8_t>& bytes) {
    return compressRows(width, height, row, options, true, bytes);
}

std::optional<CodecError> JPEGWriter::encodeRows(std::uint32_t width, std::uint32_t height,
                                                 const JPEGRowSource& source, const JPEGWriteOptions& options,
                                                 std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    if (width == 0 || height == 0 || source.next == nullptr) {
        return CodecError(std::string(domain), -1, "JPEG: empty image");
    }
    // The row-at-a-time form asks for rows in order; the source fills a batch of them at once.
    struct SourceGaveUp {};
    std::vector<std::uint8_t*> rows(kBatchRows);
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    const std::function<const std::uint8_t*(std::uint32_t)> row =
        [&](std::uint32_t y) -> const std::uint8_t* {
        if (y < first || y >= first + count) {
            first = y;
            count = std::min<std::uint32_t>(kBatchRows, height - y);
            if (!source.next(source.context, first, count, rows.data())) {
                throw SourceGaveUp{};
            }
        }
        return rows[y - first];
    };
    try {
        // The batches asked for are libjpeg's own (kBatchRows rows from a multiple of kBatchRows),
        // and the source keeps a batch's rows until the next is asked for.
        return compressRows(width, height, row, options, false, bytes, true);
    } catch (const SourceGaveUp&) {
        bytes.clear();
        return CodecError(std::string(domain), -3, "JPEG: the rows could not be read");
    }
}

std::optional<CodecError> JPEGWriter::writeJPEG(const Image& image, const std::filesystem::path& destination,
                                                const JPEGWriteOptions& options) {
    std::vector<std::uint8_t> bytes;
    if (auto error = encode(image, options, bytes)) {
        return error;
    }
    return writeFileOrFailure(destination, bytes, domain, -4, "JPEG: failed to write file");
}

}  // namespace ketro
