/*
 * The empty-list drop target. It stacks a symbol, a wrapping hint and an add-files menu button,
 * accepts drags that carry local file locations, and on a drop filters them through the free
 * acceptDroppedLocations before handing what passed to `onDrop_`. Drag enter sets `isTargeted_`
 * and drag leave or drop clears it; paintEvent reads the flag to choose between a dashed outline
 * and an accent border. Text and symbol colours are pushed from the palette at construction and
 * again on every palette change.
 */
#include "ui/drop_zone_view.h"

#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/add_files_actions.h"
#include "ui/drop_filter.h"
#include "ui/menu_button.h"
#include "ui/symbol_icon.h"
#include "ui/theme.h"

namespace ketro {

DropZoneView::DropZoneView(AddFilesActions& addFiles,
                           std::function<void(std::vector<std::filesystem::path>)> onDrop, QWidget* parent)
    : QWidget(parent),
      onDrop_(std::move(onDrop)),
      addButton_(new MenuButton(tr("Add Files"), addFiles.makeMenu(this), this)),
      text_(new QLabel(tr("Drop RAW files, images or folders"), this)),
      symbol_(new SymbolIcon(QStringLiteral("photo.on.rectangle.angled"), 40, this)) {
    setObjectName(QStringLiteral("dropZone"));
    setAcceptDrops(true);
    setMinimumHeight(160);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The widget's accessible name reuses the hint text, so assistive tools announce the same
    // invitation that is shown.
    setAccessibleName(text_->text());

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    // This stretch and the closing one are equal, so the symbol, text and button stay vertically
    // centred however far the widget grows past its 160 px minimum.
    layout->addStretch(1);
    symbol_->setAccessibleName(tr("Photos"));
    layout->addWidget(symbol_, 0, Qt::AlignHCenter);
    // Full width with centred text: a label aligned inside the layout would get only its minimum
    // width and cut the wrapped text.
    text_->setAlignment(Qt::AlignCenter);
    text_->setWordWrap(true);
    layout->addWidget(text_);
    addButton_->setAccessibleName(tr("Add Files"));
    // A fixed policy keeps the button at its size hint instead of letting the layout stretch it
    // across the column.
    addButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(addButton_, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    // This must run after `text_` and `symbol_` exist, because applyColors writes to both.
    applyColors();
}

bool DropZoneView::acceptDroppedLocations(const std::vector<std::filesystem::path>& dropped) {
    // The `ketro::` qualifier is needed because this member has the same name and would otherwise
    // hide the free filter function.
    std::vector<std::filesystem::path> accepted = ketro::acceptDroppedLocations(dropped);
    // An empty result returns false without calling `onDrop_`, so the callback never receives an
    // empty list.
    if (accepted.empty()) {
        return false;
    }
    onDrop_(std::move(accepted));
    return true;
}

void DropZoneView::dragEnterEvent(QDragEnterEvent* event) {
    // Only an accepted enter lets the drag go on to this widget. Drags without local file
    // locations are left unaccepted, so they get no highlight and cannot be dropped here.
    if (event->mimeData() != nullptr && carriesFileLocations(*event->mimeData())) {
        event->acceptProposedAction();
        setTargeted(true);
    }
}

void DropZoneView::dragLeaveEvent(QDragLeaveEvent* event) {
    QWidget::dragLeaveEvent(event);
    setTargeted(false);
}

void DropZoneView::dropEvent(QDropEvent* event) {
    // The highlight is cleared first, so it also goes off when the data is null or nothing passes
    // the filter.
    setTargeted(false);
    if (event->mimeData() == nullptr) {
        return;
    }
    if (acceptDroppedLocations(droppedFileLocations(*event->mimeData()))) {
        event->acceptProposedAction();
    } else {
        // If only a file with an unsupported extension is dropped, nothing passes and the drop is
        // refused, so the source sees it was not taken.
        event->ignore();
    }
}

void DropZoneView::setTargeted(bool targeted) {
    // Repeated calls with an unchanged value schedule no repaint.
    if (isTargeted_ != targeted) {
        isTargeted_ = targeted;
        update();
    }
}

void DropZoneView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The label and the symbol have their colours set explicitly, so they do not follow a palette
    // change unless applyColors runs again.
    if (event->type() == QEvent::PaletteChange) {
        applyColors();
    }
}

void DropZoneView::applyColors() {
    const QColor secondary = theme::secondaryText(palette());
    QPalette textPalette = text_->palette();
    textPalette.setColor(QPalette::WindowText, secondary);
    text_->setPalette(textPalette);
    symbol_->setColor(secondary);
}

void DropZoneView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 1 px inset keeps the outer half of the 2 px accent pen inside the widget.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme::withOpacity(theme::controlBackground(palette()), isTargeted_ ? 0.75 : 0.5));
    painter.drawRoundedRect(box, 12, 12);
    painter.setBrush(Qt::NoBrush);
    if (isTargeted_) {
        painter.setPen(QPen(theme::accent(palette()), 2));
        painter.drawRoundedRect(box, 12, 12);
    } else {
        // A dashed outline marks the area as a place to drop files: the half-transparent fill alone
        // hardly differs from a light window background.
        QPen outline(theme::tertiaryText(palette()), 1.5, Qt::DashLine);
        // Dash lengths are in pen widths: at 1.5 px this gives 9 px dashes and 6 px gaps.
        outline.setDashPattern({6, 4});
        painter.setPen(outline);
        // The extra 0.75 inset is half the pen width, so the dashed stroke lies wholly inside the
        // filled box.
        painter.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 12, 12);
    }
}

}  // namespace ketro
