#include "codecs/raw/libraw_wrapper.h"

#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "codecs/core/color_space.h"
#include "codecs/core/conversion_error.h"
#include "codecs/core/image_memory.h"
#include "codecs/core/pixel_limits.h"
#include "codecs/decoding/regular_file.h"
#include "codecs/raw/libraw.h"
#include "codecs/raw/raw_file_layout.h"
#include "model/number_format.h"

namespace ketro {

namespace {

using ProcessedImage = LibRawProcessedImage;

// What LibRaw's callbacks report; the defaults would print to stderr.
struct LibRawProblems {
    bool dataError = false;
    /// The data error was the end of the file, reached before the picture was read.
    bool endOfFile = false;
    bool memoryError = false;
};

extern "C" void libRawMemoryError(void* data, const char* /*file*/, const char* /*where*/) {
    static_cast<LibRawProblems*>(data)->memoryError = true;
}

// LibRaw passes -1 as the offset when the data ran out at the end of the file, and the position of
// the corrupt data otherwise.
extern "C" void libRawDataError(void* data, const char* /*file*/, const int offset) {
    auto* problems = static_cast<LibRawProblems*>(data);
    problems->dataError = true;
    problems->endOfFile = problems->endOfFile || offset == -1;
}

ConversionError cutShortBefore(std::uint64_t dataEnd, std::uint64_t fileSize) {
    return ConversionError::writeFailed("The file is cut short: its image data runs to byte " +
                                        formatInteger(static_cast<std::int64_t>(dataEnd)) +
                                        ", but the file has only " +
                                        formatInteger(static_cast<std::int64_t>(fileSize)) + " bytes.");
}

ConversionError lacksImageData() {
    return ConversionError::writeFailed("The file lacks the image data of the picture its header describes.");
}

// A LibRaw object with silent callbacks, opened on an already checked regular file. The file is
// reopened through /proc/self/fd, so LibRaw reads exactly the file that was checked; without
// /proc the bytes are handed over from memory.
class OpenedRAW final {
  public:
    explicit OpenedRAW(const std::filesystem::path& path) : file_(decoding::RegularFile::open(path)) {
        handle_.reset(libraw().libraw_init(0));
        if (handle_ == nullptr) {
            throw ConversionError::readFailed();
        }
        libraw().libraw_set_memerror_handler(handle_.get(), &libRawMemoryError, &problems_);
        libraw().libraw_set_dataerror_handler(handle_.get(), &libRawDataError, &problems_);
        limitLibRawMemory(handle_.get());
        const std::string procPath = "/proc/self/fd/" + std::to_string(file_.fd());
        if (::access(procPath.c_str(), R_OK) == 0) {
            opened_ = libraw().libraw_open_file(handle_.get(), procPath.c_str()) == LIBRAW_SUCCESS;
        } else {
            buffer_ = file_.readAll();
            opened_ = !buffer_.empty() && libraw().libraw_open_buffer(handle_.get(), buffer_.data(),
                                                                      buffer_.size()) == LIBRAW_SUCCESS;
        }
    }

    [[nodiscard]] bool opened() const noexcept { return opened_ && !problems_.memoryError; }
    [[nodiscard]] bool failed() const noexcept { return problems_.dataError || problems_.memoryError; }
    libraw_data_t* get() const noexcept { return handle_.get(); }
    [[nodiscard]] const decoding::RegularFile& file() const noexcept { return file_; }

    /// The error of a failed unpack or development: the file's data cut short or damaged as LibRaw
    /// found it, else the generic read failure.
    [[nodiscard]] ConversionError failure() const {
        if (problems_.endOfFile) {
            return ConversionError::writeFailed(
                "The file is cut short: its image data ends before the end of the picture.");
        }
        if (problems_.dataError) {
            return ConversionError::writeFailed(
                "The file's image data is damaged: the picture cannot be decoded.");
        }
        return ConversionError::readFailed();
    }

