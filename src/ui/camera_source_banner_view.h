#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <functional>

#include "camera/camera_source.h"

namespace ketro {

class BusySpinner;
class SymbolIcon;

/// What a banner shows for a kind of source and a prefetch state. Pure.
struct CameraBannerLook {
    QString symbol;     ///< "camera" or "sdcard"
    QString subtitle;   ///< the line under the name
    bool showsSpinner;  ///< the trailing spinner instead of the chevron
};

/// A camera shows its prefetch ("Loading previews…" and a spinner); a card has one look whatever
/// `isPreloading` says.
[[nodiscard]] CameraBannerLook cameraBannerLook(CameraSource::SourceType type, bool isPreloading);

/// The clickable strip of one detected camera or memory card in the source column: symbol, name,
/// subtitle and a chevron or spinner. It only displays what its container gives it and runs
/// `onTap` once per click (mouse, or Space/Enter when focused). GUI thread.
class CameraSourceBannerView final : public QAbstractButton {
    Q_OBJECT

  public:
    CameraSourceBannerView(CameraSource source, bool isPreloading, std::function<void()> onTap,
                           QWidget* parent = nullptr);

    [[nodiscard]] const CameraSource& source() const noexcept { return source_; }
    /// The container's prefetch state of this source; switches the camera's look.
    void setPreloading(bool isPreloading);

    [[nodiscard]] QString symbolName() const;
    [[nodiscard]] QString title() const { return name_->text(); }
    [[nodiscard]] QString subtitle() const { return subtitle_->text(); }
    /// Whether the trailing indicator is the spinner (else the chevron).
    [[nodiscard]] bool showsSpinner() const;

    [[nodiscard]] QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void applyLook();
    void applyColors();

    CameraSource source_;
    bool isPreloading_;
    SymbolIcon* symbol_;
    QLabel* name_;
    QLabel* subtitle_;
    SymbolIcon* chevron_;
    BusySpinner* spinner_;
};

}  // namespace ketro
