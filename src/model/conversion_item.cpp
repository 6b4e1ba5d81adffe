/*
 * Formats an item's byte counts for display: sizeChangeText reports the input and output sizes
 * with a rounded signed percentage, and formatByteCount picks the unit from binary thresholds.
 */
#include "model/conversion_item.h"

#include <utility>

#include "model/number_format.h"

namespace ketro {

ConversionItem::ConversionItem(std::filesystem::path sourceURL, OutputFormat format, Uuid id)
    : outputFormat(format), id_(id), sourceURL_(std::move(sourceURL)) {}

std::optional<std::string> ConversionItem::sizeChangeText() const {
    // A zero input would make the percentage a division by zero, so both counts must be known and
    // positive.
    if (!inputBytes || *inputBytes <= 0 || !outputBytes || *outputBytes <= 0) {
        return std::nullopt;
    }
    const auto input = static_cast<double>(*inputBytes);
    const auto output = static_cast<double>(*outputBytes);
    // E.g. 2 000 000 → 500 000 bytes gives (500000 − 2000000) / 2000000 × 100 = −75.
    const double change = (output - input) / input * 100.0;
    std::string text = formatByteCount(*inputBytes);
    text += " \u2192 ";
    text += formatByteCount(*outputBytes);
    text += " (";
    if (change >= 0) {
        text += "+";
    }
    text += formatFixed(change, 0);
    text += "%)";
    return text;
}

std::string formatByteCount(std::int64_t byteCount) {
    constexpr std::int64_t kMebibyte = 1048576;
    constexpr std::int64_t kKibibyte = 1024;
    // E.g. 1 572 864 bytes / 1048576 = 1.5 gives "1.5 MB"; 2048 bytes gives "2 KB"; 500 gives "500
    // B".
    if (byteCount >= kMebibyte) {
        return formatFixed(static_cast<double>(byteCount) / 1048576.0, 1) + " MB";
    }
    if (byteCount >= kKibibyte) {
        return formatFixed(static_cast<double>(byteCount) / 1024.0, 0) + " KB";
    }
    return formatInteger(byteCount) + " B";
}

}  // namespace ketro
