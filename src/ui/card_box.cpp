#include "ui/card_box.h"

#include <QEvent>

#include "ui/theme.h"

namespace ketro {

CardBox::CardBox(const QString& title, QWidget* parent)
    : QWidget(parent), title_(title), titleLabel_(new QLabel(this)), box_(new QFrame(this)) {
    setObjectName(QStringLiteral("card"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(6);

    QFont font = theme::fontPx(11, QFont::DemiBold);
    font.setCapitalization(QFont::AllUppercase);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    titleLabel_->setFont(font);
    titleLabel_->setText(title);
    titleLabel_->setContentsMargins(4, 0, 0, 0);
    outer->addWidget(titleLabel_);

    box_->setObjectName(QStringLiteral("cardBox"));
    contentLayout_ = new QVBoxLayout(box_);
    contentLayout_->setContentsMargins(10, 10, 10, 10);
    contentLayout_->setSpacing(8);
    outer->addWidget(box_);

    setAccessibleName(title);
    applyColors();
}

void CardBox::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyColors();
    }
}

void CardBox::applyColors() {
    const QPalette& p = palette();
    QPalette titlePalette = titleLabel_->palette();
    titlePalette.setColor(QPalette::WindowText, theme::secondaryText(p));
    titleLabel_->setPalette(titlePalette);
    const QColor fill =
        theme::isDark(p) ? theme::withOpacity(Qt::white, 0.05) : theme::withOpacity(Qt::black, 0.03);
    box_->setStyleSheet(
        QStringLiteral("QFrame#cardBox { background: %1; border: 1px solid %2; border-radius: 8px; }")
            .arg(theme::cssColor(fill), theme::cssColor(theme::withOpacity(theme::separator(p), 0.8))));
}

}  // namespace ketro
