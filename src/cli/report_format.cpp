/*
 * Formats the numbers in the report: compact byte counts, the percentage change from source to
 * output size, and the closing summary line.
 */
#include "cli/report_format.h"

#include "model/number_format.h"

namespace ketro::cli {

std::string formatByteCountCompact(std::int64_t bytes) {
    if (bytes < 1024) {
        return formatInteger(bytes) + "B";
    }
    if (bytes < 1'048'576) {
        // Shown with no decimals: 1'000'000 bytes is 976.5625 KiB, printed as 977KB, as in the
        // header.
        return formatFixed(static_cast<double>(bytes) / 1024.0, 0) + "KB";
    }
    return formatFixed(static_cast<double>(bytes) / 1'048'576.0, 1) + "MB";
}

std::string formatSizeChange(std::int64_t sourceBytes, std::int64_t outputBytes) {
    if (sourceBytes <= 0 || outputBytes <= 0) {
        return {};
    }
    // The change is relative to the source: 24.5MB to 3.2MB is (3.2 − 24.5) / 24.5 × 100 ≈ −86.9,
    // shown as −87%. The "+" is added here for growth and for no change, since a minus comes with
    // the number itself.
    const double change = (static_cast<double>(outputBytes) - static_cast<double>(sourceBytes)) /
                          static_cast<double>(sourceBytes) * 100.0;
    std::string text =
        "  (" + formatByteCountCompact(sourceBytes) + " \u2192 " + formatByteCountCompact(outputBytes) + ", ";
    if (change >= 0) {
        text += "+";
    }
    text += formatFixed(change, 0) + "%)";
    return text;
}

std::string formatSummary(std::int64_t converted, std::int64_t total, std::int64_t failed) {
    std::string text =
        "\nDone: " + formatInteger(converted) + "/" + formatInteger(total) + " files converted";
    if (failed > 0) {
        text += ", " + formatInteger(failed) + " failed";
    }
    return text;
}

}  // namespace ketro::cli
