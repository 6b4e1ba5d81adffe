#pragma once

#include <QAbstractButton>
#include <QObject>
#include <QString>
#include <vector>

namespace ketro {

/// Makes a grid of cells (checkable buttons laid out row by row, `columns` to a row) one choice of
/// many, as a keyboard and a screen reader meet it:
/// - each cell is an auto-exclusive checkable button, which assistive technology sees as a radio
///   button, described by the group's name and its place ("Logo Position, 9 of 9"; Qt's AT-SPI
///   bridge has no relation or attribute that carries a place in a set);
/// - the group is one Tab stop: the checked cell, or the first while none is;
/// - the arrow keys on a cell choose another, moving the focus with the choice: Left and Right the
///   one before and after in reading order (across rows), Up and Down the one above and below,
///   Home and End the first and the last; nothing past an edge.
///
/// `chosen` reports every choice of the user (a click, Space, an arrow key, the accessible toggle
/// or press action), also of the checked cell; setChecked() reports nothing. The cells must outlive
/// the group (make it their parent's child). GUI thread.
class RadioCellGroup final : public QObject {
    Q_OBJECT

  public:
    RadioCellGroup(std::vector<QAbstractButton*> cells, int columns, const QString& groupName,
                   QObject* parent);

    /// Checks the cell `index`, or none when `index` is out of range, without reporting it.
    void setChecked(int index);
    /// The checked cell's index, or -1.
    [[nodiscard]] int checked() const;

  signals:
    void chosen(int index);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void userChose(int index);
    void placeTabStop();

    std::vector<QAbstractButton*> cells_;
    int columns_;
    /// Set while a cell's check state is changed from code, so that its `toggled` is not a choice.
    bool settingFromCode_ = false;
    /// The cell whose `toggled` reported a choice in the current call; its `clicked` that follows
    /// in the same call is the same choice.
    int justToggled_ = -1;
};

}  // namespace ketro
