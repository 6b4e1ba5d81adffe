#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

namespace ketro {

/// The colours of a preset chip in one appearance; while active the chip is filled with `fill`, has
/// no border, and draws symbol and title in white and the subtitle in white at 80 % opacity.
struct ChipColors {
    QColor fill;
    QColor background;
    QColor border;
    QColor symbol;
    QColor title;
    QColor subtitle;
};

/// One chip of the preset bar: a symbol, a one-line title and a subtitle of at most two lines in a
/// rounded box whose whole area is the hit area. A dimmed chip is drawn at 40 % opacity and ignores
/// clicks (it is disabled). `clicked` reports a click; the chip itself changes nothing.
/// Screen readers see a button named by the title, described by the subtitle, with the press action
/// and, as its checked state, whether it is the active chip.
class PresetChip final : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(bool active READ isActive)
    Q_PROPERTY(QString chipID READ chipID)

  public:
    PresetChip(QString chipID, QString symbol, QString title, QString subtitle, QWidget* parent = nullptr);

    /// The suggestion id or the user preset's upper-case UUID text.
    [[nodiscard]] QString chipID() const { return chipID_; }
    [[nodiscard]] QString title() const { return title_; }
    [[nodiscard]] bool isActive() const { return active_; }
    void setActive(bool active);
    void setColors(const ChipColors& colors);
    [[nodiscard]] const ChipColors& colors() const { return colors_; }
    /// 0.4 while dimmed, else 1.
    [[nodiscard]] double opacity() const { return isEnabled() ? 1.0 : 0.4; }
    void setDimmed(bool dimmed) { setEnabled(!dimmed); }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    [[nodiscard]] int subtitleHeight(int textWidth) const;

    QString chipID_;
    QString symbol_;
    QString title_;
    QString subtitle_;
    ChipColors colors_;
    bool active_ = false;
};

}  // namespace ketro
