/*
 * Builds the "My Presets" popover and keeps it in step with the preset store. The view owns the
 * file dialogs, a PresetLibraryModel over the store and view model, and a PresetListModel over
 * that model. The list's requests reach the model by preset id, and each store change or import
 * message change runs refresh, which re-reads the count, the switch, the note, the list height,
 * the export state and the message placement. openEditor opens the sheet when the model starts an
 * edit. activeWindowChanged runs one turn after each focus-window change and either keeps the
 * library active or closes it.
 */
#include "ui/preset_library_view.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>
#include <QWindow>
#include <algorithm>

#include "presets/preset_list_model.h"
#include "presets/preset_store.h"
#include "ui/dialog_preset_file_dialogs.h"
#include "ui/divider.h"
#include "ui/preset_editor_sheet.h"
#include "ui/preset_library_list.h"
#include "ui/symbol_icon.h"
#include "ui/theme.h"

namespace ketro {
namespace {

// Fixed popover width. placeMessage also uses it to work out how much room the footer has.
constexpr int kWidth = 320;
// Cap on the list's height; a list taller than this scrolls.
constexpr int kMaxRowsHeight = 280;

// Sets both roles, so labels and buttons take the same colour.
void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

// Plain text, so a preset name or an import message is never read as rich text.
QLabel* label(const QString& text, const QFont& font, QWidget* parent) {
    auto* created = new QLabel(text, parent);
    created->setFont(font);
    created->setTextFormat(Qt::PlainText);
    return created;
}

QToolButton* footerButton(const QString& text, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setFont(theme::fontPx(11));
    button->setIconSize(QSize(11, 11));
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
    return button;
}

}  // namespace

// The member declaration order matters here: dialogs_ must exist before model_ takes *dialogs_,
// and model_ before listModel_ wraps it. An empty factory falls back to DialogPresetFileDialogs.
PresetLibraryView::PresetLibraryView(ConversionViewModel& vm, PresetStore& store,
                                     std::function<void(const std::string&)> markActive,
                                     const PresetFileDialogsFactory& fileDialogs, QWidget* parent)
    : QFrame(parent, Qt::Dialog | Qt::FramelessWindowHint),
      store_(store),
      markActive_(std::move(markActive)),
      dialogs_(fileDialogs ? fileDialogs(this) : std::make_unique<DialogPresetFileDialogs>(this)),
      model_(std::make_unique<PresetLibraryModel>(store, vm, *dialogs_)),
      listModel_(std::make_unique<PresetListModel>(*model_)) {
    setObjectName(QStringLiteral("presetLibrary"));
    // Every close path (Escape, applying a preset, losing the activation) destroys the view, its
    // models and its child sheet.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("My Presets"));
    setFixedWidth(kWidth);
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(14, 12, 14, 6);
    title_ = label(tr("My Presets"), theme::fontPx(13, QFont::DemiBold), this);
    header->addWidget(title_);
    header->addStretch(1);
    pinnedCount_ = label(QString(), theme::fontPx(10), this);
    pinnedCount_->setObjectName(QStringLiteral("pinnedCount"));
    header->addWidget(pinnedCount_);
    layout->addLayout(header);

    auto* switchRow = new QHBoxLayout;
    switchRow->setContentsMargins(14, 0, 14, 8);
    suggestions_ = new QCheckBox(tr("Show suggestions"), this);
    suggestions_->setFont(theme::fontPx(12));
    // `toggled` also carries the accessible toggle action; refreshes set the box under a blocker.
    connect(suggestions_, &QCheckBox::toggled, this, [this](bool on) { store_.setShowSuggestions(on); });
    switchRow->addWidget(suggestions_);
    layout->addLayout(switchRow);

    note_ = label(QString(), theme::fontPx(10), this);
    note_->setObjectName(QStringLiteral("pinLimitNote"));
    note_->setWordWrap(true);
    note_->setContentsMargins(14, 0, 14, 8);
    layout->addWidget(note_);

    list_ = new PresetLibraryList(*listModel_, this);
    connect(list_, &PresetLibraryList::applyRequested, this, [this](const Uuid& id) {
        // The id is looked up again because rows may have moved since the request. An id no longer
        // listed gives a null preset, and nothing happens.
        const UserPreset* chosen = listModel_->presetAt(listModel_->rowOf(id));
        if (chosen == nullptr) {
            return;
        }
        // The marker that apply returns reaches the preset bar only when a callback was given. The
        // popover then closes.
        const std::string marker = model_->apply(*chosen);
        if (markActive_) {
            markActive_(marker);
        }
        close();
    });
    // Pin and delete need no preset lookup here; the model takes the id directly.
    connect(list_, &PresetLibraryList::pinRequested, model_.get(), &PresetLibraryModel::togglePin);
    connect(list_, &PresetLibraryList::editRequested, this, [this](const Uuid& id) {
        if (const UserPreset* chosen = listModel_->presetAt(listModel_->rowOf(id))) {
            // The model's edit signals editingChanged, which runs openEditor.
            model_->edit(*chosen);
        }
    });
    connect(list_, &PresetLibraryList::deleteRequested, model_.get(), &PresetLibraryModel::deletePreset);
    layout->addWidget(list_);

    empty_ = new QWidget(this);
    empty_->setObjectName(QStringLiteral("emptyState"));
    auto* emptyLayout = new QVBoxLayout(empty_);
    emptyLayout->setContentsMargins(18, 24, 18, 24);
    emptyLayout->setSpacing(6);
    emptySymbol_ = new SymbolIcon(QStringLiteral("slider.horizontal.3"), 28, empty_);
    emptyLayout->addWidget(emptySymbol_, 0, Qt::AlignHCenter);
    auto* emptyTitle = label(tr("No presets yet"), theme::fontPx(12, QFont::Medium), empty_);
    emptyLayout->addWidget(emptyTitle, 0, Qt::AlignHCenter);
    emptyText_ = label(tr("Dial in your settings, then save them here. Pin up to 3 to keep them on the bar."),
                       theme::fontPx(11), empty_);
    emptyText_->setWordWrap(true);
    emptyText_->setAlignment(Qt::AlignHCenter);
    emptyLayout->addWidget(emptyText_);
    layout->addWidget(empty_);

    layout->addWidget(new Divider(this));
    auto* saveRow = new QHBoxLayout;
    saveRow->setContentsMargins(14, 10, 14, 10);
    saveCurrent_ = new QPushButton(tr("Save current settings…"), this);
    saveCurrent_->setObjectName(QStringLiteral("saveCurrentSettings"));
    saveCurrent_->setFlat(true);
    saveCurrent_->setFont(theme::fontPx(12, QFont::Medium));
    saveCurrent_->setIconSize(QSize(12, 12));
    saveCurrent_->setCursor(Qt::PointingHandCursor);
    saveCurrent_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    saveCurrent_->setStyleSheet(
        QStringLiteral("QPushButton { text-align: left; border: none; padding: 0; }"));
    connect(saveCurrent_, &QPushButton::clicked, model_.get(), &PresetLibraryModel::saveCurrentSettings);
    saveRow->addWidget(saveCurrent_);
    layout->addLayout(saveRow);
    layout->addWidget(new Divider(this));

    footer_ = new QHBoxLayout;
    footer_->setContentsMargins(14, 8, 14, 8);
    footer_->setSpacing(14);
    import_ = footerButton(tr("Import…"), this);
    export_ = footerButton(tr("Export…"), this);
    message_ = label(QString(), theme::fontPx(10), this);
    message_->setObjectName(QStringLiteral("importMessage"));
    // The dialogs run modally inside these slots; queued so that the button's own click ends first.
    connect(import_, &QToolButton::clicked, model_.get(), &PresetLibraryModel::importPresets,
            Qt::QueuedConnection);
    connect(export_, &QToolButton::clicked, model_.get(), &PresetLibraryModel::exportPresets,
            Qt::QueuedConnection);
    footer_->addWidget(import_);
    footer_->addWidget(export_);
    footer_->addStretch(1);
    footer_->addWidget(message_);
    layout->addLayout(footer_);
    // Starts empty; placeMessage moves the message label into it when the text is too wide for the
    // footer.
    messageBelow_ = new QVBoxLayout;
    messageBelow_->setContentsMargins(14, 0, 14, 8);
    layout->addLayout(messageBelow_);

    // Runs on every editingChanged signal; openEditor itself ignores the signal when there is
    // nothing to open or a sheet is already open.
    connect(model_.get(), &PresetLibraryModel::editingChanged, this, &PresetLibraryView::openEditor);
    connect(model_.get(), &PresetLibraryModel::importMessageChanged, this, &PresetLibraryView::refresh);
    // The list model has taken each change of the store before these run: it connected first.
    connect(&store_, &PresetStore::presetsChanged, this, &PresetLibraryView::refresh);
    connect(&store_, &PresetStore::pinnedIDsChanged, this, &PresetLibraryView::refresh);
    connect(&store_, &PresetStore::showSuggestionsChanged, this, &PresetLibraryView::refresh);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] {
        // Decided a turn later, when the activation has settled.
        QTimer::singleShot(0, this, &PresetLibraryView::activeWindowChanged);
    });

    // Colours are applied first; refresh then sets texts, visibility and sizes, and ends with
    // adjustSize.
    applyColors();
    refresh();
}

