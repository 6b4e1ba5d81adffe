#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QWidget>

namespace ketro {

/// A check box with a label beside it that does not toggle it: only the box itself changes the
/// value. `toggledByUser` reports every change not made through setChecked(): a click, Space and an
/// assistive technology's toggle action alike.
class CheckRow final : public QWidget {
    Q_OBJECT

  public:
    explicit CheckRow(const QString& label, QWidget* parent = nullptr);

    [[nodiscard]] bool isChecked() const;
    /// Sets the value without emitting `toggledByUser`.
    void setChecked(bool checked);
    [[nodiscard]] QCheckBox* checkBox() const { return box_; }
    [[nodiscard]] QLabel* label() const { return label_; }

  signals:
    void toggledByUser(bool checked);

  private:
    QCheckBox* box_;
    QLabel* label_;
};

}  // namespace ketro
