#include "camera/download_destination.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <span>

#include "platform/atomic_file.h"
#include "platform/own_folder.h"
#include "platform/rename_without_replacing.h"
#include "platform/unique_fd.h"

namespace ketro {
namespace {

namespace fs = std::filesystem;

/// How many names are tried before a download counts as not kept.
constexpr int kMaxNameAttempts = 10'000;
/// Longest safe name in UTF-8 bytes, leaving room for the prefix and a "_N" within NAME_MAX.
constexpr qsizetype kMaxNameBytes = 200;
/// Longest tail after the last "." that still counts as an extension worth keeping.
constexpr qsizetype kMaxExtensionBytes = 16;

bool isContinuationByte(char byte) {
    return (static_cast<unsigned char>(byte) & 0xc0U) == 0x80U;
}

/// How many bytes a UTF-8 sequence that starts with `lead` takes; 0 when `lead` starts none.
int utf8SequenceLength(char lead) {
    const auto byte = static_cast<unsigned char>(lead);
    if (byte >= 0xc2U && byte <= 0xdfU) {
        return 2;
    }
    if (byte >= 0xe0U && byte <= 0xefU) {
        return 3;
    }
    if (byte >= 0xf0U && byte <= 0xf4U) {
        return 4;
    }
    return 0;
}

/// Where to cut `name` so that at most `limit` bytes stay: `limit` itself, or the start of the
/// UTF-8 sequence that the cut would split. Only a real sequence moves the cut (at most three
/// bytes); stray continuation bytes are bytes like any other, so the kept part never shrinks to
/// nothing (which left a name such as "." or "..").
qsizetype utf8CutBefore(const QByteArray& name, qsizetype limit) {
    if (limit <= 0 || limit >= name.size() || !isContinuationByte(name.at(limit))) {
        return std::max<qsizetype>(limit, 0);
    }
    for (qsizetype lead = limit - 1; lead >= 0 && limit - lead <= 3; --lead) {
        if (!isContinuationByte(name.at(lead))) {
            return lead + utf8SequenceLength(name.at(lead)) > limit ? lead : limit;
        }
    }
    return limit;
}

/// Copies `source` into a private file in `folder` and claims the first free name for it.
std::optional<fs::path> copyAcross(const fs::path& source, const fs::path& folder,
                                   const std::string& fileName) {
    const UniqueFd input(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!input) {
        return std::nullopt;
    }
    std::error_code error;
    auto file = AtomicFile::create(folder / fileName, error);
    if (!file) {
        return std::nullopt;
    }
    std::array<std::byte, 1 << 16> buffer{};
    for (;;) {
        const ssize_t count = ::read(input.get(), buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return std::nullopt;  // the AtomicFile removes its temporary
        }
        if (count == 0) {
            break;
        }
        if (file->write(std::span(buffer.data(), static_cast<std::size_t>(count)))) {
            return std::nullopt;
        }
    }
    for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
        const fs::path candidate = folder / candidateDownloadName(fileName, attempt);
        const ClaimResult claim = file->commitClaiming(candidate);
        if (claim.claimed()) {
            // The download just copied, and only while its name still leads to it.
            if (const std::optional<FileIdentity> copied = fileIdentity(input.get())) {
                removeMadeFile(source, *copied);
            }
            return candidate;
        }
        if (!claim.nameTaken()) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

QByteArray safeBaseName(const QByteArray& deviceName) {
    const QByteArray base = deviceName.mid(deviceName.lastIndexOf('/') + 1);
    QByteArray name;
    name.reserve(base.size());
    for (qsizetype i = 0; i < base.size(); ++i) {
        const auto byte = static_cast<unsigned char>(base.at(i));
        if (byte < 0x20 || byte == 0x7f) {
            name.append('_');
        } else if (byte == 0xc2 && i + 1 < base.size() &&
                   static_cast<unsigned char>(base.at(i + 1)) >= 0x80 &&
                   static_cast<unsigned char>(base.at(i + 1)) <= 0x9f) {
            name.append('_');  // U+0080-U+009F in UTF-8
            ++i;
        } else {
            name.append(static_cast<char>(byte));
        }
    }
    if (name.isEmpty() || name == "." || name == "..") {
        return {};
    }
    if (name.size() <= kMaxNameBytes) {
        return name;
    }
    // Shortened in the stem: the extension is what the batch recognises the file by.
    const qsizetype dot = name.lastIndexOf('.');
    const QByteArray extension =
        dot > 0 && name.size() - dot <= kMaxExtensionBytes ? name.mid(dot) : QByteArray();
    return name.left(utf8CutBefore(name, kMaxNameBytes - extension.size())) + extension;
}

std::string candidateDownloadName(const std::string& fileName, int attempt) {
    if (attempt <= 1) {
        return fileName;
    }
    std::string suffix = "_";
    suffix += std::to_string(attempt);
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return fileName + suffix;
    }
    return fileName.substr(0, dot) + suffix + fileName.substr(dot);
}

std::optional<fs::path> keepDownloadedFile(const fs::path& source, const fs::path& folder,
                                           const std::string& fileName, const NoReplaceRename& rename) {
    const NoReplaceRename renameFile =
        rename ? rename : NoReplaceRename([](const fs::path& from, const fs::path& to) {
            return renameWithoutReplacing(from, to);
        });
    for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
        const fs::path candidate = folder / candidateDownloadName(fileName, attempt);
        const ClaimResult claim = renameFile(source, candidate);
        if (claim.claimed()) {
            return candidate;
        }
        if (claim.nameTaken()) {
            continue;
        }
        if (claim.error == std::error_code(EXDEV, std::generic_category())) {
            return copyAcross(source, folder, fileName);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace ketro
