#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace ketro {

/// Reports the mount points of mounted volumes that may hold photos (system and pseudo file
/// systems left out). Lives on the GUI thread.
class VolumeMonitor : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    /// Mount points mounted now, in mount order.
    [[nodiscard]] virtual QStringList mountedVolumes() const = 0;

  signals:
    void volumeMounted(const QString& mountPoint);
    void volumeUnmounted(const QString& mountPoint);
};

}  // namespace ketro
