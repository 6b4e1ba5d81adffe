/*
 * Builds one preset row widget from its own copy of a UserPreset and turns its interactions into
 * requests that carry that copy. The constructor lays out the pin button, the fixed-width symbol,
 * the elided name over the summary, and the ellipsis button whose menu holds "Edit…" and "Delete".
 * applyColors tints the icons and the summary from the palette, and it runs again on every palette
 * change. A left press followed by a left release inside the row emits applyRequested. The menu
 * entries reach the library on a later turn of the event loop.
 */
#include "ui/preset_library_row.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/elided_label.h"
#include "ui/symbol_icon.h"
#include "ui/theme.h"

namespace ketro {

// The pin state, its enabled state and its help text are fixed here. No member changes them later,
// so a row that should show a new pin state must be built again.
PresetLibraryRow::PresetLibraryRow(const UserPreset& preset, bool pinned, bool pinEnabled,
                                   const QString& pinHelp, QWidget* parent)
    : QWidget(parent), preset_(preset), pinned_(pinned) {
    setObjectName(QStringLiteral("presetRow"));
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(8);

    pin_ = new QToolButton(this);
    pin_->setObjectName(QStringLiteral("pinButton"));
    pin_->setAutoRaise(true);
    pin_->setIconSize(QSize(12, 12));
    pin_->setEnabled(pinEnabled);
    pin_->setToolTip(pinHelp);
    // The help text is also the accessible name, so a screen reader hears what the tooltip shows.
    pin_->setAccessibleName(pinHelp);
    pin_->setCursor(Qt::ArrowCursor);
    pin_->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 1px; }"));
    // Every signal carries preset_, the row's own copy made in the initializer, never the caller's
    // object.
    connect(pin_, &QToolButton::clicked, this, [this] { emit pinRequested(preset_); });
    layout->addWidget(pin_);

    auto* symbolBox = new QWidget(this);
    // The fixed width keeps the text column at the same offset in every row, whatever the size of
    // the symbol drawn inside it.
    symbolBox->setFixedWidth(18);
    auto* symbolLayout = new QHBoxLayout(symbolBox);
    symbolLayout->setContentsMargins(0, 0, 0, 0);
    symbol_ = new SymbolIcon(QString::fromStdString(preset.icon), 13, symbolBox);
    symbolLayout->addWidget(symbol_, 0, Qt::AlignCenter);
    layout->addWidget(symbolBox);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->setContentsMargins(0, 0, 0, 0);
    name_ = new ElidedLabel(Qt::ElideRight, this);
    name_->setFont(theme::fontPx(12, QFont::Medium));
    name_->setText(QString::fromStdString(preset.name));
    summary_ = new ElidedLabel(Qt::ElideRight, this);
    summary_->setFont(theme::fontPx(10));
    summary_->setText(QString::fromStdString(preset.summaryText()));
    texts->addWidget(name_);
    texts->addWidget(summary_);
    // A stretch of 1 gives the texts all the leftover width, so long names and summaries elide
    // instead of pushing the ellipsis button out of the row.
    layout->addLayout(texts, 1);
    layout->addSpacing(4);

    menu_ = new QToolButton(this);
    menu_->setObjectName(QStringLiteral("rowMenuButton"));
    menu_->setAutoRaise(true);
    menu_->setIconSize(QSize(12, 12));
    menu_->setCursor(Qt::ArrowCursor);
    menu_->setAccessibleName(tr("More"));
    menu_->setStyleSheet(QStringLiteral(
        "QToolButton { border: none; padding: 1px; } QToolButton::menu-indicator { image: none; }"));
    // The menu is a child of the row, so it is deleted along with the row.
    auto* menu = new QMenu(this);
    edit_ = menu->addAction(tr("Edit…"));
    delete_ = menu->addAction(tr("Delete"));
    delete_->setObjectName(QStringLiteral("destructive"));
    // Shown with popup(), not run from the button's own press handler: what an entry does may
    // rebuild the rows, and no handler of the row may still be running when that deletes it.
    connect(menu_, &QToolButton::clicked, this,
            [this, menu] { menu->popup(menu_->mapToGlobal(QPoint(0, menu_->height()))); });
    // Queued: the menu is still closing when the action fires.
    connect(
        edit_, &QAction::triggered, this, [this] { emit editRequested(preset_); }, Qt::QueuedConnection);
    connect(
        delete_, &QAction::triggered, this, [this] { emit deleteRequested(preset_); }, Qt::QueuedConnection);
    layout->addWidget(menu_);

    // This must run after every child exists, because applyColors dereferences pin_, symbol_,
    // summary_ and menu_.
    applyColors();
}

QString PresetLibraryRow::nameText() const {
    return name_->text();
}

QString PresetLibraryRow::summaryText() const {
    return summary_->text();
}

// The pin icon is the filled symbol in the accent colour while pinned, and the outline in the
// secondary colour otherwise. The icons are rendered with their colours, so a palette change needs
// this to run again.
void PresetLibraryRow::applyColors() {
    const QPalette& colors = palette();
    const QColor accent = theme::accent(colors);
    const QColor secondary = theme::secondaryText(colors);
    pin_->setIcon(symbolIcon(pinned_ ? QStringLiteral("pin.fill") : QStringLiteral("pin"),
                             pinned_ ? accent : secondary, 12));
    symbol_->setColor(accent);
    // Changing a copy of the summary's own palette recolours only that label, not the name.
    QPalette summaryColors = summary_->palette();
    summaryColors.setColor(QPalette::WindowText, secondary);
    summary_->setPalette(summaryColors);
    menu_->setIcon(symbolIcon(QStringLiteral("ellipsis"), secondary, 12));
}

// Fills the whole widget with a rounded rectangle of radius 8 in the separator colour at 8%
// opacity. The event's region is ignored.
void PresetLibraryRow::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(shape, theme::withOpacity(theme::separator(palette()), 0.08));
}

void PresetLibraryRow::mousePressEvent(QMouseEvent* event) {
    // Any other button clears the flag, so a right press followed by a left release does not count
    // as a click.
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void PresetLibraryRow::mouseReleaseEvent(QMouseEvent* event) {
    // A click needs a recorded left press and a left release inside the row, so dragging out of
    // the row before releasing cancels it.
    const bool click =
        pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    // The emit comes last, after pressed_ has been cleared, so no member is touched once a slot
    // that may rebuild the rows has run.
    if (click) {
        emit applyRequested(preset_);
    }
}

// The base handler runs first. On a palette change, applyColors re-renders the icons and the
// summary colour.
void PresetLibraryRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyColors();
    }
}

}  // namespace ketro
