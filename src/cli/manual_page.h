#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Pieces of the programs' manual pages made from their usage texts, so that a page and the
// `--help` it documents cannot drift apart (the build tools generate_manual and
// generate_app_manual).
namespace ketro::cli {

/// `text` as roff text: backslashes and hyphens escaped, a leading control character neutralised,
/// every non-ASCII character as a groff Unicode escape.
[[nodiscard]] std::string roffText(std::string_view text);

/// The lines of `text` (without their newlines).
[[nodiscard]] std::vector<std::string_view> textLines(std::string_view text);

/// The synopsis of a usage line ("Usage: NAME ARGUMENTS"): NAME in bold, then ARGUMENTS.
[[nodiscard]] std::string manualSynopsis(std::string_view usageLine);

/// One tagged paragraph per option line of a usage text ("  --name <value>   what it does"): the
/// option in bold, its value in italics, then the description, which starts in the same column on
/// every option line, the column of the first, and goes on over the lines after it that start in
/// that column. Other lines are left out.
[[nodiscard]] std::string manualOptions(const std::vector<std::string_view>& usage);

/// The page made from `templateText`: each line that is exactly a key of `sections` replaced by
/// its text, every "@VERSION@" by `version`.
[[nodiscard]] std::string fillManualTemplate(
    std::string_view templateText, const std::vector<std::pair<std::string_view, std::string>>& sections,
    std::string_view version);

}  // namespace ketro::cli
