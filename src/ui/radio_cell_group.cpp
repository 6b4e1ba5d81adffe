#include "ui/radio_cell_group.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QKeyEvent>
#include <QTimer>
#include <algorithm>

namespace ketro {
namespace {

/// A cell as assistive technology sees it: a radio button, checked or not, whose actions press and
/// toggle it. (Qt's own interface of a checkable tool button or plain button is a check box.)
class RadioCellAccessible final : public QAccessibleWidget {
  public:
    explicit RadioCellAccessible(QAbstractButton* cell) : QAccessibleWidget(cell, QAccessible::RadioButton) {}

    [[nodiscard]] QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = cell()->isChecked();
        return state;
    }
    [[nodiscard]] QString text(QAccessible::Text kind) const override {
        QString text = QAccessibleWidget::text(kind);
        if (kind == QAccessible::Name && text.isEmpty()) {
            text = cell()->text();
        }
        return text;
    }
    [[nodiscard]] QStringList actionNames() const override {
        return QStringList{pressAction(), toggleAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (!widget()->isEnabled()) {
            return;
        }
        if (name == pressAction()) {
            cell()->click();
        } else if (name == toggleAction()) {
            cell()->toggle();
        } else {
            QAccessibleWidget::doAction(name);
        }
    }

  private:
    [[nodiscard]] QAbstractButton* cell() const { return static_cast<QAbstractButton*>(widget()); }
};

}  // namespace

RadioCellGroup::RadioCellGroup(std::vector<QAbstractButton*> cells, int columns, const QString& groupName,
                               QObject* parent)
    : QObject(parent), cells_(std::move(cells)), columns_(std::max(columns, 1)) {
    const auto count = static_cast<int>(cells_.size());
    for (int i = 0; i < count; ++i) {
        QAbstractButton* cell = cells_[static_cast<std::size_t>(i)];
        // Registered as the cell's interface before anything looks the cell up: Qt's factories
        // choose by class, and would make any checkable button a check box. Qt's cache deletes it
        // with the cell.
        QAccessible::registerAccessibleInterface(new RadioCellAccessible(cell));
        cell->setCheckable(true);
        cell->setAutoExclusive(true);
        cell->setAccessibleDescription(tr("%1, %2 of %3").arg(groupName).arg(i + 1).arg(count));
        cell->installEventFilter(this);
        // A click or Space on an unchecked cell, and the accessible toggle action, check it.
        connect(cell, &QAbstractButton::toggled, this, [this, i](bool on) {
            if (!on || settingFromCode_) {
                return;
            }
            justToggled_ = i;
            // The `clicked` of the same click, if any, comes before this turn ends.
            QTimer::singleShot(0, this, [this] { justToggled_ = -1; });
            userChose(i);
        });
        // A click on the checked cell changes nothing but is a choice too.
        connect(cell, &QAbstractButton::clicked, this, [this, i] {
            if (justToggled_ == i) {
                justToggled_ = -1;
                return;
            }
            userChose(i);
        });
    }
    placeTabStop();
}

void RadioCellGroup::setChecked(int index) {
    settingFromCode_ = true;
    const bool none = index < 0 || index >= static_cast<int>(cells_.size());
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        QAbstractButton* cell = cells_[i];
        // An auto-exclusive group refuses to uncheck its checked cell: only its last choice may be
        // taken back, which the group does when the current value is none of its cells.
        cell->setAutoExclusive(!none);
        cell->setChecked(!none && static_cast<int>(i) == index);
        cell->setAutoExclusive(true);
    }
    settingFromCode_ = false;
    placeTabStop();
}

int RadioCellGroup::checked() const {
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        if (cells_[i]->isChecked()) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void RadioCellGroup::userChose(int index) {
    placeTabStop();
    emit chosen(index);
}

void RadioCellGroup::placeTabStop() {
    const int stop = std::max(checked(), 0);
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        cells_[i]->setFocusPolicy(static_cast<int>(i) == stop ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

bool RadioCellGroup::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return QObject::eventFilter(watched, event);
    }
    const auto found = std::find(cells_.begin(), cells_.end(), watched);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (found == cells_.end() || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        return QObject::eventFilter(watched, event);
    }
    const auto from = static_cast<int>(found - cells_.begin());
    const auto count = static_cast<int>(cells_.size());
    int to = -1;
    switch (key->key()) {
        case Qt::Key_Left:
            to = std::max(from - 1, 0);
            break;
        case Qt::Key_Right:
            to = std::min(from + 1, count - 1);
            break;
        case Qt::Key_Up:
            to = from - columns_ >= 0 ? from - columns_ : from;
            break;
        case Qt::Key_Down:
            to = from + columns_ < count ? from + columns_ : from;
            break;
        case Qt::Key_Home:
            to = 0;
            break;
        case Qt::Key_End:
            to = count - 1;
            break;
        default:
            return QObject::eventFilter(watched, event);
    }
    QAbstractButton* target = cells_[static_cast<std::size_t>(to)];
    if (to != from || !target->isChecked()) {
        target->setFocus(Qt::OtherFocusReason);
        // Checking it is the user's choice, reported through its `toggled`.
        target->setChecked(true);
    }
    return true;
}

}  // namespace ketro
