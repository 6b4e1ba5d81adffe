/*
 * Builds ICC profiles in memory with LittleCMS for the core tests. saveAndClose turns a profile
 * handle into bytes and releases it; makeTestCMYKProfile builds a minimal printer-class CMYK
 * profile and saves it that way.
 */
#pragma once

#include <lcms2.h>

#include <cstdint>
#include <vector>

namespace ketro::test {

/// Saves a LittleCMS profile handle to ICC bytes and closes it.
inline std::vector<std::uint8_t> saveAndClose(cmsHPROFILE profile) {
    std::vector<std::uint8_t> bytes;
    cmsUInt32Number size = 0;
    // The first save passes a null buffer only to learn the size. A null handle or a failed size
    // query leaves the vector empty, which the tests check with empty().
    if (profile != nullptr && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
        bytes.resize(size);
        cmsSaveProfileToMem(profile, bytes.data(), &size);
    }
    // The handle is closed whether or not saving worked, so callers can pass a freshly created
    // profile straight in.
    if (profile != nullptr) {
        cmsCloseProfile(profile);
    }
    return bytes;
}

/// A tiny CMYK output ('prtr') profile with Lab connection space: ink darkens lightness only,
/// and the reverse tables put all darkness into K.
inline std::vector<std::uint8_t> makeTestCMYKProfile() {
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 2.1);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);

    // Two grid points on each of the four ink axes make 16 corners. The mapping is linear in the
    // ink sum, so interpolating between the corners reproduces it exactly.
    const cmsUInt32Number toLabGrid[4] = {2, 2, 2, 2};
    cmsStage* toLab = cmsStageAllocCLut16bitGranular(nullptr, toLabGrid, 4, 3, nullptr);
    cmsStageSampleCLut16bit(
        toLab,
        [](const cmsUInt16Number in[], cmsUInt16Number out[], void*) -> cmsInt32Number {
            // For example, all four inks at 65535 give ink 1 and L 0, no ink gives L 100, and full
            // K alone gives ink 0.25 and L 75.
            const double ink = (in[0] + in[1] + in[2] + in[3]) / (4.0 * 65535.0);
            cmsCIELab lab{100.0 * (1.0 - ink), 0.0, 0.0};
            cmsFloat2LabEncoded(out, &lab);
            return 1;
        },
        nullptr, 0);
    cmsPipeline* aToB = cmsPipelineAlloc(nullptr, 4, 3);
    cmsPipelineInsertStage(aToB, cmsAT_END, toLab);

    cmsStage* toInk = cmsStageAllocCLut16bit(nullptr, 2, 3, 4, nullptr);
    cmsStageSampleCLut16bit(
        toInk,
        [](const cmsUInt16Number in[], cmsUInt16Number out[], void*) -> cmsInt32Number {
            cmsCIELab lab;
            cmsLabEncoded2Float(&lab, in);
            out[0] = out[1] = out[2] = 0;
            // Lightness alone sets K, with the other inks at zero: L 100 gives 0, L 0 gives 65535,
            // and L 75 gives 16383.75, truncated to 16383.
            out[3] = static_cast<cmsUInt16Number>(65535.0 * (1.0 - lab.L / 100.0));
            return 1;
        },
        nullptr, 0);
    cmsPipeline* bToA = cmsPipelineAlloc(nullptr, 3, 4);
    cmsPipelineInsertStage(bToA, cmsAT_END, toInk);

    // The same pipelines go into both intent 0 and intent 1 tags, so either intent converts the
    // same way.
    for (const cmsTagSignature tag : {cmsSigAToB0Tag, cmsSigAToB1Tag}) {
        cmsWriteTag(profile, tag, aToB);
    }
    for (const cmsTagSignature tag : {cmsSigBToA0Tag, cmsSigBToA1Tag}) {
        cmsWriteTag(profile, tag, bToA);
    }
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipelineFree(aToB);
    cmsPipelineFree(bToA);
    return saveAndClose(profile);
}

}  // namespace ketro::test