PresetLibraryView::~PresetLibraryView() = default;

PresetEditorSheet* PresetLibraryView::editorSheet() const {
    return editor_;
}

void PresetLibraryView::popUp(QWidget* anchor) {
    // The size is settled first, so width() and height() are final before the position is worked
    // out.
    adjustSize();
    if (anchor != nullptr) {
        const QPoint below = anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height()));
        // Centres the popover under the anchor, 4 px below it. For example, an anchor centre at x
        // 500 with a width of 320 gives a left edge of 340.
        QPoint topLeft(below.x() - width() / 2, below.y() + 4);
        if (const QScreen* screen = anchor->screen()) {
            const QRect area = screen->availableGeometry();
            // std::max keeps the clamp's upper bound at or above its lower bound even on an area
            // narrower than the popover. For example, with a right edge of 1919, the left edge is
            // at most 1599.
            topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - width())));
            topLeft.setY(std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() - height())));
        }
        move(topLeft);
    }
    show();
    raise();
    activateWindow();
}

void PresetLibraryView::refresh() {
    const std::optional<QString> count = model_->pinnedCountText();
    pinnedCount_->setVisible(count.has_value());
    pinnedCount_->setText(count.value_or(QString()));
    {
        // The blocker stops setChecked from emitting toggled, which would write the value straight
        // back to the store.
        const QSignalBlocker blocker(suggestions_);
        suggestions_->setChecked(store_.showSuggestions());
    }
    const std::optional<QString> note = model_->pinLimitNote();
    note_->setVisible(note.has_value());
    note_->setText(note.value_or(QString()));
    const bool any = listModel_->rowCount() > 0;
    // With no rows, the list is hidden and the empty state shows instead. The height is capped
    // either way: a content height of 400 becomes 280 and scrolls, while 150 stays 150.
    list_->setVisible(any);
    // One widget whatever the number of rows: its height is set here, not by a layout of rows.
    list_->setFixedHeight(std::min(list_->contentHeight(), kMaxRowsHeight));
    empty_->setVisible(!any);
    export_->setEnabled(model_->canExport());
    const std::optional<QString>& message = model_->importMessage();
    message_->setVisible(message.has_value());
    message_->setText(message.value_or(QString()));
    // The placement depends on the new text, so it runs after the text is set. adjustSize then
    // lets the popover grow or shrink to fit.
    placeMessage();
    adjustSize();
}

