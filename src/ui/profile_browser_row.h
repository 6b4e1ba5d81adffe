#pragma once

#include <QAbstractButton>
#include <QToolButton>

namespace ketro {

class ElidedLabel;
class SymbolIcon;

/// One row of the output profile browser: a mark ("checkmark.circle.fill" in the accent colour while
/// marked, else "circle" in the secondary colour), the row's text and, for removable rows, a trash
/// button at the trailing edge. The whole row is one button: a click anywhere but on the trash
/// button, or Space while it has focus, emits `clicked`; the trash button emits `removeRequested`.
class ProfileBrowserRow final : public QAbstractButton {
    Q_OBJECT

  public:
    ProfileBrowserRow(const QString& label, bool removable, QWidget* parent = nullptr);

    void setMarked(bool marked);
    [[nodiscard]] bool isMarked() const { return marked_; }
    [[nodiscard]] SymbolIcon* mark() const { return mark_; }
    /// Null for rows that cannot be removed.
    [[nodiscard]] QToolButton* removeButton() const { return remove_; }

  signals:
    void removeRequested();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void applyColors();

    bool marked_ = false;
    bool hovered_ = false;
    SymbolIcon* mark_;
    ElidedLabel* label_;
    QToolButton* remove_ = nullptr;
};

}  // namespace ketro
