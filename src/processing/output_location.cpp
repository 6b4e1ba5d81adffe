#include "processing/output_location.h"

#include <system_error>
#include <vector>

#include "codecs/core/conversion_error.h"
#include "codecs/encoding/output_format_table.h"
#include "platform/path_safety.h"
#include "platform/private_temporary_name.h"
#include "platform/rename_without_replacing.h"

namespace ketro {

namespace fs = std::filesystem;

std::optional<fs::path> resolveOutputDirectory(const std::optional<fs::path>& outputFolder,
                                               const fs::path& source,
                                               const std::optional<std::string>& relativePath) {
    if (!outputFolder) {
        return source.parent_path();
    }
    if (!relativePath || relativePath->empty()) {
        return *outputFolder;
    }
    std::vector<std::string> components;
    std::string_view rest(*relativePath);
    while (true) {
        const auto slash = rest.find('/');
        components.emplace_back(rest.substr(0, slash));
        if (slash == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(slash + 1);
    }
    auto joined = joinInside(*outputFolder, components);
    if (!joined) {
        return std::nullopt;
    }
    std::error_code ignored;
    fs::create_directories(*joined, ignored);
    return joined;
}

std::string_view outputFileExtension(OutputFormat format) {
    return formatInfo(format).extension;
}

std::string candidateOutputName(std::string_view baseName, std::string_view extension, int attempt) {
    std::string name;
    name.reserve(baseName.size() + extension.size() + 16);
    name.append(baseName);
    if (attempt > 1) {
        name.push_back('_');
        name.append(std::to_string(attempt));
    }
    name.push_back('.');
    name.append(extension);
    return name;
}

namespace {

[[noreturn]] void throwNoFreeName(std::string_view baseName, std::string_view extension) {
    throw ConversionError::writeFailed("No free output name for " + std::string(baseName) + "." +
                                       std::string(extension));
}

}  // namespace

fs::path uniqueOutputURL(const fs::path& directory, std::string_view baseName, std::string_view extension) {
    for (int attempt = 1; attempt <= kMaxOutputNameAttempts; ++attempt) {
        fs::path candidate = directory / candidateOutputName(baseName, extension, attempt);
        std::error_code error;
        if (!fs::exists(fs::symlink_status(candidate, error))) {
            return candidate;
        }
    }
    throwNoFreeName(baseName, extension);
}

fs::path claimOutputName(const fs::path& written, const fs::path& directory, std::string_view baseName,
                         std::string_view extension) {
    for (int attempt = 1; attempt <= kMaxOutputNameAttempts; ++attempt) {
        fs::path candidate = directory / candidateOutputName(baseName, extension, attempt);
        const ClaimResult claim = renameWithoutReplacing(written, candidate);
        if (claim.claimed()) {
            return candidate;
        }
        if (!claim.nameTaken()) {
            throw ConversionError::writeFailed("Could not name the output file " +
                                               candidate.filename().string() + ": " + claim.error.message());
        }
    }
    throwNoFreeName(baseName, extension);
}

fs::path privateOutputPath(const fs::path& directory, std::string_view extension) {
    return directory / newPrivateTemporaryName(extension);
}

}  // namespace ketro
