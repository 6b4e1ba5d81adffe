/*
 * Builds the "Output" card and keeps it in step with the view model. The card's own edits go
 * straight to the view model. Four of the model's change signals, and any palette change, run
 * refresh(). refresh() reads the folder, the tokens, the "Custom" state and the template back into
 * the controls, then recolours them. Because refresh() can run several times for one edit, it
 * writes the pattern field only when its text differs, and it rebuilds the token rows only when
 * their count changes.
 */
#include "ui/output_naming_card.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "engine/bookmark_service.h"
#include "engine/conversion_view_model.h"
#include "ui/accessible_labels.h"
#include "ui/card_box.h"
#include "ui/check_row.h"
#include "ui/elided_label.h"
#include "ui/file_chooser.h"
#include "ui/plain_text.h"
#include "ui/symbol_icon.h"
#include "ui/tab_chain.h"
#include "ui/theme.h"

namespace ketro {
namespace {

// The next search starts after the inserted value, so a value that contains the token is not
// scanned again. For example, "{date}_{date}" has both tokens replaced, one after the other.
void replaceAll(std::string& text, std::string_view token, std::string_view value) {
    for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size())) {
        text.replace(at, token.size(), value);
    }
}

// Copies the widget's current palette and changes only WindowText, so the other roles keep
// whatever the widget had.
void setTextColor(QWidget* widget, const QColor& color) {
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, color);
    widget->setPalette(p);
}

/// Drops a colour set earlier, so that the widget follows its parent's palette again (light and dark).
void usePrimaryText(QWidget* widget) {
    widget->setPalette(QPalette());
}

}  // namespace

// Worked example: "{original}-{counter}" becomes "DSC_9874-001.jpg". A name with no token keeps
// its text and gains only ".jpg".
std::string namingPreview(const std::string& nameTemplate) {
    std::string name = nameTemplate;
    replaceAll(name, "{original}", "DSC_9874");
    replaceAll(name, "{date}", "2026-04-14");
    replaceAll(name, "{camera}", "NIKON_Z7");
    replaceAll(name, "{counter}", "001");
    return name + ".jpg";
}

