#include "codecs/png/png_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>

#include "codecs/core/conversion_error.h"
#include "codecs/core/pixel_limits.h"

namespace ketro::decoding {

namespace {

constexpr std::uint64_t kMegabyte = 1'000'000;

// Each block starts with its size, so that freeing it can count it off; the header keeps the
// block's alignment.
constexpr std::size_t kBlockHeader = alignof(std::max_align_t);

extern "C" png_voidp pngAllocate(png_structp png, png_alloc_size_t size) {
    auto* memory = static_cast<PngMemory*>(png_get_mem_ptr(png));
    if (size > kMaxPNGBlockBytes) {
        if (memory->refusedBytes == 0) {
            memory->refusedBytes = size;
            memory->refusedChunk = png_get_io_chunk_type(png);
        }
        return nullptr;  // libpng fails the step or drops the chunk; either way the file fails
    }
    auto* block = static_cast<unsigned char*>(std::malloc(kBlockHeader + size));
    if (block == nullptr) {
        return nullptr;
    }
    std::memcpy(block, &size, sizeof size);
    memory->held += size;
    memory->peak = std::max(memory->peak, memory->held);
    return block + kBlockHeader;
}

extern "C" void pngFree(png_structp png, png_voidp pointer) {
    if (pointer == nullptr) {
        return;
    }
    auto* block = static_cast<unsigned char*>(pointer) - kBlockHeader;
    png_alloc_size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    static_cast<PngMemory*>(png_get_mem_ptr(png))->held -= size;
    std::free(block);
}

std::string chunkName(std::uint32_t type) {
    std::string name;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto letter = static_cast<char>((type >> static_cast<unsigned>(shift)) & 0xFFU);
        if ((letter < 'A' || letter > 'Z') && (letter < 'a' || letter > 'z')) {
            return {};
        }
        name += letter;
    }
    return name;
}

// What the user reads when libpng asked for a block over the limit.
std::string refusalMessage(const PngMemory& memory) {
    const std::string name = chunkName(memory.refusedChunk);
    const std::uint64_t neededMB = (memory.refusedBytes + kMegabyte - 1) / kMegabyte;
    return "Too large to convert: " + (name.empty() ? std::string("a PNG chunk") : "the PNG chunk " + name) +
           " needs " + std::to_string(neededMB) + " MB of memory, more than the " +
           std::to_string(kMaxPNGBlockBytes / kMegabyte) + " MB one chunk may take.";
}

// The chunks libpng would copy into memory that no reader here uses: text (which may be large,
// or compressed to a thousandth of its size), Exif, suggested palettes and physical scales.
// libpng skips them, reading them a few bytes at a time.
constexpr png_byte kUnreadChunks[] = "tEXt\0zTXt\0iTXt\0eXIf\0sPLT\0sCAL\0pCAL";
constexpr int kUnreadChunkCount = 7;

extern "C" void pngError(png_structp png, png_const_charp /*message*/) {
    png_longjmp(png, 1);
}

// Warnings concern ancillary data (a damaged or non-conforming profile, a bad CRC on an ancillary
// chunk, which libpng then drops); they are never printed.
extern "C" void pngWarning(png_structp /*png*/, png_const_charp /*message*/) {}

extern "C" void pngReadMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    if (job->fileSize - job->position < length) {
        png_error(png, "truncated");
    }
    std::memcpy(out, job->file + job->position, length);
    job->position += length;
}

// Reads as the memory reader does over the file's bytes at opening: a request beyond them fails.
extern "C" void pngReadFile(png_structp png, png_bytep out, png_size_t length) {
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    while (length > 0) {
        if (job->bufferAt == job->bufferFill) {
            const auto want = static_cast<std::size_t>(
                std::min<std::uint64_t>(job->bufferSize, job->fdSize - job->fdPosition));
            if (want == 0) {
                png_error(png, "truncated");
            }
            ssize_t got = 0;
            do {
                got = ::pread(job->fd, job->buffer, want, static_cast<off_t>(job->fdPosition));
            } while (got < 0 && errno == EINTR);
            if (got <= 0) {
                png_error(png, "truncated");
            }
            job->fdPosition += static_cast<std::uint64_t>(got);
            job->bufferAt = 0;
            job->bufferFill = static_cast<std::size_t>(got);
        }
        const std::size_t take = std::min(length, job->bufferFill - job->bufferAt);
        std::memcpy(out, job->buffer + job->bufferAt, take);
        job->bufferAt += take;
        out += take;
        length -= take;
    }
}

void readInfo(png_structp png, png_infop info) {
    png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
    // No limit of libpng's own: the allocator enforces one (see PngReader).
    png_set_chunk_malloc_max(png, 0);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kUnreadChunks, kUnreadChunkCount);
    png_read_info(png, info);
}

// The one function that calls setjmp; it owns no C++ objects, so the longjmp from libpng's error
// handler skips no destructor.
bool runGuarded(png_structp png, png_infop info, PngStep step, PngJob* job) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    step(png, info, job);
    return true;
}

}  // namespace

void readPNGInfoFromMemory(png_structp png, png_infop info, PngJob* job) {
    png_set_read_fn(png, job, &pngReadMemory);
    readInfo(png, info);
}

void readPNGInfoFromFile(png_structp png, png_infop info, PngJob* job) {
    png_set_read_fn(png, job, &pngReadFile);
    readInfo(png, info);
}

PngReader::PngReader() {
    png_ = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, &pngError, &pngWarning, &memory_,
                                    &pngAllocate, &pngFree);
    if (png_ == nullptr) {
        throw ConversionError::readFailed();
    }
    info_ = png_create_info_struct(png_);
    if (info_ == nullptr) {
        png_destroy_read_struct(&png_, nullptr, nullptr);
        throw ConversionError::readFailed();
    }
}

PngReader::~PngReader() {
    png_destroy_read_struct(&png_, &info_, nullptr);
}

bool PngReader::tryRun(PngStep step) noexcept {
    return runGuarded(png_, info_, step, &job_) && memory_.refusedBytes == 0;
}

void PngReader::run(PngStep step) {
    if (!tryRun(step)) {
        if (memory_.refusedBytes != 0) {
            throw ConversionError::writeFailed(refusalMessage(memory_));
        }
        throw ConversionError::readFailed();
    }
}

}  // namespace ketro::decoding
