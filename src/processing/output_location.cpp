#include "processing/output_location.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <system_error>
#include <vector>

#include "codecs/core/conversion_error.h"
#include "codecs/formats/output_format_table.h"
#include "platform/atomic_file.h"
#include "platform/path_safety.h"
#include "platform/private_temporary_name.h"
#include "platform/rename_without_replacing.h"
#include "platform/unique_fd.h"

namespace ketro {

namespace fs = std::filesystem;

namespace {

/// Makes the folders `components` one below the other inside `root`, each where it is missing,
/// relative to the folder above it: never `root` itself, the folder the user chose, which a run
/// must not make again once it is gone (its files then fail as any file written into it does).
/// Stops at the first folder that cannot be made or opened; the write reports it.
void makeFoldersBelow(const fs::path& root, const std::vector<std::string>& components) {
    UniqueFd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const std::string& component : components) {
        if (!folder || (::mkdirat(folder.get(), component.c_str(), 0777) != 0 && errno != EEXIST)) {
            return;
        }
        folder.reset(::openat(folder.get(), component.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
}

}  // namespace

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
    makeFoldersBelow(*outputFolder, components);
    return joined;
}

std::string_view outputFileExtension(OutputFormat format) {
    return formatInfo(format).extension;
}

std::string candidateOutputName(std::string_view baseName, std::string_view extension, int attempt,
                                std::size_t nameLimit) {
    std::string suffix;
    if (attempt > 1) {
        suffix.push_back('_');
        suffix.append(std::to_string(attempt));
    }
    suffix.push_back('.');
    suffix.append(extension);
    if (baseName.size() + suffix.size() > nameLimit) {
        std::size_t keep = nameLimit > suffix.size() ? nameLimit - suffix.size() : 0;
        // Back up to the start of a UTF-8 character (continuation bytes are 10xxxxxx).
        while (keep > 0 && (static_cast<unsigned char>(baseName[keep]) & 0xC0U) == 0x80U) {
            --keep;
        }
        if (keep == 0) {
            // Not even one character fits: keep the first one and let the file system refuse.
            keep = 1;
            while (keep < baseName.size() && (static_cast<unsigned char>(baseName[keep]) & 0xC0U) == 0x80U) {
                ++keep;
            }
        }
        baseName = baseName.substr(0, keep);
    }
    std::string name;
    name.reserve(baseName.size() + suffix.size());
    name.append(baseName);
    name.append(suffix);
    return name;
}

namespace {

[[noreturn]] void throwNoFreeName(std::string_view baseName, std::string_view extension) {
    throw ConversionError::writeFailed("No free output name for " + std::string(baseName) + "." +
                                       std::string(extension));
}

}  // namespace

fs::path uniqueOutputURL(const fs::path& directory, std::string_view baseName, std::string_view extension) {
    const std::size_t nameLimit = fileNameLimit(directory);
    for (int attempt = 1; attempt <= kMaxOutputNameAttempts; ++attempt) {
        fs::path candidate = directory / candidateOutputName(baseName, extension, attempt, nameLimit);
        std::error_code error;
        if (!fs::exists(fs::symlink_status(candidate, error))) {
            return candidate;
        }
    }
    throwNoFreeName(baseName, extension);
}

namespace {

/// Names the file with `claimAs` at the first candidate that is free.
fs::path claimFirstFreeName(const fs::path& directory, std::string_view baseName, std::string_view extension,
                            const std::function<ClaimResult(const fs::path&)>& claimAs) {
    const std::size_t nameLimit = fileNameLimit(directory);
    for (int attempt = 1; attempt <= kMaxOutputNameAttempts; ++attempt) {
        fs::path candidate = directory / candidateOutputName(baseName, extension, attempt, nameLimit);
        const ClaimResult claim = claimAs(candidate);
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

}  // namespace

fs::path claimOutputName(const fs::path& written, const fs::path& directory, std::string_view baseName,
                         std::string_view extension) {
    return claimFirstFreeName(directory, baseName, extension, [&](const fs::path& candidate) {
        return renameWithoutReplacing(written, candidate);
    });
}

fs::path claimOutputName(AtomicFile& written, const fs::path& directory, std::string_view baseName,
                         std::string_view extension) {
    return claimFirstFreeName(directory, baseName, extension,
                              [&](const fs::path& candidate) { return written.commitClaiming(candidate); });
}

fs::path privateOutputPath(const fs::path& directory, std::string_view extension) {
    return directory / newPrivateTemporaryName(extension);
}

}  // namespace ketro
