#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

namespace ketro {

class CheckRow;
class ConversionViewModel;
class ElidedLabel;
class FileChooser;
class UserSettings;

/// The file name the naming preview shows for `nameTemplate`: "{original}", "{date}", "{camera}"
/// and "{counter}" replaced, in this order and literally, by fixed sample values, then ".jpg"
/// whatever the output format. Pure.
[[nodiscard]] std::string namingPreview(const std::string& nameTemplate);

/// The "Output" card: the output folder ("Choose folder...", the folder's name or "Same as
/// source", and "Reset to default" in the name's context menu and on a small reset button, so that
/// the keyboard can reach it) and the output name (one check box per name token, "Custom" with a
/// pattern field, and "Preview: ..."). The chosen folder is stored through the bookmark service;
/// the reset removes the stored value.
///
/// Its reactions run for this card's own edits only: ticking or unticking a token turns "Custom"
/// off, and ticking "Custom" starts the pattern from the template the tokens give. Changes made
/// elsewhere (a preset) are shown as they are.
class OutputNamingCard final : public QWidget {
    Q_OBJECT

  public:
    OutputNamingCard(ConversionViewModel& vm, UserSettings& settings, std::shared_ptr<FileChooser> chooser,
                     QWidget* parent = nullptr);

    /// Re-reads the view model into the controls without writing.
    void refresh();
    /// "Choose folder...": asks for a folder; a choice is stored as the bookmark (a failure to store
    /// it is ignored) and becomes the window's output folder. A cancelled dialog changes nothing.
    void chooseOutputFolder();
    /// Removes the stored bookmark and clears the output folder.
    void resetOutputFolder();

    [[nodiscard]] QPushButton* chooseFolderButton() const { return chooseButton_; }
    [[nodiscard]] ElidedLabel* folderText() const { return folderText_; }
    [[nodiscard]] QToolButton* resetButton() const { return resetButton_; }
    /// The actions the folder text's context menu offers now.
    [[nodiscard]] QList<QAction*> folderMenuActions() const;
    [[nodiscard]] const std::vector<CheckRow*>& tokenRows() const { return tokenRows_; }
    [[nodiscard]] CheckRow* customRow() const { return customRow_; }
    [[nodiscard]] QLineEdit* patternField() const { return pattern_; }
    [[nodiscard]] ElidedLabel* preview() const { return preview_; }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void rebuildTokenRows();
    void applyColors();

    ConversionViewModel& vm_;
    UserSettings& settings_;
    std::shared_ptr<FileChooser> chooser_;
    QPushButton* chooseButton_;
    ElidedLabel* folderText_;
    QToolButton* resetButton_;
    QAction* resetAction_;
    QWidget* tokenList_;
    std::vector<CheckRow*> tokenRows_;
    CheckRow* customRow_;
    QLineEdit* pattern_;
    QWidget* tokensHint_;
    QWidget* previewLabel_;
    ElidedLabel* preview_;
};

}  // namespace ketro
