/*
 * Finds where the shared MIME database lives and looks up the MIME type it registers for a
 * file-name extension, so that a converted file can be given a content type. sharedMimeFolders
 * builds the ordered folder list from the XDG variables, and mimeTypeForExtension scans each
 * folder's "globs2" file in that order. utTypeForFormat prefers the fixed media type from the
 * format table and only falls back to that lookup, then to "application/octet-stream".
 */
#include "shortcuts/content_type.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>

#include "codecs/formats/output_format_table.h"
#include "platform/file_extension.h"
#include "processing/output_location.h"

namespace ketro {

namespace fs = std::filesystem;

namespace {

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return asciiLowerCase(a) == asciiLowerCase(b);
}

// Always yields at least one field: an empty line gives one empty field, and adjacent colons give
// empty fields between them; "50:image/webp:*.webp" gives three fields.
std::vector<std::string_view> splitColons(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = line.find(':', start);
        fields.push_back(
            line.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
        if (colon == std::string_view::npos) {
            return fields;
        }
        start = colon + 1;
    }
}

}  // namespace

std::vector<fs::path> sharedMimeFolders(const EnvironmentLookup& env) {
    std::vector<fs::path> folders;
    if (auto home = xdgDataHome(env)) {
        folders.push_back(*home / "mime");
    }
    std::string dirs = env("XDG_DATA_DIRS").value_or("");
    // An unset or empty XDG_DATA_DIRS both fall back to the default pair of folders.
    if (dirs.empty()) {
        dirs = "/usr/local/share:/usr/share";
    }
    for (std::string_view entry : splitColons(dirs)) {
        const fs::path folder(entry);
        // Relative entries are skipped.
        if (folder.is_absolute()) {
            folders.push_back(folder / "mime");
        }
    }
    return folders;
}

std::string mimeTypeForExtension(std::string_view extension, const std::vector<fs::path>& mimeFolders) {
    // Only a whole-pattern match counts, so extension "webp" matches the pattern "*.webp" and
    // nothing looser.
    const std::string wanted = "*." + std::string(extension);
    std::string best;
    int bestWeight = -1;
    for (const fs::path& folder : mimeFolders) {
        // A folder without a readable globs2 file fails to open, getline returns false at once,
        // and the folder is simply passed over.
        std::ifstream in(folder / "globs2");
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line.front() == '#') {
                continue;
            }
            // weight:type:pattern[:flags[:...]]
            const std::vector<std::string_view> fields = splitColons(line);
            if (fields.size() < 3) {
                continue;
            }
            int weight = 0;
            const auto [end, error] =
                std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), weight);
            // The weight field must be a whole integer with nothing after it: "50" is read, while
            // "50x" or an empty field skip the line.
            if (error != std::errc() || end != fields[0].data() + fields[0].size()) {
                continue;
            }
            const bool caseSensitive = fields.size() > 3 && fields[3].find("cs") != std::string_view::npos;
            const bool matches = caseSensitive ? fields[2] == wanted : equalIgnoringCase(fields[2], wanted);
            // The strict comparison keeps the first match on equal weights (earlier folder, then
            // earlier line). Starting at -1 lets a weight-0 pattern win, and a line with an empty
            // type is never taken.
            if (matches && weight > bestWeight && !fields[1].empty()) {
                best = std::string(fields[1]);
                bestWeight = weight;
            }
        }
    }
    return best;
}

std::string utTypeForFormat(OutputFormat format, const std::vector<fs::path>& mimeFolders) {
    const OutputFormatInfo& info = formatInfo(format);
    // A fixed media type answers without reading any file.
    if (!info.mediaType.empty()) {
        return std::string(info.mediaType);
    }
    std::string type = mimeTypeForExtension(info.extension, mimeFolders);
    return type.empty() ? std::string("application/octet-stream") : type;
}

}  // namespace ketro