  private:
    decoding::RegularFile file_;
    std::vector<std::uint8_t> buffer_;
    LibRawProblems problems_;
    LibRawHandle handle_;
    bool opened_ = false;
};

void configureDevelopment(libraw_output_params_t& params) {
    params.output_bps = 16;
    params.use_camera_wb = 1;
    params.use_auto_wb = 0;
    params.output_color = 1;     // sRGB primaries
    params.gamm[0] = 1.0 / 2.4;  // with the linear toe: the sRGB curve
    params.gamm[1] = 12.92;
    params.no_auto_bright = 1;
    params.bright = 1.0f;
    params.highlight = 0;  // clip
    params.user_flip = 0;  // the orientation is reported, not applied
    params.user_qual = 3;  // AHD
}

}  // namespace

bool LibRAWWrapper::readFlip(std::int32_t* flip, const std::filesystem::path& path) const {
    std::int32_t code = 0;
    bool ok = false;
    try {
        OpenedRAW raw(path);
        if (raw.opened()) {
            code = raw.get()->sizes.flip;
            ok = true;
        }
    } catch (const ConversionError&) {
        ok = false;
    } catch (const std::runtime_error&) {
        ok = false;  // LibRaw could not be opened
    }
    if (flip != nullptr) {
        *flip = code;
    }
    return ok;
}

std::optional<DevelopedRAW> LibRAWWrapper::developIfRecognised(const std::filesystem::path& path) const {
    OpenedRAW raw(path);
    if (!raw.opened()) {
        return std::nullopt;
    }
    libraw_data_t* data = raw.get();
    const auto& sizes = data->sizes;
    if (!isAllowedImageSize(sizes.raw_width, sizes.raw_height) ||
        !isAllowedImageSize(sizes.width, sizes.height)) {
        throw ConversionError::readFailed();
    }
    // LibRaw reads whatever lies where the header points, past the end of the file too (as zeros
    // or as the bytes of something else), and reports no error for many layouts: the file's own
    // structure is checked first.
    const std::uint64_t fileSize = raw.file().size();
    const RawFileLayout layout =
        readRawFileLayout(SourceFileReader(raw.file().fd(), fileSize), sizes.raw_width, sizes.raw_height);
    if (layout.imageData == RawImageData::cutShort) {
        throw cutShortBefore(layout.dataEnd, fileSize);
    }
    if (layout.imageData == RawImageData::missing) {
        throw lacksImageData();
    }
    // LibRaw holds the 16-bit mosaic, its four-channel 16-bit working image, the 16-bit RGB result
    // and the copy made of it at once; the mosaic is at least as large as the picture.
    checkImageMemory(sizes.raw_width, sizes.raw_height, 2 + 8 + 6 + 6);
    // Read before developing: with user_flip set, LibRaw overwrites the flip code while processing.
    const int flip = sizes.flip;
    const std::uint32_t activeWidth = sizes.width;
    const std::uint32_t activeHeight = sizes.height;
    configureDevelopment(data->params);
    if (libraw().libraw_unpack(data) != LIBRAW_SUCCESS || raw.failed()) {
        throw raw.failure();
    }
    if (libraw().libraw_dcraw_process(data) != LIBRAW_SUCCESS || raw.failed()) {
        throw raw.failure();
    }
    int error = LIBRAW_SUCCESS;
    ProcessedImage processed(libraw().libraw_dcraw_make_mem_image(data, &error));
    if (processed == nullptr || error != LIBRAW_SUCCESS || processed->type != LIBRAW_IMAGE_BITMAP ||
        processed->bits != 16 || (processed->colors != 3 && processed->colors != 1) ||
        processed->data_size != std::size_t{processed->width} * processed->height * processed->colors * 2) {
        throw ConversionError::readFailed();
    }
    // A DNG's default crop, in pixels of the area LibRaw develops: applied only when LibRaw's frame
    // is that area exactly (no other margins taken off, no stretch to square pixels).
    RawCrop crop{0, 0, processed->width, processed->height};
    if (data->idata.dng_version != 0 && layout.defaultCrop && layout.activeWidth == activeWidth &&
        layout.activeHeight == activeHeight && processed->width == activeWidth &&
        processed->height == activeHeight) {
        crop = *layout.defaultCrop;
    }
    const int channels = processed->colors;
    DevelopedRAW developed;
    developed.image = Image(crop.width, crop.height, channels, SampleType::uint16, AlphaMode::none,
                            channels == 1 ? ColorSpace::graySRGB() : ColorSpace::sRGB(),
                            ImageFill::uninitialised);  // filled by the copy below
    const std::size_t sourceRowBytes = std::size_t{processed->width} * static_cast<std::size_t>(channels) * 2;
    const std::size_t rowBytes = std::size_t{crop.width} * static_cast<std::size_t>(channels) * 2;
    const std::uint8_t* first = processed->data + std::size_t{crop.top} * sourceRowBytes +
                                std::size_t{crop.left} * static_cast<std::size_t>(channels) * 2;
    for (std::uint32_t y = 0; y < crop.height; ++y) {
        std::memcpy(developed.image.row(y), first + std::size_t{y} * sourceRowBytes, rowBytes);
    }
    developed.flip = flip;
    return developed;
}

DevelopedRAW LibRAWWrapper::develop(const std::filesystem::path& path) const {
    auto developed = developIfRecognised(path);
    if (!developed) {
        throw ConversionError::readFailed();
    }
    return std::move(*developed);
}

}  // namespace ketro
