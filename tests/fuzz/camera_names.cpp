// The names a camera's catalogue reports, as the import uses them: the download's file name, its
// numbered alternatives, the importable-type test, and the thumbnail keys built from the port,
// the shown name and the file's path. Input: port, shown name and file name, NUL-separated (the
// file name in the device's bytes), then the file size in the last eight bytes.
//
// A download name is one plain name of the folder: no "/", not "." or "..", no control characters,
// and it keeps the device's extension after a stem.
// A disk key maps back to the memory key of the same file.
#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "camera/camera_file.h"
#include "camera/download_destination.h"
#include "camera/thumbnail_keys.h"

namespace {

bool isPlainName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        return false;
    }
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return false;
        }
    }
    return true;
}

/// The name's extension when it is one the name is recognised by: the last "." (not the first
/// byte) and one to fifteen ASCII letters or digits after it; empty otherwise.
QByteArray plainExtension(const QByteArray& name) {
    const qsizetype dot = name.lastIndexOf('.');
    if (dot <= 0 || name.size() - dot < 2 || name.size() - dot > 16) {
        return {};
    }
    for (qsizetype i = dot + 1; i < name.size(); ++i) {
        const char c = name.at(i);
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
            return {};
        }
    }
    return name.mid(dot);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::array<std::string, 3> fields;
    std::size_t field = 0;
    std::size_t end = size >= 8 ? size - 8 : size;
    for (std::size_t i = 0; i < end; ++i) {
        if (data[i] == 0 && field + 1 < fields.size()) {
            ++field;
        } else {
            fields[field].push_back(static_cast<char>(data[i]));
        }
    }
    qint64 fileSize = 0;
    for (std::size_t i = end; i < size; ++i) {
        fileSize = static_cast<qint64>((static_cast<std::uint64_t>(fileSize) << 8U) | data[i]);
    }
    const QString port = QString::fromStdString(fields[0]);
    const QString shown = QString::fromStdString(fields[1]);
    const QString name = QString::fromStdString(fields[2]);

    // Device names travel as the device's bytes, whatever their encoding.
    const QByteArray deviceName = QByteArray::fromStdString(fields[2]);
    const QByteArray safe = ketro::safeBaseName(deviceName);
    if (!safe.isEmpty()) {
        const std::string base = safe.toStdString();
        if (!isPlainName(base)) {
            std::abort();
        }
        // The kept name keeps the device's extension, after a stem.
        const QByteArray extension = plainExtension(deviceName.mid(deviceName.lastIndexOf('/') + 1));
        if (!extension.isEmpty() && (!safe.endsWith(extension) || safe.size() == extension.size())) {
            std::abort();
        }
        for (int attempt = 1; attempt <= 3; ++attempt) {
            if (!isPlainName(ketro::candidateDownloadName(base, attempt))) {
                std::abort();
            }
        }
    }
    static_cast<void>(ketro::isImportableImageName(name));
    static_cast<void>(ketro::lowerCaseExtension(name));

    // The name's bytes stand for the file's path on the device.
    const ketro::ThumbnailKeys keys = ketro::ThumbnailKeys::forCamera(port, shown);
    const QString diskKey = keys.diskKey(deviceName, fileSize);
    const QString memoryKey = keys.memoryKey(deviceName, fileSize);
    if (!keys.ownsDiskKey(diskKey) || !keys.ownsMemoryKey(memoryKey) ||
        keys.memoryKeyOfDiskKey(diskKey) != memoryKey) {
        std::abort();
    }
    return 0;
}
