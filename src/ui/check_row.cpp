#include "ui/check_row.h"

#include <QHBoxLayout>

namespace ketro {

CheckRow::CheckRow(const QString& label, QWidget* parent)
    : QWidget(parent), box_(new QCheckBox(this)), label_(new QLabel(label, this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    box_->setAccessibleName(label);
    layout->addWidget(box_);
    layout->addWidget(label_, 1);
    connect(box_, &QCheckBox::clicked, this, &CheckRow::toggledByUser);
}

bool CheckRow::isChecked() const {
    return box_->isChecked();
}

void CheckRow::setChecked(bool checked) {
    box_->setChecked(checked);  // clicked is emitted by user interaction only
}

}  // namespace ketro
