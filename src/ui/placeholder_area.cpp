#include "ui/placeholder_area.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ui/theme.h"

namespace ketro {

PlaceholderArea::PlaceholderArea(const QString& slotName, const QString& label, QWidget* parent)
    : QFrame(parent), slotName_(slotName) {
    setObjectName(QStringLiteral("placeholder"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    auto* text = new QLabel(label, this);
    text->setWordWrap(true);
    text->setFont(theme::captionFont());
    QPalette p = text->palette();
    p.setColor(QPalette::WindowText, theme::tertiaryText(palette()));
    text->setPalette(p);
    layout->addWidget(text);
    setStyleSheet(QStringLiteral("QFrame#placeholder { border: 1px dashed %1; border-radius: 6px; }")
                      .arg(theme::cssColor(theme::separator(palette()))));
    setAccessibleName(label);
}

}  // namespace ketro
