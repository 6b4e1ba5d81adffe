/*
 * Builds a detection service on the process-wide volume monitor, camera browser and thumbnail disk
 * cache. Every window's service thus shares the same devices and cache while keeping its own list
 * of sources.
 */
#include "camera/camera_detection_factory.h"

#include "camera/camera_detection_service.h"
#include "camera/gphoto_camera_browser.h"
#include "camera/mount_info_volume_monitor.h"
#include "camera/thumbnail_disk_cache.h"

namespace ketro {

std::unique_ptr<CameraDetectionService> makeCameraDetectionService(QObject* parent) {
    return std::make_unique<CameraDetectionService>(MountInfoVolumeMonitor::shared(),
                                                    GphotoCameraBrowser::shared(),
                                                    ThumbnailDiskCache::shared(), parent);
}

}  // namespace ketro