OutputNamingCard::OutputNamingCard(ConversionViewModel& vm, UserSettings& settings,
                                   std::shared_ptr<FileChooser> chooser, QWidget* parent)
    : QWidget(parent), vm_(vm), settings_(settings), chooser_(std::move(chooser)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new CardBox(QStringLiteral("Output"), this);
    outer->addWidget(card);
    QVBoxLayout* layout = card->contentLayout();
    layout->setSpacing(12);

    auto* folderRow = new QHBoxLayout();
    chooseButton_ = new QPushButton(tr("Choose folder..."), card);
    folderRow->addWidget(chooseButton_);
    folderText_ = new ElidedLabel(Qt::ElideMiddle, card);
    folderText_->setAccessibleName(tr("Output folder"));
    // The context menu lists only folderText_'s own actions, so whether refresh() has added
    // resetAction_ decides whether the menu offers "Reset to default". With no action added, no
    // menu appears.
    folderText_->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The action is owned by folderText_ but is not added to it here; refresh() adds it only while
    // a folder is set.
    resetAction_ = new QAction(tr("Reset to default"), folderText_);
    folderRow->addWidget(folderText_, 1);
    resetButton_ = new QToolButton(card);
    resetButton_->setAutoRaise(true);
    resetButton_->setToolTip(tr("Reset to default"));
    resetButton_->setAccessibleName(tr("Reset to default"));
    folderRow->addWidget(resetButton_);
    layout->addLayout(folderRow);

    auto* naming = new QVBoxLayout();
    naming->setSpacing(6);
    // Starts empty; rebuildTokenRows() fills it with one row per name token.
    tokenList_ = new QWidget(card);
    auto* tokenLayout = new QVBoxLayout(tokenList_);
    tokenLayout->setContentsMargins(0, 0, 0, 0);
    tokenLayout->setSpacing(4);
    naming->addWidget(tokenList_);
    customRow_ = new CheckRow(tr("Custom"), card);
    naming->addWidget(customRow_, 0, Qt::AlignLeft);
    pattern_ = new QLineEdit(card);
    pattern_->setPlaceholderText(tr("e.g. {date}_{camera}_{original}"));
    pattern_->setAccessibleName(tr("Name pattern"));
    naming->addWidget(pattern_);
    auto* hint = new QLabel(tr("Tokens: {original}, {date}, {camera}, {counter}"), card);
    hint->setFont(theme::captionFont());
    tokensHint_ = hint;
    naming->addWidget(tokensHint_);
    auto* previewRow = new QHBoxLayout();
    previewRow->setSpacing(4);
    auto* previewLabel = new QLabel(tr("Preview:"), card);
    previewLabel->setFont(theme::captionFont());
    previewLabel_ = previewLabel;
    previewRow->addWidget(previewLabel_);
    preview_ = new ElidedLabel(Qt::ElideMiddle, card);
    preview_->setFont(theme::captionFont());
    preview_->setAccessibleName(tr("Preview"));
    previewRow->addWidget(preview_, 1);
    naming->addLayout(previewRow);
    layout->addLayout(naming);

    connect(chooseButton_, &QPushButton::clicked, this, &OutputNamingCard::chooseOutputFolder);
    connect(resetAction_, &QAction::triggered, this, &OutputNamingCard::resetOutputFolder);
    connect(resetButton_, &QToolButton::clicked, this, &OutputNamingCard::resetOutputFolder);
    // Runs only for the user's own toggles. Custom is enabled before the pattern is seeded, and
    // the seed is the template effectiveNameTemplate gives for the tokens alone. Programmatic
    // setChecked calls in refresh() do not come here.
    connect(customRow_, &CheckRow::toggledByUser, this, [this](bool on) {
        vm_.setCustomTemplateEnabled(on);
        if (on) {
            vm_.setCustomTemplate(effectiveNameTemplate(false, {}, vm_.nameTokens()));
        }
    });
    // `textChanged`, not `textEdited`: a set through the accessibility interface emits only the
    // former. refresh() sets the pattern under a signal blocker.
    connect(pattern_, &QLineEdit::textChanged, this,
            [this](const QString& text) { vm_.setCustomTemplate(text.toStdString()); });

    // One edit can fire several of these, each running refresh(), so refresh() must leave the
    // controls unchanged when nothing differs.
    connect(&vm_, &ConversionViewModel::outputFolderChanged, this, &OutputNamingCard::refresh);
    connect(&vm_, &ConversionViewModel::nameTokensChanged, this, &OutputNamingCard::refresh);
    connect(&vm_, &ConversionViewModel::customTemplateEnabledChanged, this, &OutputNamingCard::refresh);
    connect(&vm_, &ConversionViewModel::customTemplateChanged, this, &OutputNamingCard::refresh);
    refresh();
}

void OutputNamingCard::chooseOutputFolder() {
    // Without a chooser, the button does nothing.
    if (!chooser_) {
        return;
    }
    chooser_->chooseFolder(this, [this](const std::vector<std::filesystem::path>& chosen) {
        // An empty list is a cancelled dialog, which leaves the folder and the bookmark as they
        // were.
        if (chosen.empty()) {
            return;
        }
        // A bookmark that cannot be stored leaves the earlier one; the folder is still used.
        (void)BookmarkService(settings_).save(chosen.front());
        // The view model's outputFolderChanged then runs refresh(), which shows the new name.
        vm_.setOutputFolder(chosen.front());
    });
}

void OutputNamingCard::resetOutputFolder() {
    settings_.removeOutputFolderBookmark();
    // Clearing the folder makes refresh() show "Same as source", hide the reset button and drop
    // the menu action.
    vm_.setOutputFolder(std::nullopt);
}

QList<QAction*> OutputNamingCard::folderMenuActions() const {
    return folderText_->actions();
}

