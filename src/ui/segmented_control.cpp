#include "ui/segmented_control.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QToolButton>

namespace ketro {

SegmentedControl::SegmentedControl(const QStringList& labels, QWidget* parent)
    : QWidget(parent), group_(new QButtonGroup(this)) {
    group_->setExclusive(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < labels.size(); ++i) {
        auto* button = new QToolButton(this);
        button->setText(labels[i]);
        button->setAccessibleName(labels[i]);
        button->setCheckable(true);
        button->setAutoRaise(false);
        button->setFocusPolicy(Qt::StrongFocus);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        group_->addButton(button, i);
        layout->addWidget(button);
    }
    connect(group_, &QButtonGroup::idClicked, this, &SegmentedControl::activated);
}

int SegmentedControl::currentIndex() const {
    return group_->checkedId();
}

void SegmentedControl::setCurrentIndex(int index) {
    QAbstractButton* button = group_->button(index);
    if (button == nullptr) {
        if (QAbstractButton* checked = group_->checkedButton()) {
            group_->setExclusive(false);
            checked->setChecked(false);
            group_->setExclusive(true);
        }
        return;
    }
    button->setChecked(true);  // setChecked does not emit clicked/idClicked
}

int SegmentedControl::count() const {
    return static_cast<int>(group_->buttons().size());
}

void SegmentedControl::setSegmentEnabled(int index, bool enabled) {
    if (QAbstractButton* button = group_->button(index)) {
        button->setEnabled(enabled);
    }
}

void SegmentedControl::setSegmentIcon(int index, const QIcon& icon, const QString& accessibleName) {
    if (auto* button = qobject_cast<QToolButton*>(group_->button(index))) {
        button->setText(QString());
        button->setIcon(icon);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setAccessibleName(accessibleName);
    }
}

}  // namespace ketro
