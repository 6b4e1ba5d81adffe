/*
 * Wraps libgphoto2 to find USB cameras and, for each camera, to open it, catalogue its folders,
 * fetch thumbnails and save files to disk. detectUsbCameras, open and the destructor take one
 * process-wide lock around every step that may load or unload a driver; the other session calls
 * run without it. listFiles, preview and download each fail unless open has succeeded first, and
 * open does nothing once it has. Every libgphoto2 return code passes through status(), which
 * treats only negative codes as failures and keeps libgphoto2's own text for them.
 */
#include "camera/gphoto_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <cerrno>
#include <mutex>

#include "platform/own_folder.h"
#include "platform/unique_fd.h"

namespace ketro {
namespace {

/// Folder depth beyond which a catalogue stops descending (a looping device must not hang us).
constexpr int kMaxFolderDepth = 16;

// Non-negative codes count as success and give an empty status. A negative code keeps its value
// together with libgphoto2's description of it.
GpStatus status(int code) {
    if (code >= GP_OK) {
        return {};
    }
    return {code, QString::fromUtf8(gp_result_as_string(code))};
}

// Used for failures this file finds itself rather than ones libgphoto2 reports. They all carry the
// generic GP_ERROR code, so isBusy never matches them.
GpStatus failure(const char* message) {
    return {GP_ERROR, QString::fromUtf8(message)};
}

// Avoids a double slash at the root: "/" plus "DCIM" gives "/DCIM", while "/DCIM" plus "100_A"
// gives "/DCIM/100_A".
QByteArray joinFolder(const QByteArray& folder, const char* name) {
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

/// libgphoto2 loads and unloads its camera and port drivers through libltdl, whose list of loaded
/// modules is process-wide and unguarded: every call that may load or unload a driver (detection,
/// the driver lists, a camera's init, exit and release) holds this lock. The scanner thread and
/// the devices' worker threads use them at the same time.
std::mutex& driverLoaderMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

std::vector<GpDetectedCamera> detectUsbCameras() {
    // The lock is held for the whole function, including while the context and list are freed on
    // return.
    const std::lock_guard loader(driverLoaderMutex());
    std::vector<GpDetectedCamera> cameras;
    GpContextHandle context(gp_context_new());
    CameraList* raw = nullptr;
    // If the context or the list cannot be made, the result is empty, which looks the same as
    // having no camera attached.
    if (!context || gp_list_new(&raw) < GP_OK) {
        return cameras;
    }
    GpListHandle list(raw);
    if (gp_camera_autodetect(list.get(), context.get()) < GP_OK) {
        return cameras;
    }
    const int count = gp_list_count(list.get());
    for (int i = 0; i < count; ++i) {
        const char* model = nullptr;
        const char* port = nullptr;
        // An entry that lacks a model or a port is skipped; the scan goes on with the next one.
        if (gp_list_get_name(list.get(), i, &model) < GP_OK ||
            gp_list_get_value(list.get(), i, &port) < GP_OK || model == nullptr || port == nullptr) {
            continue;
        }
        const QString portText = QString::fromUtf8(port);
        // Only real USB devices: "usb:BUS,DEV". The generic "usb:" entry names no device.
        if (!portText.startsWith(QLatin1String("usb:")) || portText.size() <= 4) {
            continue;
        }
        cameras.push_back({QString::fromUtf8(model), portText});
    }
    return cameras;
}

GphotoSession::GphotoSession() : context_(gp_context_new()) {}

GphotoSession::~GphotoSession() {
    const std::lock_guard loader(driverLoaderMutex());
    // camera_ is only filled at the end of a successful open, in the same step that sets opened_.
    // So exit runs only for a camera whose init succeeded, and both exit and release happen under
    // the loader lock.
    if (camera_ && opened_) {
        gp_camera_exit(camera_.get(), context_.get());
    }
    camera_.reset();
}

// Only these three codes count as the device being held elsewhere. Any other failure, including
// those made by failure(), does not.
bool GphotoSession::isBusy(const GpStatus& result) noexcept {
    return result.code == GP_ERROR_IO_USB_CLAIM || result.code == GP_ERROR_CAMERA_BUSY ||
           result.code == GP_ERROR_IO_LOCK;
}

GpStatus GphotoSession::open(const QString& model, const QString& port) {
    // A second open on a session that is already open succeeds without touching the device, even
    // when it names another model or port.
    if (opened_) {
        return {};
    }
    if (!context_) {
        return failure("no context");
    }
    // Held until the locals below are released: a camera that fails after its init unloads its
    // driver then.
    const std::lock_guard loader(driverLoaderMutex());
    // The camera is built in a local handle and moved into camera_ only at the end. Any early
    // return therefore unrefs it and leaves the session unopened, so open can be tried again.
    Camera* rawCamera = nullptr;
    if (const GpStatus made = status(gp_camera_new(&rawCamera)); !made.ok()) {
        return made;
    }
    GpCameraHandle camera(rawCamera);

    CameraAbilitiesList* rawAbilities = nullptr;
    if (const GpStatus made = status(gp_abilities_list_new(&rawAbilities)); !made.ok()) {
        return made;
    }
    GpAbilitiesListHandle abilitiesList(rawAbilities);
    if (const GpStatus loaded = status(gp_abilities_list_load(abilitiesList.get(), context_.get()));
        !loaded.ok()) {
        return loaded;
    }
    // A negative result is an error code, such as a model missing from the list, and is returned
    // unchanged.
    const int modelIndex = gp_abilities_list_lookup_model(abilitiesList.get(), model.toUtf8().constData());
    if (modelIndex < GP_OK) {
        return status(modelIndex);
    }
    CameraAbilities abilities{};
    if (const GpStatus got =
            status(gp_abilities_list_get_abilities(abilitiesList.get(), modelIndex, &abilities));
        !got.ok()) {
        return got;
    }
    if (const GpStatus set = status(gp_camera_set_abilities(camera.get(), abilities)); !set.ok()) {
        return set;
    }

    GPPortInfoList* rawPorts = nullptr;
    if (const GpStatus made = status(gp_port_info_list_new(&rawPorts)); !made.ok()) {
        return made;
    }
    GpPortInfoListHandle ports(rawPorts);
    if (const GpStatus loaded = status(gp_port_info_list_load(ports.get())); !loaded.ok()) {
        return loaded;
    }
    // The port is matched by its path, the same "usb:BUS,DEV" text that detectUsbCameras returns.
    const int portIndex = gp_port_info_list_lookup_path(ports.get(), port.toUtf8().constData());
    if (portIndex < GP_OK) {
        return status(portIndex);
    }
    GPPortInfo portInfo = nullptr;
    if (const GpStatus got = status(gp_port_info_list_get_info(ports.get(), portIndex, &portInfo));
        !got.ok()) {
        return got;
    }
    if (const GpStatus set = status(gp_camera_set_port_info(camera.get(), portInfo)); !set.ok()) {
        return set;
    }
    // The session counts as open only after init succeeds. If init fails, camera_ stays empty and
    // the local handle is released while the lock is still held.
    if (const GpStatus initialised = status(gp_camera_init(camera.get(), context_.get()));
        !initialised.ok()) {
        return initialised;
    }
    camera_ = std::move(camera);
    opened_ = true;
    return {};
}

GpStatus GphotoSession::listFiles(CameraItemList& files) {
    // The output is cleared first, so a caller sees an empty list when the camera is not open.
    files.clear();
    if (!opened_) {
        return failure("camera not open");
    }
    // listFolder swallows folder errors, so an open session always reports success here, possibly
    // with a partial list.
    listFolder(QByteArrayLiteral("/"), files, 0);
    return {};
}

// Appends the folder's own files, then recurses depth-first into its subfolders, so a folder's
// files come before those of its subfolders. depth is 0 at the root.
void GphotoSession::listFolder(const QByteArray& folder, CameraItemList& files, int depth) {
    CameraList* rawFiles = nullptr;
    if (gp_list_new(&rawFiles) < GP_OK) {
        return;
    }
    GpListHandle fileList(rawFiles);
    // A folder whose files cannot be listed may still hold folders that can.
    if (gp_camera_folder_list_files(camera_.get(), folder.constData(), fileList.get(), context_.get()) >=
        GP_OK) {
        for (int i = 0, count = gp_list_count(fileList.get()); i < count; ++i) {
            const char* name = nullptr;
            if (gp_list_get_name(fileList.get(), i, &name) < GP_OK || name == nullptr) {
                continue;
            }
            // size starts at 0 and stamp starts empty. Both stay that way when the device gives no
            // file info.
            CameraItem item{
                QString::fromUtf8(folder), QString::fromUtf8(name), 0, true, {}, folder, name, {}};
            CameraFileInfo info{};
            if (gp_camera_file_get_info(camera_.get(), folder.constData(), name, &info, context_.get()) >=
                GP_OK) {
                // Only fields that the device marks as valid are copied.
                if ((info.file.fields & GP_FILE_INFO_SIZE) != 0) {
                    item.size = static_cast<qint64>(info.file.size);
                }
                // A zero mtime is treated as unknown. Otherwise the stamp is "t" followed by the
                // seconds, so an mtime of 12345 gives "t12345".
                if ((info.file.fields & GP_FILE_INFO_MTIME) != 0 && info.file.mtime != 0) {
                    item.stamp = QStringLiteral("t") + QString::number(static_cast<qint64>(info.file.mtime));
                }
            }
            files.append(std::move(item));
        }
    }
    // The limit is checked after the files are appended, so a folder at depth kMaxFolderDepth
    // still has its files listed but its subfolders are not visited.
    if (depth >= kMaxFolderDepth) {
        return;
    }
    CameraList* rawFolders = nullptr;
    if (gp_list_new(&rawFolders) < GP_OK) {
        return;
    }
    GpListHandle folderList(rawFolders);
    // If the subfolders cannot be listed, the files already appended from this folder stay in the
    // list.
    if (gp_camera_folder_list_folders(camera_.get(), folder.constData(), folderList.get(), context_.get()) <
        GP_OK) {
        return;
    }
    for (int i = 0, count = gp_list_count(folderList.get()); i < count; ++i) {
        const char* name = nullptr;
        if (gp_list_get_name(folderList.get(), i, &name) < GP_OK || name == nullptr) {
            continue;
        }
        listFolder(joinFolder(folder, name), files, depth + 1);
    }
}

GpStatus GphotoSession::preview(const CameraItem& item, QByteArray& bytes) {
    // bytes is cleared first, so it is empty on every failure path.
    bytes.clear();
    if (!opened_) {
        return failure("camera not open");
    }
    ::CameraFile* rawFile = nullptr;
    if (const GpStatus made = status(gp_file_new(&rawFile)); !made.ok()) {
        return made;
    }
    GpFileHandle file(rawFile);
    if (const GpStatus got = status(gp_camera_file_get(camera_.get(), item.deviceFolder().constData(),
                                                       item.deviceName().constData(), GP_FILE_TYPE_PREVIEW,
                                                       file.get(), context_.get()));
        !got.ok()) {
        return got;
    }
    const char* data = nullptr;
    unsigned long size = 0;
    if (const GpStatus got = status(gp_file_get_data_and_size(file.get(), &data, &size)); !got.ok()) {
        return got;
    }
    // A fetch that returns no data still fails, so a caller never gets an empty preview reported
    // as success.
    if (data == nullptr || size == 0) {
        return failure("empty preview");
    }
    // The bytes are copied because they belong to the CameraFile, which is freed on return.
    bytes = QByteArray(data, static_cast<qsizetype>(size));
    return {};
}

GpStatus GphotoSession::download(const CameraItem& item, const QString& path) {
    if (!opened_) {
        return failure("camera not open");
    }
    // encodeName converts the path to the local 8-bit file name encoding that ::open expects.
    const QByteArray target = QFile::encodeName(path);
    // Claim the name first: nothing that exists is ever replaced, and nothing is fetched for nothing.
    UniqueFd fd(::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    // Because of O_EXCL, an existing name, even a symlink, makes creation fail with EEXIST. That
    // case is reported apart from other creation errors.
    if (!fd) {
        return failure(errno == EEXIST ? "file exists" : "cannot create file");
    }
    // The identity of the new file is captured right away so removal can target that file. If the
    // identity cannot be read, a partial file is left where it is.
    const std::optional<FileIdentity> claimed = fileIdentity(fd.get());
    // Closes the descriptor before removing the file. Every failure path after creation calls it.
    const auto removePartial = [&] {
        fd.reset();
        if (claimed) {
            removeMadeFile(target.toStdString(), *claimed);  // the file claimed above, never another
        }
    };
    ::CameraFile* rawFile = nullptr;
    if (const GpStatus made = status(gp_file_new(&rawFile)); !made.ok()) {
        removePartial();
        return made;
    }
    GpFileHandle file(rawFile);
    if (const GpStatus got = status(gp_camera_file_get(camera_.get(), item.deviceFolder().constData(),
                                                       item.deviceName().constData(), GP_FILE_TYPE_NORMAL,
                                                       file.get(), context_.get()));
        !got.ok()) {
        removePartial();
        return got;
    }
    const char* data = nullptr;
    unsigned long size = 0;
    if (const GpStatus got = status(gp_file_get_data_and_size(file.get(), &data, &size)); !got.ok()) {
        removePartial();
        return got;
    }
    std::size_t written = 0;
    // Loops because write may store fewer bytes than asked. EINTR retries; an error or a zero-byte
    // write stops the loop and removes the file.
    while (written < size) {
        const ssize_t count = ::write(fd.get(), data + written, size - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            removePartial();
            return failure("write failed");
        }
        written += static_cast<std::size_t>(count);
    }
    // With fsync, success means the bytes have reached the disk. A failed flush also removes the
    // file.
    if (::fsync(fd.get()) != 0) {
        removePartial();
        return failure("flush failed");
    }
    return {};
}

}  // namespace ketro
