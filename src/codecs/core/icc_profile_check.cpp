/*
 * Checks ICC profile bytes and files for use as output profiles, with cheap header tests before
 * any LittleCMS work. validateICCProfile checks the size and signature, builds a ColorSpace from a
 * copy of the bytes, opens its profile, and matches the model against the header's channel count.
 * It then asks convertsFromSRGB to build sRGB-to-profile transforms. convertsToSRGB builds
 * transforms in the other direction, into an XYZ profile. classifyICCFile and
 * isPrinterClassProfile read single header fields only. Every function that calls LittleCMS calls
 * silenceLittleCMS first.
 */
#include "codecs/core/icc_profile_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "codecs/core/color_space.h"
#include "codecs/core/little_cms.h"

namespace ketro {

namespace {

constexpr std::size_t kMinimumProfileSize = 132;  // the 128-byte header plus the tag count

// Returns false rather than reading past the end: the "acsp" test at offset 36 needs at least 40
// bytes of data.
bool bytesEqual(std::span<const std::uint8_t> data, std::size_t offset, std::string_view text) noexcept {
    return data.size() >= offset + text.size() &&
           std::memcmp(data.data() + offset, text.data(), text.size()) == 0;
}

// sRGB into the profile must work with both intents the program offers, so that a profile that
// passes can be used for output.
bool convertsFromSRGB(const ColorSpace& space, OutputProfileSpace model) {
    // Both profiles are opened on each call; if either fails to open, the answer is false.
    const CmsProfile source = ColorSpace::sRGB()->openProfile();
    const CmsProfile destination = space.openProfile();
    if (!source || !destination) {
        return false;
    }
    // The transforms are only built, never run, so whether creation succeeds is the whole test.
    // The source layout carries an alpha sample that the destination layout lacks.
    const cmsUInt32Number outFormat = model == OutputProfileSpace::cmyk ? TYPE_CMYK_8 : TYPE_RGB_8;
    // Perceptual with black point compensation and relative colorimetric without it; either one
    // being null fails the profile.
    const CmsTransform perceptual(cmsCreateTransform(source.get(), TYPE_RGBA_8, destination.get(), outFormat,
                                                     INTENT_PERCEPTUAL, cmsFLAGS_BLACKPOINTCOMPENSATION));
    const CmsTransform relative(cmsCreateTransform(source.get(), TYPE_RGBA_8, destination.get(), outFormat,
                                                   INTENT_RELATIVE_COLORIMETRIC, 0));
    return perceptual && relative;
}

}  // namespace

// Sixteen-bit input layouts with the model's own channel count; no pixel is converted, and only
// the creation of the two transforms is tested.
bool convertsToSRGB(const ColorSpace& space) {
    silenceLittleCMS();
    cmsUInt32Number inFormat = 0;
    switch (space.model()) {
        case ColorModel::gray:
            inFormat = TYPE_GRAY_16;
            break;
        case ColorModel::rgb:
            inFormat = TYPE_RGB_16;
            break;
        case ColorModel::cmyk:
            inFormat = TYPE_CMYK_16;
            break;
        // Lab and any other model are refused before any profile is opened.
        default:
            return false;
    }
    // Into XYZ, the connection space itself: what a conversion from the profile reads of it, without
    // the cost of turning the destination's curves around. Unoptimised: the tags are read and the
    // stages built, but nothing is sampled into a table.
    const CmsProfile source = space.openProfile();
    const CmsProfile xyz(cmsCreateXYZProfile());
    if (!source || !xyz) {
        return false;
    }
    const cmsUInt32Number flags = cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE;
    const CmsTransform perceptual(
        cmsCreateTransform(source.get(), inFormat, xyz.get(), TYPE_XYZ_16, INTENT_PERCEPTUAL, flags));
    const CmsTransform relative(cmsCreateTransform(source.get(), inFormat, xyz.get(), TYPE_XYZ_16,
                                                   INTENT_RELATIVE_COLORIMETRIC, flags));
    // A profile that serves only one of the two intents is refused.
    return perceptual && relative;
}

// The return after the switch covers values outside the enum and reuses the notValidICC text.
std::string_view describe(ICCProfileError error) noexcept {
    switch (error) {
        case ICCProfileError::notValidICC:
            return "Not a valid ICC profile.";
        case ICCProfileError::notCMYKOrRGB:
            return "Not a CMYK or RGB output profile.";
    }
    return "Not a valid ICC profile.";
}

ICCValidation validateICCProfile(std::span<const std::uint8_t> data) {
    silenceLittleCMS();
    // Refuses short or unsigned data before the bytes are copied and parsed.
    if (data.size() < kMinimumProfileSize || !bytesEqual(data, 36, "acsp")) {
        return ICCProfileError::notValidICC;
    }
    // The span is copied into a vector, so the ColorSpace does not depend on the caller's buffer.
    const auto space = ColorSpace::fromICC(std::vector<std::uint8_t>(data.begin(), data.end()));
    if (!space) {
        return ICCProfileError::notValidICC;
    }
    const CmsProfile profile = space->openProfile();
    if (!profile) {
        return ICCProfileError::notValidICC;
    }
    // The ColorSpace's model must agree with the channel count of the header's data colour space:
    // a cmyk model only passes with 4 channels and an rgb model only with 3; everything else is
    // notCMYKOrRGB.
    const cmsUInt32Number components = cmsChannelsOf(cmsGetColorSpace(profile.get()));
    OutputProfileSpace model{};
    if (space->model() == ColorModel::cmyk && components == 4) {
        model = OutputProfileSpace::cmyk;
    } else if (space->model() == ColorModel::rgb && components == 3) {
        model = OutputProfileSpace::rgb;
    } else {
        return ICCProfileError::notCMYKOrRGB;
    }
    // A failure to build a transform counts as an invalid profile, not as a wrong model.
    if (!convertsFromSRGB(*space, model)) {
        return ICCProfileError::notValidICC;
    }
    return ICCValidation(space, model);
}

bool isPrinterClassProfile(std::span<const std::uint8_t> data) noexcept {
    return data.size() >= 16 && bytesEqual(data, 12, "prtr");
}

std::optional<OutputProfileSpace> classifyICCFile(const std::filesystem::path& path) noexcept {
    // Non-blocking open and a regular-file check: a FIFO or device named like a profile must not
    // stall the caller.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    // A missing or unreadable path gives nothing, like a bad header would.
    if (fd < 0) {
        return std::nullopt;
    }
    std::array<char, 20> header{};
    std::size_t got = 0;
    struct stat info {};
    // If fstat fails or the file is not regular, no bytes are read, so got stays 0 and the result
    // is nothing.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        while (got < header.size()) {
            const ssize_t n = ::read(fd, header.data() + got, header.size() - got);
            // Interrupted reads are retried; a zero return (end of file) or another error stops
            // the loop. Short reads keep accumulating until all 20 bytes are in.
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            got += static_cast<std::size_t>(n);
        }
    }
    (void)::close(fd);
    if (got < header.size()) {
        return std::nullopt;
    }
    // Bytes 16 to 19 hold the data colour space. Matching on the prefix "RGB" accepts the padded
    // four-byte field "RGB ", while "GRAY" gives nothing.
    const std::string_view field(header.data() + 16, 4);
    if (field.starts_with("CMYK")) {
        return OutputProfileSpace::cmyk;
    }
    if (field.starts_with("RGB")) {
        return OutputProfileSpace::rgb;
    }
    return std::nullopt;
}

}  // namespace ketro
