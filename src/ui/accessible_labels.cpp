/*
 * Sets accessible names and descriptions on Qt widgets, so that a combo box, a scroll area and its
 * bars each tell a screen reader what they are for, and a refresh that repeats the same words is
 * not spoken again.
 */
#include "ui/accessible_labels.h"

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QLabel>
#include <QScrollBar>
#include <QWidget>

namespace ketro {

void nameComboBox(QComboBox* box, const QString& name, QLabel* label) {
    box->setAccessibleName(name);
    if (label != nullptr) {
        label->setBuddy(box);
    } else {
        box->setAccessibleDescription(name);
    }
}

void nameScrollArea(QAbstractScrollArea* area, const QString& name) {
    area->setAccessibleName(name);
    area->verticalScrollBar()->setAccessibleName(name);
    area->horizontalScrollBar()->setAccessibleName(name);
}

void setAccessibleNameIfChanged(QWidget* widget, const QString& name) {
    if (widget->accessibleName() != name) {
        widget->setAccessibleName(name);
    }
}

void setAccessibleDescriptionIfChanged(QWidget* widget, const QString& description) {
    if (widget->accessibleDescription() != description) {
        widget->setAccessibleDescription(description);
    }
}

}  // namespace ketro
