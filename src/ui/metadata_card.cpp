#include "ui/metadata_card.h"

#include <QEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "engine/conversion_view_model.h"
#include "ui/card_box.h"
#include "ui/divider.h"
#include "ui/theme.h"

namespace ketro {

MetadataCard::MetadataCard(ConversionViewModel& vm, QWidget* parent) : QWidget(parent), vm_(vm) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new CardBox(QStringLiteral("Metadata"), this);
    box_ = card;
    outer->addWidget(card);
    card->contentLayout()->setSpacing(10);

    copyright_ = addField(QStringLiteral("Copyright"), QStringLiteral("© 2025 Your Name"));
    author_ = addField(QStringLiteral("Author"), QStringLiteral("Your Name"));
    caption_ = addField(QStringLiteral("Caption"), QStringLiteral("Description"));
    card->contentLayout()->addWidget(new Divider(card));
    // One toggle with its text: a click on the text toggles it too.
    removeGPS_ = new QCheckBox(tr("Remove GPS from export"), card);
    card->contentLayout()->addWidget(removeGPS_, 0, Qt::AlignLeft);
    // HEIC, WebP, AVIF and JPEG XL output carries Exif and XMP but has no place for the source's
    // IPTC block, so the note names the formats that keep all of it.
    note_ = new QLabel(
        tr("Keywords, rating, label and IPTC from the source are preserved in JPEG, PNG and TIFF output."),
        card);
    note_->setWordWrap(true);
    note_->setFont(theme::captionFont());
    card->contentLayout()->addWidget(note_);

    // `textChanged` carries every way text gets into a field: typing, pasting, and a set through the
    // accessibility interface (a screen reader's or voice control's "set text"), which `textEdited`
    // misses. refresh() sets the fields under signal blockers, so a model change never writes back.
    connect(copyright_, &QLineEdit::textChanged, this, [this](const QString& text) {
        MetadataSettings settings = vm_.metadataSettings();
        settings.copyright = text.toStdString();
        vm_.setMetadataSettings(settings);
    });
    connect(author_, &QLineEdit::textChanged, this, [this](const QString& text) {
        MetadataSettings settings = vm_.metadataSettings();
        settings.author = text.toStdString();
        vm_.setMetadataSettings(settings);
    });
    connect(caption_, &QLineEdit::textChanged, this, [this](const QString& text) {
        MetadataSettings settings = vm_.metadataSettings();
        settings.caption = text.toStdString();
        vm_.setMetadataSettings(settings);
    });
    // `toggled` also carries Space and the accessible toggle action; refresh() blocks it.
    connect(removeGPS_, &QCheckBox::toggled, this, [this](bool on) {
        MetadataSettings settings = vm_.metadataSettings();
        settings.removeGPS = on;
        vm_.setMetadataSettings(settings);
    });
    connect(&vm_, &ConversionViewModel::metadataSettingsChanged, this, &MetadataCard::refresh);
    applyColors();
    refresh();
}

QLineEdit* MetadataCard::addField(const QString& label, const QString& placeholder) {
    auto* column = new QWidget(box_);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* title = new QLabel(label, column);
    title->setFont(theme::fontPx(11));
    labels_ << title;
    layout->addWidget(title);
    auto* field = new QLineEdit(column);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(label);
    layout->addWidget(field);
    static_cast<CardBox*>(box_)->contentLayout()->addWidget(column);
    return field;
}

void MetadataCard::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyColors();
    }
}

void MetadataCard::applyColors() {
    const QColor secondary = theme::secondaryText(palette());
    QList<QLabel*> all = labels_;
    all << note_;
    for (QLabel* label : all) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, secondary);
        label->setPalette(p);
    }
}

void MetadataCard::refresh() {
    const MetadataSettings& settings = vm_.metadataSettings();
    const auto show = [](QLineEdit* field, const std::string& value) {
        const QString text = QString::fromStdString(value);
        if (field->text() != text) {
            const QSignalBlocker blocker(field);
            field->setText(text);
        }
    };
    show(copyright_, settings.copyright);
    show(author_, settings.author);
    show(caption_, settings.caption);
    const QSignalBlocker blocker(removeGPS_);
    removeGPS_->setChecked(settings.removeGPS);
}

}  // namespace ketro
