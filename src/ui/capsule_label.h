#pragma once

#include <QColor>
#include <QLabel>

namespace ketro {

/// A short text on a rounded, tinted capsule (badges and tags).
class CapsuleLabel final : public QLabel {
    Q_OBJECT

  public:
    explicit CapsuleLabel(const QString& text, QWidget* parent = nullptr);
    /// The capsule's colour; the text takes it, the fill takes it at low opacity.
    void setTint(const QColor& tint);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor tint_;
};

}  // namespace ketro
