#pragma once

#include <gphoto2/gphoto2-abilities-list.h>
#include <gphoto2/gphoto2-camera.h>
#include <gphoto2/gphoto2-context.h>
#include <gphoto2/gphoto2-file.h>
#include <gphoto2/gphoto2-list.h>
#include <gphoto2/gphoto2-port-info-list.h>

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "camera/camera_item.h"

namespace ketro {

struct GpCameraUnref {
    void operator()(Camera* camera) const noexcept { gp_camera_unref(camera); }
};
struct GpContextUnref {
    void operator()(GPContext* context) const noexcept { gp_context_unref(context); }
};
struct GpFileUnref {
    void operator()(::CameraFile* file) const noexcept { gp_file_unref(file); }
};
struct GpListUnref {
    void operator()(CameraList* list) const noexcept { gp_list_unref(list); }
};
struct GpAbilitiesListFree {
    void operator()(CameraAbilitiesList* list) const noexcept { gp_abilities_list_free(list); }
};
struct GpPortInfoListFree {
    void operator()(GPPortInfoList* list) const noexcept { gp_port_info_list_free(list); }
};
using GpCameraHandle = std::unique_ptr<Camera, GpCameraUnref>;
using GpContextHandle = std::unique_ptr<GPContext, GpContextUnref>;
using GpFileHandle = std::unique_ptr<::CameraFile, GpFileUnref>;
using GpListHandle = std::unique_ptr<CameraList, GpListUnref>;
using GpAbilitiesListHandle = std::unique_ptr<CameraAbilitiesList, GpAbilitiesListFree>;
using GpPortInfoListHandle = std::unique_ptr<GPPortInfoList, GpPortInfoListFree>;

/// What a libgphoto2 call reported; `code` is GP_OK on success.
struct GpStatus {
    int code = GP_OK;
    QString message;
    [[nodiscard]] bool ok() const noexcept { return code >= GP_OK; }
};

/// One model and port as libgphoto2's autodetection lists them.
struct GpDetectedCamera {
    QString model;
    QString port;
    bool operator==(const GpDetectedCamera&) const = default;
};

/// The cameras attached to USB ports now. Mounted card folders ("disk:") and network ports
/// ("ptpip:") that libgphoto2 also reports are left out: cards are found as volumes. Blocks for
/// the USB enumeration; never on the GUI thread. Not reentrant: one caller at a time.
[[nodiscard]] std::vector<GpDetectedCamera> detectUsbCameras();

/// One open libgphoto2 camera. Every call blocks on the device; one thread at a time, which in
/// the program is the device's own worker thread. Never throws except std::bad_alloc.
class GphotoSession final {
  public:
    GphotoSession();
    GphotoSession(const GphotoSession&) = delete;
    GphotoSession& operator=(const GphotoSession&) = delete;
    ~GphotoSession();

    /// Opens the camera of `model` on `port`. Fails when another program holds the device.
    [[nodiscard]] GpStatus open(const QString& model, const QString& port);
    [[nodiscard]] bool isOpen() const noexcept { return opened_; }

    /// Every file in every folder below "/", folders first visited in the device's order. Names
    /// are kept as the device's bytes. A folder that cannot be listed is left out with what lies
    /// below it, the rest is listed; fails only when the camera is not open.
    [[nodiscard]] GpStatus listFiles(CameraItemList& files);
    /// The device's preview (thumbnail) bytes of one file.
    [[nodiscard]] GpStatus preview(const CameraItem& item, QByteArray& bytes);
    /// Saves one file as `path`, which must not exist yet (created with O_EXCL, flushed to disk);
    /// a partial file is removed on failure.
    [[nodiscard]] GpStatus download(const CameraItem& item, const QString& path);

    /// Whether the status means that another program holds the device.
    [[nodiscard]] static bool isBusy(const GpStatus& status) noexcept;

  private:
    void listFolder(const QByteArray& folder, CameraItemList& files, int depth);

    GpContextHandle context_;
    GpCameraHandle camera_;
    bool opened_ = false;
};

}  // namespace ketro
