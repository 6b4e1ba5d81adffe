/*
 * Builds ColorSpace values in two ways. The first reads ICC bytes a caller supplies, which
 * LittleCMS opens only to learn the colour model and English description. The second takes a white
 * point, primaries and transfer curve, which LittleCMS turns into a matrix-shaper or grey profile.
 * Generated profiles go through saveNamed, which tags them, writes them to memory and overwrites
 * the header's creation date with a fixed stamp, so equal inputs give equal bytes. The named
 * spaces are built on first call into function-local statics and shared from then on.
 */
#include "codecs/core/color_space.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <utility>

#include "codecs/core/little_cms.h"

namespace ketro {

namespace {

using ToneCurve = CHandle<cmsToneCurve, cmsFreeToneCurve>;
using Mlu = CHandle<cmsMLU, cmsMLUfree>;

// Any other data colour space, such as Lab, XYZ or multi-ink, maps to other, which transformImage
// counts as zero colour channels and refuses as a destination.
ColorModel modelOf(cmsHPROFILE profile) {
    switch (cmsGetColorSpace(profile)) {
        case cmsSigRgbData:
            return ColorModel::rgb;
        case cmsSigCmykData:
            return ColorModel::cmyk;
        case cmsSigGrayData:
            return ColorModel::gray;
        default:
            return ColorModel::other;
    }
}

std::string descriptionOf(cmsHPROFILE profile) {
    // Asks twice: first with no buffer to get the size, which includes the terminating zero, then
    // for the text. A size of 0 or 1 means there is no text; a description "sRGB" reports 5 and
    // ends up 4 characters long.
    const cmsUInt32Number size = cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", nullptr, 0);
    if (size <= 1) {
        return {};
    }
    std::string text(size, '\0');
    cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text.data(), size);
    text.resize(size - 1);  // drop the terminating zero
    return text;
}

// The transfer curves, as ICC parametric curves (device value -> linear light).
ToneCurve srgbCurve() {
    // Type 4: Y = ((X + 0.055) / 1.055)^2.4 for X >= 0.04045, else X / 12.92.
    const cmsFloat64Number params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    return ToneCurve(cmsBuildParametricToneCurve(nullptr, 4, params));
}

ToneCurve gammaCurve(double gamma) {
    return ToneCurve(cmsBuildGamma(nullptr, gamma));
}

ToneCurve curveFor(const TransferCurve& curve) {
    // The exponent is ignored when sRGB is set, so sRGBCurve()'s exponent of 1.0 never reaches
    // cmsBuildGamma.
    return curve.sRGB ? srgbCurve() : gammaCurve(curve.exponent);
}

ToneCurve rommCurve() {
    // ROMM RGB: linear segment of slope 1/16 below 1/32 (1/512 in linear light), gamma 1.8 above.
    const cmsFloat64Number params[5] = {1.8, 1.0, 0.0, 1.0 / 16.0, 1.0 / 32.0};
    // The two segments meet: at X = 1/32 the power part gives (1/32)^1.8 = 2^-9 = 1/512, the same
    // as X / 16, so the curve has no jump.
    return ToneCurve(cmsBuildParametricToneCurve(nullptr, 4, params));
}

bool setText(cmsHPROFILE profile, cmsTagSignature tag, const char* text) {
    const Mlu mlu(cmsMLUalloc(nullptr, 1));
    // True only if allocation, setting the English text and writing the tag all succeed; the Mlu
    // handle frees the list on every path, the early false included.
    return mlu && cmsMLUsetASCII(mlu.get(), "en", "US", text) && cmsWriteTag(profile, tag, mlu.get());
}

// The creation date of every generated profile: 2025-01-01 00:00:00, as the ICC header's six
// big-endian 16-bit fields (year, month, day, hours, minutes, seconds) at offset 24. LittleCMS
// stamps the current time there; a fixed date makes every output that embeds a generated profile
// byte-identical across runs and machines, which users rely on to compare, cache and rebuild sets.
constexpr std::size_t kHeaderDateOffset = 24;
constexpr std::array<std::uint8_t, 12> kFixedCreationDate{0x07, 0xE9, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};

// Null on any failure: a null profile, a tag that cannot be written or a save that fails; makeRGB,
// gray and the named accessors pass that null on.
std::shared_ptr<const ColorSpace> saveNamed(CmsProfile profile, const char* name, bool curvesApart = false) {
    if (!profile || !setText(profile.get(), cmsSigProfileDescriptionTag, name) ||
        !setText(profile.get(), cmsSigCopyrightTag, "No copyright, use freely")) {
        return nullptr;
    }
    cmsUInt32Number size = 0;
    // The first call only measures, with no buffer; the second fills the buffer and reports the
    // size it wrote, hence the resize.
    if (!cmsSaveProfileToMem(profile.get(), nullptr, &size) || size == 0) {
        return nullptr;
    }
    std::vector<std::uint8_t> icc(size);
    if (!cmsSaveProfileToMem(profile.get(), icc.data(), &size)) {
        return nullptr;
    }
    icc.resize(size);
    // The stamp covers offsets 24 to 35, so a buffer shorter than 36 bytes is refused rather than
    // overrun.
    if (icc.size() < kHeaderDateOffset + kFixedCreationDate.size()) {
        return nullptr;
    }
    std::copy(kFixedCreationDate.begin(), kFixedCreationDate.end(),
              icc.begin() + static_cast<std::ptrdiff_t>(kHeaderDateOffset));
    return std::make_shared<const ColorSpace>(std::move(icc), modelOf(profile.get()), name, curvesApart);
}

struct RGBDefinition {
    const char* name;
    cmsCIExyY white;
    cmsCIExyYTRIPLE primaries;
};

// One tone curve serves all three channels and stays owned by the caller; null when the curve
// could not be built or LittleCMS refuses the primaries.
std::shared_ptr<const ColorSpace> makeRGB(const RGBDefinition& definition, const ToneCurve& curve) {
    silenceLittleCMS();
    if (!curve) {
        return nullptr;
    }
    std::array<cmsToneCurve*, 3> curves{curve.get(), curve.get(), curve.get()};
    CmsProfile profile(cmsCreateRGBProfile(&definition.white, &definition.primaries, curves.data()));
    return saveNamed(std::move(profile), definition.name);
}

constexpr cmsCIExyY kD65{kSRGBChromaticities.whiteX, kSRGBChromaticities.whiteY, 1.0};
constexpr cmsCIExyY kD50{0.3457, 0.3585, 1.0};
constexpr cmsCIExyY kDCIWhite{0.314, 0.351, 1.0};
constexpr cmsCIExyYTRIPLE kSRGBPrimaries{{kSRGBChromaticities.redX, kSRGBChromaticities.redY, 1.0},
                                         {kSRGBChromaticities.greenX, kSRGBChromaticities.greenY, 1.0},
                                         {kSRGBChromaticities.blueX, kSRGBChromaticities.blueY, 1.0}};
constexpr cmsCIExyYTRIPLE kP3Primaries{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
constexpr cmsCIExyYTRIPLE kAdobePrimaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
constexpr cmsCIExyYTRIPLE kROMMPrimaries{{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}};

}  // namespace

ColorSpace::ColorSpace(std::vector<std::uint8_t> icc, ColorModel model, std::string name, bool curvesApart)
    : icc_(std::move(icc)), model_(model), name_(std::move(name)), curvesApart_(curvesApart) {}

// Empty input returns null without calling LittleCMS. The bytes are stored as given, not re-saved,
// so their creation date is not fixed, and curvesApart stays false for imported profiles.
std::shared_ptr<const ColorSpace> ColorSpace::fromICC(std::vector<std::uint8_t> icc) {
    silenceLittleCMS();
    if (icc.empty()) {
        return nullptr;
    }
    const CmsProfile profile(cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
    if (!profile) {
        return nullptr;
    }
    const ColorModel model = modelOf(profile.get());
    std::string name = descriptionOf(profile.get());
    return std::make_shared<const ColorSpace>(std::move(icc), model, std::move(name));
}

// Each call opens a new handle from the stored bytes, and CmsProfile closes it when dropped, so
// every caller, on any thread, works on a profile of its own.
CmsProfile ColorSpace::openProfile() const {
    silenceLittleCMS();
    return CmsProfile(cmsOpenProfileFromMem(icc_.data(), static_cast<cmsUInt32Number>(icc_.size())));
}

std::shared_ptr<const ColorSpace> ColorSpace::sRGB() {
    // Built on the first call, with thread-safe static initialisation; later calls return the same
    // shared object.
    static const auto space = makeRGB({"sRGB", kD65, kSRGBPrimaries}, srgbCurve());
    return space;
}

std::shared_ptr<const ColorSpace> ColorSpace::displayP3() {
    static const auto space = makeRGB({"Display P3", kD65, kP3Primaries}, srgbCurve());
    return space;
}

std::shared_ptr<const ColorSpace> ColorSpace::adobeRGB() {
    static const auto space = makeRGB({"Adobe RGB (1998)", kD65, kAdobePrimaries}, gammaCurve(563.0 / 256.0));
    return space;
}

std::shared_ptr<const ColorSpace> ColorSpace::dciP3() {
    static const auto space = makeRGB({"DCI-P3", kDCIWhite, kP3Primaries}, gammaCurve(2.6));
    return space;
}

std::shared_ptr<const ColorSpace> ColorSpace::proPhotoRGB() {
    static const auto space = makeRGB({"ProPhoto RGB", kD50, kROMMPrimaries}, rommCurve());
    return space;
}

std::shared_ptr<const ColorSpace> ColorSpace::linearSRGB() {
    // A gamma of 1.0 makes the curve the identity, so device values are linear light.
    static const auto space = makeRGB({"Linear sRGB", kD65, kSRGBPrimaries}, gammaCurve(1.0));
    return space;
}

std::shared_ptr<const ColorSpace> ColorSpace::graySRGB() {
    static const auto space = gray(TransferCurve::sRGBCurve(), "Gray sRGB");
    return space;
}

std::shared_ptr<const ColorSpace> ColorSpace::rgb(const Chromaticities& chromaticities,
                                                  const TransferCurve& curve, const std::string& name) {
    // Each call builds a new profile, unlike the cached named spaces; equal arguments give
    // byte-equal spaces, which sameAs treats as one.
    const RGBDefinition definition{name.c_str(),
                                   {chromaticities.whiteX, chromaticities.whiteY, 1.0},
                                   {{chromaticities.redX, chromaticities.redY, 1.0},
                                    {chromaticities.greenX, chromaticities.greenY, 1.0},
                                    {chromaticities.blueX, chromaticities.blueY, 1.0}}};
    return makeRGB(definition, curveFor(curve));
}

std::shared_ptr<const ColorSpace> ColorSpace::gray(const TransferCurve& curve, const std::string& name) {
    silenceLittleCMS();
    const ToneCurve tones = curveFor(curve);
    if (!tones) {
        return nullptr;
    }
    // The white point is always D65; curvesApart is true exactly when the curve is a power curve.
    return saveNamed(CmsProfile(cmsCreateGrayProfile(&kD65, tones.get())), name.c_str(), !curve.sRGB);
}

}  // namespace ketro
