/*
 * Runs the colour profile dialog: the saved profiles, the installed CMYK profiles filtered by a
 * search, an import button, and error and warning lines. ProfileBrowserModel holds the state. The
 * view rebuilds its row widgets when the model's query or installed list changes or when
 * OutputProfileList changes, and refreshes the check marks when the conversion view model's
 * profile choices change. Row clicks and trash buttons call back into the model, whose
 * messagesChanged updates the message lines. The installed list is reloaded on every show, and
 * colours are re-applied on each palette change.
 */
#include "ui/cmyk_profile_browser_view.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "engine/conversion_view_model.h"
#include "engine/output_profile_list.h"
#include "ui/accessible_labels.h"
#include "ui/divider.h"
#include "ui/file_chooser.h"
#include "ui/plain_text.h"
#include "ui/profile_browser_row.h"
#include "ui/symbol_icon.h"
#include "ui/tab_chain.h"
#include "ui/theme.h"

namespace ketro {
namespace {

// A fixed colour: unlike the error line's red, it does not follow the palette.
const QColor kOrange(255, 149, 0);

/// A rounded panel in the palette's text-background colour: the search field's backing and the
/// inset list's section groups.
class RoundedPanel final : public QWidget {
  public:
    // The search backing uses radius 6 with no outline; the section groups use radius 8 with a
    // 1-pixel separator outline.
    RoundedPanel(double radius, bool outlined, QWidget* parent)
        : QWidget(parent), radius_(radius), outlined_(outlined) {}

  protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(theme::controlBackground(palette()));
        if (outlined_) {
            painter.setPen(QPen(theme::separator(palette()), 1));
        } else {
            painter.setPen(Qt::NoPen);
        }
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
    }

  private:
    double radius_;
    bool outlined_;
};

QLabel* sectionHeader(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(theme::fontPx(11, QFont::DemiBold));
    label->setContentsMargins(4, 6, 4, 2);
    return label;
}

// The line starts hidden; refreshMessages shows it only while the model holds a message.
QLabel* messageLine(QWidget* parent) {
    auto* label = new QLabel(parent);
    // Errors name files and profiles.
    label->setTextFormat(Qt::PlainText);
    label->setFont(theme::captionFont());
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setContentsMargins(12, 4, 12, 0);
    label->hide();
    return label;
}

// Callers reach this layout later through group->layout(), and rebuildSaved and rebuildInstalled
// cast it back to QVBoxLayout, which holds because every group gets its layout here.
QVBoxLayout* groupLayout(QWidget* group) {
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(0);
    return layout;
}

/// Removes the rows from their group; they are deleted once control is back in the event loop,
/// since the click that asked for the rebuild may still be running inside one of them.
void discardRows(std::vector<ProfileBrowserRow*>& rows) {
    for (ProfileBrowserRow* row : rows) {
        row->hide();
        // Unparenting takes the row out of its group's layout at once, so the new rows never share
        // the group with old ones that are still waiting for deletion.
        row->setParent(nullptr);
        row->deleteLater();
    }
    rows.clear();
}

}  // namespace

