#include "ui/card_box.h"

#include <QEvent>
#include <QPainter>

#include "ui/theme.h"

namespace ketro {

namespace {

/// The card's rounded box, painted from its palette at each paint. Not a style sheet: re-setting a
/// style sheet when the palette changes re-polishes every widget inside the card, which brings back
/// the palettes those widgets had before and undoes the colours the card's views just set.
class CardFrame final : public QFrame {
  public:
    using QFrame::QFrame;

  protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        const QPalette& p = palette();
        const QColor fill =
            theme::isDark(p) ? theme::withOpacity(Qt::white, 0.05) : theme::withOpacity(Qt::black, 0.03);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(theme::withOpacity(theme::separator(p), 0.8), 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

}  // namespace

CardBox::CardBox(const QString& title, QWidget* parent)
    : QWidget(parent), title_(title), titleLabel_(new QLabel(this)), box_(new CardFrame(this)) {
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
    box_->update();
}

}  // namespace ketro
