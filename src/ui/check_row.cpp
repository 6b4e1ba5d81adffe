#include "ui/check_row.h"

#include <QHBoxLayout>
#include <QSignalBlocker>

namespace ketro {

CheckRow::CheckRow(const QString& label, QWidget* parent)
    : QWidget(parent), box_(new QCheckBox(this)), label_(new QLabel(label, this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    box_->setAccessibleName(label);
    layout->addWidget(box_);
    layout->addWidget(label_, 1);
    // `toggled`, not `clicked`: the accessible toggle action changes the box without a click.
    connect(box_, &QCheckBox::toggled, this, &CheckRow::toggledByUser);
}

bool CheckRow::isChecked() const {
    return box_->isChecked();
}

void CheckRow::setChecked(bool checked) {
    const QSignalBlocker blocker(box_);
    box_->setChecked(checked);
}

}  // namespace ketro