// A null chooser is replaced by a DialogFileChooser, so `files_` is never null when chooseFile
// calls it.
CMYKProfileBrowserView::CMYKProfileBrowserView(ConversionViewModel& vm, OutputProfileList& profiles,
                                               std::shared_ptr<FileChooser> files,
                                               InstalledProfilesSource installedSource, QWidget* parent)
    : QDialog(parent),
      model_(new ProfileBrowserModel(vm, profiles, std::move(installedSource), this)),
      files_(files != nullptr ? std::move(files) : std::make_shared<DialogFileChooser>()) {
    setObjectName(QStringLiteral("profileBrowser"));
    setWindowTitle(tr("Color profiles"));
    // Window-modal: the dialog blocks its parent window rather than the whole application.
    setWindowModality(Qt::WindowModal);
    setFixedSize(kSize);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(12, 12, 12, 6);
    auto* title = new QLabel(tr("Color profiles"), this);
    title->setFont(theme::fontPx(13, QFont::DemiBold));
    header->addWidget(title);
    header->addStretch(1);
    import_ = new QPushButton(tr("Import .icc…"), this);
    import_->setAutoDefault(false);
    header->addWidget(import_);
    layout->addLayout(header);

    note_ = new QLabel(tr("CMYK print profiles installed on this system are listed below. For an RGB "
                          "printer/paper profile (inkjet, lab) use Import .icc…."),
                       this);
    note_->setFont(theme::captionFont());
    note_->setWordWrap(true);
    note_->setContentsMargins(12, 0, 12, 8);
    layout->addWidget(note_);

    searchBox_ = new RoundedPanel(6, false, this);
    auto* searchRow = new QHBoxLayout(searchBox_);
    searchRow->setContentsMargins(8, 6, 8, 6);
    searchRow->setSpacing(6);
    searchIcon_ = new SymbolIcon(QStringLiteral("magnifyingglass"), 14, searchBox_);
    searchRow->addWidget(searchIcon_);
    search_ = new QLineEdit(searchBox_);
    search_->setFrame(false);
    search_->setPlaceholderText(tr("Search installed profiles…"));
    search_->setAccessibleName(tr("Search installed profiles"));
    search_->setClearButtonEnabled(true);
    // The toolkit's clear button carries no text of its own.
    for (QToolButton* clear : search_->findChildren<QToolButton*>()) {
        clear->setAccessibleName(tr("Clear search"));
    }
    searchRow->addWidget(search_, 1);
    auto* searchMargin = new QHBoxLayout();
    searchMargin->setContentsMargins(12, 0, 12, 0);
    searchMargin->addWidget(searchBox_);
    layout->addLayout(searchMargin);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab goes to the rows, which the area scrolls into view; the area is no stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    nameScrollArea(scroll, tr("Installed profiles"));
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(12, 6, 12, 8);
    list->setSpacing(4);
    savedHeader_ = sectionHeader(tr("Saved"), content);
    list->addWidget(savedHeader_);
    savedGroup_ = new RoundedPanel(8, true, content);
    groupLayout(savedGroup_);
    list->addWidget(savedGroup_);
    // The text is left empty here; rebuildInstalled fills it from the model on each rebuild.
    installedHeader_ = sectionHeader(QString(), content);
    list->addWidget(installedHeader_);
    installedGroup_ = new RoundedPanel(8, true, content);
    groupLayout(installedGroup_);
    list->addWidget(installedGroup_);
    list->addStretch(1);
    scroll->setWidget(content);
    // With neither the viewport nor the content filling its background, the dialog's background
    // shows between the rounded groups.
    scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);

    error_ = messageLine(this);
    error_->setObjectName(QStringLiteral("profileBrowserError"));
    layout->addWidget(error_);
    warning_ = messageLine(this);
    warning_->setObjectName(QStringLiteral("profileBrowserWarning"));
    layout->addWidget(warning_);
    layout->addSpacing(6);
    layout->addWidget(new Divider(this));

    auto* footer = new QHBoxLayout();
    footer->setContentsMargins(12, 12, 12, 12);
    footer->addStretch(1);
    done_ = new QPushButton(tr("Done"), this);
    done_->setDefault(true);
    footer->addWidget(done_);
    layout->addLayout(footer);

    connect(import_, &QPushButton::clicked, this, &CMYKProfileBrowserView::chooseFile);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    // Typing reaches the model, whose queryChanged then rebuilds the installed rows; the view
    // never filters anything itself.
    connect(search_, &QLineEdit::textChanged, model_, &ProfileBrowserModel::setQuery);
    connect(model_, &ProfileBrowserModel::queryChanged, this, &CMYKProfileBrowserView::rebuildInstalled);
    connect(model_, &ProfileBrowserModel::installedChanged, this, &CMYKProfileBrowserView::rebuildInstalled);
    connect(model_, &ProfileBrowserModel::messagesChanged, this, &CMYKProfileBrowserView::refreshMessages);
    // Changes to the saved list, such as an add, import or delete made through the model, come
    // back here as a full rebuild of the saved rows.
    connect(&profiles, &OutputProfileList::profilesChanged, this, &CMYKProfileBrowserView::rebuildSaved);
    connect(&vm, &ConversionViewModel::colorProfileChanged, this, &CMYKProfileBrowserView::refreshMarks);
    connect(&vm, &ConversionViewModel::cmykProfileIDChanged, this, &CMYKProfileBrowserView::refreshMarks);
    connect(&vm, &ConversionViewModel::customRGBProfileIDChanged, this,
            &CMYKProfileBrowserView::refreshMarks);

    // Colours first, then both rebuilds (the saved one also sets the marks), then the message
    // lines, so the dialog is complete before its first show.
    applyColors();
    rebuildSaved();
    rebuildInstalled();
    refreshMessages();
}

void CMYKProfileBrowserView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Profiles installed while the dialog was closed appear on the next show; the reload's
    // installedChanged triggers rebuildInstalled.
    model_->reloadInstalled();
}

void CMYKProfileBrowserView::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyColors();
    }
}

