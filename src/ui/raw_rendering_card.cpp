/*
 * Builds a card holding the "Match Camera Look" check box and a caption in the secondary text
 * colour, and binds the box both ways to the view model's matchCameraLook. A user toggle writes to
 * the model. The model's change signal calls refresh, which writes the value back into the box.
 */
#include "ui/raw_rendering_card.h"

#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "engine/conversion_view_model.h"
#include "ui/theme.h"

namespace ketro {

RawRenderingCard::RawRenderingCard(ConversionViewModel& vm, QWidget* parent)
    : QWidget(parent), vm_(vm), check_(new QCheckBox(tr("Match Camera Look"))) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new CardBox(QStringLiteral("RAW Rendering"), this);
    outer->addWidget(card);
    QVBoxLayout* layout = card->contentLayout();
    layout->setSpacing(4);
    check_->setAccessibleName(check_->text());
    layout->addWidget(check_);
    auto* caption =
        new QLabel(tr("Reproduce the camera's in-JPEG colors instead of a neutral render."), card);
    caption->setWordWrap(true);
    caption->setFont(theme::captionFont());
    QPalette p = caption->palette();
    p.setColor(QPalette::WindowText, theme::secondaryText(palette()));
    caption->setPalette(p);
    layout->addWidget(caption);
    // The caption also serves as the description a screen reader reads for the box.
    check_->setAccessibleDescription(caption->text());

    // `toggled` also carries the accessible toggle action; refresh() sets the box under a blocker.
    connect(check_, &QCheckBox::toggled, &vm_, [this](bool checked) { vm_.setMatchCameraLook(checked); });
    connect(&vm_, &ConversionViewModel::matchCameraLookChanged, this, &RawRenderingCard::refresh);
    // Shows the model's current value before any change signal arrives.
    refresh();
}

void RawRenderingCard::refresh() {
    // Without the blocker, setChecked would emit toggled and write the same value back into the
    // model.
    const QSignalBlocker blocker(check_);
    check_->setChecked(vm_.matchCameraLook());
}

}  // namespace ketro