// Rows are deleted and remade only when the number of tokens changes. Otherwise the existing rows
// are updated in place, so a change of label or state keeps the same widgets, and with them
// keyboard focus.
void OutputNamingCard::rebuildTokenRows() {
    const auto& tokens = vm_.nameTokens();
    if (tokenRows_.size() != tokens.size()) {
        for (CheckRow* row : tokenRows_) {
            delete row;
        }
        tokenRows_.clear();
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            auto* row = new CheckRow(QString(), tokenList_);
            tokenList_->layout()->addWidget(row);
            // The row captures its index and reads the tokens again at click time. The bounds
            // check covers a token list that shrank before the rows were rebuilt. Ticking any
            // token turns "Custom" off, but only if it was on, which avoids a needless signal.
            connect(row, &CheckRow::toggledByUser, this, [this, i](bool on) {
                std::vector<NameToken> edited = vm_.nameTokens();
                if (i >= edited.size()) {
                    return;
                }
                edited[i].enabled = on;
                vm_.setNameTokens(edited);
                if (vm_.customTemplateEnabled()) {
                    vm_.setCustomTemplateEnabled(false);
                }
            });
            tokenRows_.push_back(row);
        }
        // The rows are made after "Custom" and its pattern, which are read below them.
        std::vector<QWidget*> stops;
        for (CheckRow* row : tokenRows_) {
            stops.push_back(row->checkBox());
        }
        stops.push_back(customRow_->checkBox());
        stops.push_back(pattern_);
        // The resulting focus order is reset button, token check boxes in list order, "Custom",
        // then the pattern field.
        placeInTabChainAfter(resetButton_, stops);
    }
    const QColor secondary = theme::secondaryText(palette());
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        tokenRows_[i]->label()->setText(QString::fromStdString(tokens[i].label));
        setAccessibleNameIfChanged(tokenRows_[i]->checkBox(), QString::fromStdString(tokens[i].label));
        tokenRows_[i]->setChecked(tokens[i].enabled);
        // An enabled token's label follows the palette; a disabled one is shown in the secondary
        // colour.
        if (tokens[i].enabled) {
            usePrimaryText(tokenRows_[i]->label());
        } else {
            setTextColor(tokenRows_[i]->label(), secondary);
        }
    }
}

void OutputNamingCard::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // A palette change runs the full refresh(), not only applyColors(), because the token
        // labels' colours are set in rebuildTokenRows().
        refresh();
    }
}

void OutputNamingCard::applyColors() {
    const QColor secondary = theme::secondaryText(palette());
    for (QWidget* w :
         {static_cast<QWidget*>(folderText_), tokensHint_, previewLabel_, static_cast<QWidget*>(preview_)}) {
        setTextColor(w, secondary);
    }
    // The "Custom" label is dimmed while the custom template is off.
    if (vm_.customTemplateEnabled()) {
        usePrimaryText(customRow_->label());
    } else {
        setTextColor(customRow_->label(), secondary);
    }
    resetButton_->setIcon(symbolIcon(QStringLiteral("xmark"), secondary, 12));
}

void OutputNamingCard::refresh() {
    const auto& folder = vm_.outputFolder();
    if (folder) {
        // A path with a trailing separator has an empty filename, so the parent's name is used.
        // For example, "/photos/out/" shows "out". The tooltip carries the full path as plain
        // text.
        const std::filesystem::path name =
            folder->filename().empty() ? folder->parent_path().filename() : folder->filename();
        folderText_->setText(QString::fromStdString(name.string()));
        folderText_->setToolTip(plainToolTip(QString::fromStdString(folder->string())));
        // The check adds the action only if the label does not already hold it.
        if (!folderText_->actions().contains(resetAction_)) {
            folderText_->addAction(resetAction_);
        }
    } else {
        folderText_->setText(QStringLiteral("Same as source"));
        folderText_->setToolTip(QString());
        folderText_->removeAction(resetAction_);
    }
    resetButton_->setVisible(folder.has_value());

    // The token rows are rebuilt before the "Custom" controls, and both before applyColors(),
    // which reads customTemplateEnabled().
    rebuildTokenRows();
    customRow_->setChecked(vm_.customTemplateEnabled());
    pattern_->setVisible(vm_.customTemplateEnabled());
    tokensHint_->setVisible(vm_.customTemplateEnabled());
    const QString pattern = QString::fromStdString(vm_.customTemplate());
    // While the user types, textChanged writes the text to the model and the model's signal calls
    // back here with equal text. Skipping setText then keeps the cursor and selection in place;
    // the blocker stops a real rewrite from writing back.
    if (pattern_->text() != pattern) {
        const QSignalBlocker blocker(pattern_);
        pattern_->setText(pattern);
    }
    // The preview follows the model's effective template, not the pattern field's text.
    preview_->setText(QString::fromStdString(namingPreview(vm_.outputNameTemplate())));
    applyColors();
}

}  // namespace ketro
