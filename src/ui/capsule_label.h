#pragma once

#include <QLabel>

namespace ketro {

/// A short text on a rounded capsule (badges and tags), in the secondary text colour on a fill of
/// that colour at low opacity.
class CapsuleLabel final : public QLabel {
    Q_OBJECT

  public:
    explicit CapsuleLabel(const QString& text, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace ketro
