#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <lcms2.h>

#include "codecs/core/conversion_error.h"
#include "codecs/core/image.h"

namespace ketro::testing {

/// A fresh folder under the temporary folder, removed with its contents at the end.
class DecoderScratch {
  public:
    DecoderScratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ketro-decoders-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    DecoderScratch(const DecoderScratch&) = delete;
    DecoderScratch& operator=(const DecoderScratch&) = delete;
    ~DecoderScratch() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    [[nodiscard]] std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

/// Runs a fixture tool (ImageMagick, exiftool, encoders) quietly; true on exit status 0. Every
/// path handed in lives in a scratch folder without spaces.
inline bool runTool(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

/// Runs a tool and fails the calling test set-up loudly when it does not succeed.
inline void mustRun(const std::string& command) {
    if (!runTool(command)) {
        throw std::runtime_error("fixture command failed: " + command);
    }
}

inline std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

/// Sample `c` of pixel (x, y) widened to 0..65535 whatever the sample type.
inline unsigned sample16(const Image& image, std::uint32_t x, std::uint32_t y, int c) {
    const std::size_t index =
        std::size_t{x} * static_cast<std::size_t>(image.channels()) + static_cast<std::size_t>(c);
    if (image.sampleType() == SampleType::uint16) {
        return image.rowAs<std::uint16_t>(y)[index];
    }
    return image.row(y)[index] * 257u;
}

/// Sample `c` of pixel (x, y) reduced to 0..255.
inline unsigned sample8(const Image& image, std::uint32_t x, std::uint32_t y, int c) {
    return (sample16(image, x, y, c) + 128) / 257;
}

/// True when `fn` throws ConversionError::readFailed.
template <typename Fn>
bool throwsReadFailed(Fn&& fn) {
    try {
        fn();
    } catch (const ConversionError& error) {
        return error.kind() == ConversionError::Kind::readFailed;
    } catch (...) {
        return false;
    }
    return false;
}

/// A CMYK profile with a simple, recognisable mapping (sRGB = (1 - C)(1 - K), (1 - M)(1 - K),
/// (1 - Y)(1 - K)), made with LittleCMS: pure cyan comes out as sRGB (0, 255, 255), quite unlike
/// what a press profile gives.
inline std::vector<std::uint8_t> makeNaiveCMYKProfile() {
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab =
        cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 4, 3);
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 5, 4, 3, nullptr);
    struct Context {
        cmsHTRANSFORM transform;
    } context{toLab};
    cmsStageSampleCLut16bit(
        clut,
        [](const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) -> cmsInt32Number {
            auto* ctx = static_cast<Context*>(cargo);
            const double k = 1.0 - in[3] / 65535.0;
            const double rgb[3] = {(1.0 - in[0] / 65535.0) * k, (1.0 - in[1] / 65535.0) * k,
                                   (1.0 - in[2] / 65535.0) * k};
            cmsCIELab value;
            cmsDoTransform(ctx->transform, rgb, &value, 1);
            cmsFloat2LabEncoded(out, &value);
            return TRUE;
        },
        &context, 0);
    // mAB tags take the layout A curves, CLUT, B curves.
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
    cmsPipelineInsertStage(pipeline, cmsAT_END, clut);
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsWriteTag(profile, cmsSigAToB0Tag, pipeline);
    cmsWriteTag(profile, cmsSigAToB1Tag, pipeline);
    cmsMLU* description = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(description, "en", "US", "Naive CMYK");
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsMLUfree(description);
    cmsPipelineFree(pipeline);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    cmsCloseProfile(profile);
    return bytes;
}

}  // namespace ketro::testing
