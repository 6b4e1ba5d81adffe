/*
 * Builds the short status strings for the convert bar from output settings and run counters. Each
 * function returns an empty string when there is nothing to show. The settings summary gathers
 * optional pieces into a list and joins them, while the two timing texts check their inputs before
 * formatting with formatInteger and formatFixed.
 */
#include "engine/convert_bar_texts.h"

#include <string_view>
#include <utility>
#include <vector>

#include "model/number_format.h"

namespace ketro {

std::string settingsSummaryText(const OutputSettings& s, bool cameraLookForRaw) {
    std::vector<std::string> pieces;
    pieces.emplace_back(shortFormatLabel(s.format));
    // "lossless" replaces the quality piece only for formats whose model facts have a lossless
    // switch. The quality piece is also left out while a target size is enabled, where the "≤"
    // size piece appears instead.
    if (outputFormatModelFacts(s.format).hasLosslessSwitch && s.lossless) {
        pieces.emplace_back("lossless");
    } else if (settingsShowQuality(s.format, s.lossless) && !s.targetSizeEnabled) {
        // When truncatedInt64 yields nothing, the quality piece is dropped rather than shown
        // without a number.
        if (const auto quality = truncatedInt64(s.jpegQuality)) {
            std::string piece = "Q";
            piece += formatInteger(*quality);
            pieces.push_back(std::move(piece));
        }
    }
    if (s.format == OutputFormat::jpeg && s.jpegChroma444) {
        pieces.emplace_back("4:4:4");
    }
    pieces.emplace_back(s.colorProfile == OutputColorProfile::original ? std::string_view("Original")
                                                                       : displayName(s.colorProfile));
    // The size piece needs a positive long edge, and the short edge is printed as stored; e.g.
    // 2048 and 1536 give "2048×1536".
    if (s.resizeEnabled && s.resizeLongEdge > 0) {
        pieces.push_back(formatInteger(s.resizeLongEdge) + "\u00D7" + formatInteger(s.resizeShortEdge));
    }
    if (s.targetSizeEnabled) {
        pieces.push_back("\u2264" + formatInteger(s.targetSizeWholeValue()) +
                         (s.targetSizeUnit == TargetSizeUnit::mb ? " MB" : " KB"));
    }
    if (s.dpiEnabled) {
        pieces.push_back(formatInteger(s.dpiValue) + " dpi");
    }
    if (cameraLookForRaw) {
        pieces.emplace_back("camera-look");
    }
    if (s.watermark.isEnabled) {
        pieces.emplace_back("watermark");
    }
    if (!s.metadata.copyright.empty()) {
        pieces.emplace_back("\u00A9");
    }
    std::string text;
    // The separator goes only between pieces, so a single piece has no dot; e.g. "JPEG", "Q85",
    // "Original" give "JPEG · Q85 · Original".
    for (const auto& piece : pieces) {
        if (!text.empty()) {
            text += " \u00B7 ";
        }
        text += piece;
    }
    return text;
}

std::string averageTimePerFileText(std::int64_t completedCount, std::optional<double> elapsedSeconds) {
    // The negated comparison also rejects NaN, which fails every comparison. For example, 3 files
    // in 7.5 seconds give "~2.5 sec/file".
    if (completedCount < 2 || !elapsedSeconds || !(*elapsedSeconds > 0.0)) {
        return {};
    }
    // Appended piece by piece: GCC 12 at -O3 warns on a literal + a temporary string (a false
    // stringop-overflow report inside std::string's insert).
    std::string text = "~";
    text += formatFixed(*elapsedSeconds / static_cast<double>(completedCount), 1);
    text += " sec/file";
    return text;
}

std::string completionSummaryText(bool isConverting, std::int64_t completedCount, double totalElapsed) {
    // As above, "!(x > 0.0)" rejects NaN as well as zero and negatives; e.g. 12 files in 30.0
    // seconds give "12 files in 30.0 sec".
    if (isConverting || completedCount <= 0 || !(totalElapsed > 0.0)) {
        return {};
    }
    return formatInteger(completedCount) + " files in " + formatFixed(totalElapsed, 1) + " sec";
}

}  // namespace ketro
