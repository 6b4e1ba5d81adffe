/*
 * Classifies a batch by its files' extensions and gives the output formats offered for each class.
 * sourceModeOf reduces paths to distinct lower-case extensions, then sourceModeOfExtensions picks
 * the mode. allowedFormatsBySourceMode maps that mode to a fixed list.
 */
#include "engine/source_mode.h"

#include <array>
#include <set>
#include <string>

#include "model/extension_tables.h"
#include "platform/file_extension.h"

namespace ketro {

SourceMode sourceModeOf(std::span<const std::filesystem::path> locations) {
    // std::set drops repeated extensions, so many files of one type count once.
    std::set<std::string> distinct;
    for (const auto& location : locations) {
        distinct.insert(lowerCaseExtension(location));
    }
    const std::vector<std::string> extensions(distinct.begin(), distinct.end());
    return sourceModeOfExtensions(extensions);
}

SourceMode sourceModeOfExtensions(std::span<const std::string> extensions) {
    // This check must come first, because allIn would be vacuously true for an empty list and
    // report raw.
    if (extensions.empty()) {
        return SourceMode::empty;
    }
    static const std::array<std::pair<SourceMode, ExtensionSet>, 6> plainModes{{
        {SourceMode::jpeg, {"jpg", "jpeg"}},
        {SourceMode::png, {"png"}},
        {SourceMode::tiff, {"tiff", "tif"}},
        {SourceMode::heic, {"heic", "heif"}},
        {SourceMode::webp, {"webp"}},
        {SourceMode::avif, {"avif"}},
    }};
    const auto allIn = [&extensions](const ExtensionSet& set) {
        for (const auto& extension : extensions) {
            if (!set.contains(extension)) {
                return false;
            }
        }
        return true;
    };
    // RAW is tested before the plain modes, and those are tried in array order; the first set
    // containing every extension wins. For example, "jpeg" and "jpg" give jpeg, while "jpg" and
    // "png" give mixed.
    if (allIn(rawExtensions())) {
        return SourceMode::raw;
    }
    for (const auto& [mode, set] : plainModes) {
        if (allIn(set)) {
            return mode;
        }
    }
    return SourceMode::mixed;
}

const std::vector<OutputFormat>& allowedFormatsBySourceMode(SourceMode mode) {
    using F = OutputFormat;
    // The lists differ by mode: PNG sources are offered no PNG output, and WebP and AVIF sources
    // are offered no TIFF.
    static const std::vector<F> all{F::jpeg, F::png, F::tiff8, F::tiff16, F::heic, F::webp, F::avif, F::jxl};
    static const std::vector<F> jpeg{F::jpeg, F::webp, F::avif, F::jxl, F::png, F::heic};
    static const std::vector<F> png{F::jpeg, F::webp, F::avif, F::jxl, F::tiff8, F::tiff16, F::heic};
    static const std::vector<F> tiff{F::jpeg, F::webp, F::avif, F::jxl, F::png, F::heic, F::tiff8, F::tiff16};
    static const std::vector<F> heic{F::jpeg, F::webp, F::avif, F::jxl, F::png, F::tiff8};
    static const std::vector<F> webp{F::jpeg, F::png, F::avif, F::jxl, F::heic};
    static const std::vector<F> avif{F::jpeg, F::png, F::webp, F::jxl, F::heic};
    switch (mode) {
        case SourceMode::jpeg:
            return jpeg;
        case SourceMode::png:
            return png;
        case SourceMode::tiff:
            return tiff;
        case SourceMode::heic:
            return heic;
        case SourceMode::webp:
            return webp;
        case SourceMode::avif:
            return avif;
        case SourceMode::empty:
        case SourceMode::raw:
        case SourceMode::mixed:
            break;
    }
    // Empty, raw and mixed all fall through to the full list of eight formats.
    return all;
}

}  // namespace ketro
