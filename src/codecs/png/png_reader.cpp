#include "codecs/png/png_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "codecs/core/conversion_error.h"
#include "codecs/core/pixel_limits.h"
#include "codecs/decoding/source_color_space.h"

namespace ketro::decoding {

namespace {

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

std::vector<std::uint8_t> embeddedProfile(png_structp png, png_infop info) {
    png_charp name = nullptr;
    int compression = 0;
    png_bytep data = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(png, info, &name, &compression, &data, &length) == 0 || data == nullptr) {
        return {};
    }
    return {data, data + length};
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
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &pngError, &pngWarning);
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
    return runGuarded(png_, info_, step, &job_);
}

void PngReader::run(PngStep step) {
    if (!tryRun(step)) {
        throw ConversionError::readFailed();
    }
}

std::shared_ptr<const ColorSpace> pngColorSpace(png_structp png, png_infop info, int colorChannels) {
    if (png_get_valid(png, info, PNG_INFO_sRGB) != 0) {
        return colorChannels == 1 ? ColorSpace::graySRGB() : ColorSpace::sRGB();
    }
    return sourceColorSpace(embeddedProfile(png, info), colorChannels);
}

}  // namespace ketro::decoding
