#pragma once

#include <QCheckBox>

#include "ui/card_box.h"

namespace ketro {

class ConversionViewModel;

/// The "RAW Rendering" card: the "Match Camera Look" check box bound to the view model's
/// `matchCameraLook`, and its caption. The window shows it only while every queued file is RAW.
class RawRenderingCard final : public QWidget {
    Q_OBJECT

  public:
    explicit RawRenderingCard(ConversionViewModel& vm, QWidget* parent = nullptr);
    /// Re-reads the view model without writing to it.
    void refresh();
    [[nodiscard]] QCheckBox* matchCameraLook() const { return check_; }

  private:
    ConversionViewModel& vm_;
    QCheckBox* check_;
};

}  // namespace ketro
