/*
 * Shows one detected camera or memory card as a clickable rounded strip in the source column. The
 * constructor lays out the symbol, the name and subtitle labels, and a trailing chevron or
 * spinner. It lets mouse events pass through those children so the button itself receives every
 * press, and wires `onTap` to `clicked`. applyLook maps the source type and prefetch state through
 * cameraBannerLook to the symbol, subtitle, accessible description and which indicator shows.
 * applyColors re-tints the children from the palette at construction and on each palette change,
 * and paintEvent draws the background and border.
 */
#include "ui/camera_source_banner_view.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/accessible_labels.h"
#include "ui/busy_spinner.h"
#include "ui/symbol_icon.h"
#include "ui/theme.h"

namespace ketro {

// The volume test comes first, so a card gets the same look whatever `isPreloading` says; only a
// non-volume source that is preloading gets the spinner.
CameraBannerLook cameraBannerLook(CameraSource::SourceType type, bool isPreloading) {
    if (type == CameraSource::SourceType::volume) {
        return {QStringLiteral("sdcard"), CameraSourceBannerView::tr("Click to browse DCIM"), false};
    }
    if (isPreloading) {
        return {QStringLiteral("camera"), CameraSourceBannerView::tr("Loading previews…"), true};
    }
    return {QStringLiteral("camera"), CameraSourceBannerView::tr("Click to browse camera files"), false};
}

CameraSourceBannerView::CameraSourceBannerView(CameraSource source, bool isPreloading,
                                               std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent),
      source_(std::move(source)),
      isPreloading_(isPreloading),
      symbol_(new SymbolIcon(QStringLiteral("camera"), 20, this)),
      name_(new QLabel(this)),
      subtitle_(new QLabel(this)),
      chevron_(new SymbolIcon(QStringLiteral("chevron.right"), 11, this)),
      spinner_(new BusySpinner(14, this)) {
    setObjectName(QStringLiteral("cameraSourceBanner"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(source_.name);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    row->addWidget(symbol_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    name_->setText(source_.name);
    name_->setTextFormat(Qt::PlainText);
    name_->setFont(theme::fontPx(13, QFont::Medium));
    subtitle_->setTextFormat(Qt::PlainText);
    subtitle_->setFont(theme::fontPx(11));
    texts->addWidget(name_);
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);
    row->addWidget(chevron_, 0, Qt::AlignVCenter);
    row->addWidget(spinner_, 0, Qt::AlignVCenter);
    // The labels are the banner's face: clicks on them are the banner's clicks.
    for (QWidget* child :
         {static_cast<QWidget*>(symbol_), static_cast<QWidget*>(name_), static_cast<QWidget*>(subtitle_),
          static_cast<QWidget*>(chevron_), static_cast<QWidget*>(spinner_)}) {
        // Without this a press on a label or icon would land on that child, and the button would
        // never see the press or emit `clicked`.
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // An empty `onTap` connects nothing; the banner still emits `clicked`.
    if (onTap) {
        connect(this, &QAbstractButton::clicked, this, [tap = std::move(onTap)] { tap(); });
    }
    // Only applyLook sets the symbol, subtitle and indicator, and setPreloading skips it when the
    // value is unchanged, so it must run once here.
    applyLook();
    applyColors();
}

void CameraSourceBannerView::setPreloading(bool isPreloading) {
    if (isPreloading_ != isPreloading) {
        isPreloading_ = isPreloading;
        applyLook();
    }
}

QString CameraSourceBannerView::symbolName() const {
    return symbol_->symbolName();
}

bool CameraSourceBannerView::showsSpinner() const {
    // isHidden reports the state applyLook set even while the banner itself is not on screen,
    // where isVisible would say false.
    return !spinner_->isHidden();
}

QSize CameraSourceBannerView::sizeHint() const {
    // With the fixed vertical size policy, the banner's height is the labels' height plus the
    // 10-pixel margins above and below.
    return layout()->sizeHint();
}

void CameraSourceBannerView::applyLook() {
    const CameraBannerLook look = cameraBannerLook(source_.type, isPreloading_);
    symbol_->setSymbolName(look.symbol);
    subtitle_->setText(look.subtitle);
    // What a click does, said after the source's name.
    setAccessibleDescriptionIfChanged(this, look.subtitle);
    // Exactly one of the spinner and the chevron is visible at a time.
    spinner_->setVisible(look.showsSpinner);
    chevron_->setVisible(!look.showsSpinner);
}

void CameraSourceBannerView::applyColors() {
    const QPalette& p = palette();
    symbol_->setColor(theme::accent(p));
    chevron_->setColor(theme::secondaryText(p));
    QPalette subtitlePalette = subtitle_->palette();
    // Only the WindowText role of the subtitle's own palette is changed, so its other roles stay
    // as inherited.
    subtitlePalette.setColor(QPalette::WindowText, theme::secondaryText(p));
    subtitle_->setPalette(subtitlePalette);
}

void CameraSourceBannerView::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyColors();
    }
}

void CameraSourceBannerView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& p = palette();
    // The half-pixel inset puts the 1-pixel border on pixel centres inside the widget, so
    // antialiasing neither clips nor smears it.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 8, 8);
    painter.fillPath(shape, theme::withOpacity(theme::controlBackground(p), 0.7));
    // Focused: the full accent colour; otherwise the accent at 30% opacity.
    const QColor border = hasFocus() ? theme::accent(p) : theme::withOpacity(theme::accent(p), 0.3);
    painter.setPen(QPen(border, 1));
    painter.drawPath(shape);
}

}  // namespace ketro