void PresetLibraryView::placeMessage() {
    // Beside the buttons while it fits there on one line; below them, across the whole width and
    // wrapped as needed, when it does not, so that a long message is never cut.
    const int besideWidth = kWidth - footer_->contentsMargins().left() - footer_->contentsMargins().right() -
                            import_->sizeHint().width() - export_->sizeHint().width() -
                            2 * footer_->spacing();
    // With buttons 60 px wide, the room is 320 − 14 − 14 − 60 − 60 − 28 = 144 px. An empty message
    // measures 0, so the hidden label stays in the footer.
    const bool fits = message_->fontMetrics().horizontalAdvance(message_->text()) <= besideWidth;
    QLayout* wanted = fits ? static_cast<QLayout*>(footer_) : messageBelow_;
    // If the label is already where it belongs, nothing is moved, so repeated refreshes leave the
    // layouts untouched.
    if (wanted->indexOf(message_) >= 0) {
        return;
    }
    // Only one of the two layouts holds the label; removing it from both clears it whichever one
    // that is.
    footer_->removeWidget(message_);
    messageBelow_->removeWidget(message_);
    message_->setWordWrap(!fits);
    if (fits) {
        footer_->addWidget(message_);
        message_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    } else {
        messageBelow_->addWidget(message_);
        message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
}

// The icons are rendered in the palette's colours, so they are rebuilt on each palette change
// along with the secondary-text labels.
void PresetLibraryView::applyColors() {
    const QPalette& colors = palette();
    const QColor secondary = theme::secondaryText(colors);
    setTextColor(pinnedCount_, secondary);
    setTextColor(note_, secondary);
    setTextColor(emptyText_, secondary);
    setTextColor(message_, secondary);
    emptySymbol_->setColor(secondary);
    const QColor text = colors.color(QPalette::WindowText);
    saveCurrent_->setIcon(symbolIcon(QStringLiteral("plus.circle"), text, 12));
    import_->setIcon(symbolIcon(QStringLiteral("square.and.arrow.down"), text, 11));
    export_->setIcon(symbolIcon(QStringLiteral("square.and.arrow.up"), text, 11));
    // The ID selector limits the border to this frame and keeps it off any QFrame child.
    setStyleSheet(QStringLiteral("QFrame#presetLibrary { border: 1px solid %1; }")
                      .arg(theme::cssColor(theme::separator(colors))));
}

void PresetLibraryView::openEditor() {
    const std::optional<UserPreset>& editing = model_->editing();
    // A second editingChanged while a sheet is open does not open another one. editor_ becomes
    // null by itself once the sheet is deleted on close.
    if (!editing || editor_ != nullptr) {
        return;
    }
    // The sheet is a child of the library, so it closes and is deleted along with it.
    editor_ = new PresetEditorSheet(*editing, model_->isNew(), store_, this);
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    connect(editor_, &QDialog::finished, model_.get(), &PresetLibraryModel::endEditing);
    // A window manager activates another window when the sheet goes (under some, the main window):
    // the library takes the activation back, with the focus where it was in it.
    connect(editor_, &QDialog::finished, this, [this] {
        // The flag is set right away, before the activation change it is meant to catch arrives.
        // The raise waits a turn and only happens while the library is still shown.
        reclaiming_ = true;
        QTimer::singleShot(0, this, [this] {
            if (isVisible()) {
                raise();
                activateWindow();
            }
        });
    });
    editor_->open();
}

// There are four cases. Hidden, or no active window: nothing happens. The library or one of its
// own windows is active: the reclaim flag is cleared. A reclaim is pending or the sheet is open:
// the library takes the activation back. Any other window: the library closes.
void PresetLibraryView::activeWindowChanged() {
    const QWidget* active = QApplication::activeWindow();
    if (!isVisible() || active == nullptr) {
        return;
    }
    if (owns(active)) {
        reclaiming_ = false;
        return;
    }
    if (reclaiming_ || editor_ != nullptr) {
        // The activation the sheet's end gave away, or one while the sheet is still going: not the
        // user's.
        reclaiming_ = false;
        raise();
        activateWindow();
        return;
    }
    // The view is deleted on close, so this ends the popover.
    close();
}

// Walks the parent chain from `window`. It is true for the library itself and for any window whose
// parents lead to it, such as the editor sheet; a null `window` gives false.
bool PresetLibraryView::owns(const QWidget* window) const {
    for (const QWidget* widget = window; widget != nullptr; widget = widget->parentWidget()) {
        if (widget == this) {
            return true;
        }
    }
    return false;
}

// Escape closes (and so deletes) the popover; every other key goes to QFrame.
void PresetLibraryView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QFrame::keyPressEvent(event);
}

// The base handler runs first, then applyColors rebuilds the palette-dependent colours and icons.
void PresetLibraryView::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyColors();
    }
}

}  // namespace ketro
