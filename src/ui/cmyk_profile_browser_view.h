#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <memory>
#include <vector>

#include "ui/profile_browser_model.h"

namespace ketro {

class ConversionViewModel;
class FileChooser;
class OutputProfileList;
class ProfileBrowserRow;
class SymbolIcon;

/// The output profile browser, shown as a window-modal sheet over the main window (480 x 460): the
/// saved profiles of the shared profile list (the built-in one first; imported ones with a trash
/// button), the profiles installed on this system under a search field, "Import .icc…", an error
/// line and a warning line, and "Done" (also Return). Clicking a saved row chooses it; clicking an
/// installed row imports and chooses it. Selecting, importing and removing keep the sheet open. The
/// installed list is read again each time the sheet appears. Every decision lives in
/// `ProfileBrowserModel`; the sheet only shows it.
class CMYKProfileBrowserView final : public QDialog {
    Q_OBJECT

  public:
    static constexpr QSize kSize{480, 460};

    /// `files` null: the desktop's file dialog. `installedSource` empty: the system's colour folders.
    CMYKProfileBrowserView(ConversionViewModel& vm, OutputProfileList& profiles,
                           std::shared_ptr<FileChooser> files, InstalledProfilesSource installedSource,
                           QWidget* parent = nullptr);

    [[nodiscard]] ProfileBrowserModel& model() const { return *model_; }
    [[nodiscard]] QPushButton* importButton() const { return import_; }
    [[nodiscard]] QLineEdit* searchField() const { return search_; }
    [[nodiscard]] QLabel* installedHeader() const { return installedHeader_; }
    [[nodiscard]] QLabel* errorLine() const { return error_; }
    [[nodiscard]] QLabel* warningLine() const { return warning_; }
    [[nodiscard]] QPushButton* doneButton() const { return done_; }
    [[nodiscard]] const std::vector<ProfileBrowserRow*>& savedRows() const { return savedRows_; }
    [[nodiscard]] const std::vector<ProfileBrowserRow*>& installedRows() const { return installedRows_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void chooseFile();
    void rebuildSaved();
    void rebuildInstalled();
    void placeRowsInTabChain();
    void refreshMarks();
    void refreshMessages();
    void applyColors();

    ProfileBrowserModel* model_;
    std::shared_ptr<FileChooser> files_;
    QLabel* note_;
    QPushButton* import_;
    QWidget* searchBox_;
    SymbolIcon* searchIcon_;
    QLineEdit* search_;
    QWidget* savedGroup_;
    QLabel* savedHeader_;
    QLabel* installedHeader_;
    QWidget* installedGroup_;
    QLabel* error_;
    QLabel* warning_;
    QPushButton* done_;
    std::vector<ProfileBrowserRow*> savedRows_;
    std::vector<ProfileBrowserRow*> installedRows_;
};

}  // namespace ketro