void CMYKProfileBrowserView::applyColors() {
    const QColor secondary = theme::secondaryText(palette());
    for (QLabel* label : {note_, savedHeader_, installedHeader_}) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, secondary);
        label->setPalette(p);
    }
    searchIcon_->setColor(secondary);
    QPalette searchPalette = search_->palette();
    searchPalette.setColor(QPalette::Base, theme::controlBackground(palette()));
    // The style's own placeholder colour is nearly invisible on dark text backgrounds.
    searchPalette.setColor(QPalette::PlaceholderText, secondary);
    search_->setPalette(searchPalette);
    QPalette errorPalette = error_->palette();
    errorPalette.setColor(QPalette::WindowText, theme::systemRed(palette()));
    error_->setPalette(errorPalette);
    QPalette warningPalette = warning_->palette();
    warningPalette.setColor(QPalette::WindowText, kOrange);
    warning_->setPalette(warningPalette);
}

void CMYKProfileBrowserView::chooseFile() {
    // The model receives a path only through this callback, that is, only once the chooser hands
    // one back.
    files_->chooseFile(this, tr("ICC profiles (*.icc *.icm)"),
                       [this](std::filesystem::path location) { model_->importProfileFile(location); });
}

void CMYKProfileBrowserView::rebuildSaved() {
    discardRows(savedRows_);
    auto* layout = static_cast<QVBoxLayout*>(savedGroup_->layout());
    // Rows are added in the order of profiles(); refreshMarks relies on that order to pair rows
    // with entries by index.
    for (const CMYKProfileRef& entry : model_->profiles().profiles()) {
        auto* row = new ProfileBrowserRow(ProfileBrowserModel::rowLabel(entry.space, entry.name),
                                          entry.source == CMYKProfileRef::Source::imported, savedGroup_);
        row->setObjectName(QStringLiteral("savedProfileRow"));
        row->setProperty("profileID", QString::fromStdString(entry.id));
        connect(row, &ProfileBrowserRow::clicked, this,
                [this, id = entry.id, space = entry.space] { model_->selectOutputProfile(id, space); });
        connect(row, &ProfileBrowserRow::removeRequested, this,
                [this, entry] { model_->deleteSavedProfile(entry); });
        layout->addWidget(row);
        savedRows_.push_back(row);
    }
    placeRowsInTabChain();
    refreshMarks();
}

void CMYKProfileBrowserView::rebuildInstalled() {
    installedHeader_->setText(model_->installedHeader());
    discardRows(installedRows_);
    auto* layout = static_cast<QVBoxLayout*>(installedGroup_->layout());
    for (const InstalledCMYKProfile& profile : model_->filteredInstalled()) {
        auto* row = new ProfileBrowserRow(ProfileBrowserModel::rowLabel(profile.space, profile.name), false,
                                          installedGroup_);
        row->setObjectName(QStringLiteral("installedProfileRow"));
        row->setProperty("profilePath", QString::fromStdString(profile.path));
        row->setToolTip(plainToolTip(QString::fromStdString(profile.path)));
        connect(row, &ProfileBrowserRow::clicked, this,
                [this, profile] { model_->addInstalledProfile(profile); });
        layout->addWidget(row);
        installedRows_.push_back(row);
    }
    // An empty filter result hides the whole outlined group, so no empty box shows under the
    // header.
    installedGroup_->setVisible(!installedRows_.empty());
    placeRowsInTabChain();
}

void CMYKProfileBrowserView::placeRowsInTabChain() {
    // Rows are made after "Done": Tab goes from the search field through the saved rows (each with
    // its trash button) and the installed ones, then to "Done", as they are read.
    std::vector<QWidget*> stops;
    // Saved rows come before installed ones, each row followed by its remove button, matching the
    // order in which they are read.
    for (const std::vector<ProfileBrowserRow*>* rows : {&savedRows_, &installedRows_}) {
        for (ProfileBrowserRow* row : *rows) {
            stops.push_back(row);
            stops.push_back(row->removeButton());
        }
    }
    placeInTabChainAfter(search_, stops);
}

void CMYKProfileBrowserView::refreshMarks() {
    const auto& entries = model_->profiles().profiles();
    // Both sizes bound the loop, so if the saved list changes before rebuildSaved runs, the index
    // never runs past either one.
    for (std::size_t i = 0; i < savedRows_.size() && i < entries.size(); ++i) {
        savedRows_[i]->setMarked(model_->isSelectedOutputProfile(entries[i].id, entries[i].space));
    }
}

void CMYKProfileBrowserView::refreshMessages() {
    error_->setVisible(model_->error().has_value());
    // value_or clears the text when there is no message, so a hidden line keeps no stale text.
    error_->setText(model_->error().value_or(QString()));
    warning_->setVisible(model_->warning().has_value());
    warning_->setText(model_->warning().value_or(QString()));
}

}  // namespace ketro
