/*
 * The bar above the batch list: a file-count label on the left and a flat link-coloured menu
 * button on the right that opens the add-files menu. setCount formats the text through
 * fileCountText. Colours come from the widget palette and are rebuilt on each palette change; the
 * label gets them through its palette and the button through a style sheet.
 */
#include "ui/file_list_header.h"

#include <QEvent>
#include <QHBoxLayout>

#include "ui/add_files_actions.h"
#include "ui/menu_button.h"
#include "ui/theme.h"

namespace ketro {

QString fileCountText(qint64 count) {
    // Only a count of exactly 1 takes the singular string, so 0 gives "0 files". The two strings
    // are translated separately.
    return count == 1 ? FileListHeader::tr("%1 file").arg(count) : FileListHeader::tr("%1 files").arg(count);
}

FileListHeader::FileListHeader(AddFilesActions& addFiles, QWidget* parent)
    : QWidget(parent),
      count_(new QLabel(this)),
      add_(new MenuButton(tr("+ Add Files"), addFiles.makeMenu(this), this)) {
    setObjectName(QStringLiteral("fileListHeader"));
    // Auto-fill paints the header's own background role behind its children.
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    count_->setFont(theme::fontPx(12));
    layout->addWidget(count_);
    layout->addStretch(1);
    // The button shares the label's 12 px font, so both sit on the same line height.
    add_->setFont(theme::fontPx(12));
    add_->setCursor(Qt::PointingHandCursor);
    add_->setAccessibleName(tr("Add Files"));
    layout->addWidget(add_);
    applyColors();
}

void FileListHeader::setCount(qint64 count) {
    count_->setText(fileCountText(count));
}

void FileListHeader::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyColors();
    }
}

void FileListHeader::applyColors() {
    // The count label takes the secondary text colour through its palette, so it needs no style
    // sheet.
    QPalette p = count_->palette();
    p.setColor(QPalette::WindowText, theme::secondaryText(palette()));
    count_->setPalette(p);
    const QColor link = theme::link(palette());
    // The button's text is the link colour. Its background is the link colour at 10 % opacity, or
    // 18 % on hover, and the menu arrow is hidden with a zero width. The focus rule is appended
    // after these.
    add_->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 6px;"
                       " padding: 4px 8px; }"
                       "QPushButton::menu-indicator { width: 0px; image: none; }"
                       "QPushButton:hover { background: %3; }")
            .arg(theme::cssColor(link), theme::cssColor(theme::withOpacity(link, 0.1)),
                 theme::cssColor(theme::withOpacity(link, 0.18))) +
        theme::focusFrameRule(1, link, 0, QSize(8, 4)));
}

}  // namespace ketro
