#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QWidget>
#include <memory>

#include "ui/cmyk_profile_browser_view.h"
#include "ui/format_card_rules.h"

namespace ketro {

class ConversionViewModel;
class FileChooser;
class OutputProfileList;
class SegmentedControl;

/// What the format card hands to the output profile browser it opens.
struct FormatCardServices {
    /// The dialog "Import .icc…" asks; null: the desktop's file dialog.
    std::shared_ptr<FileChooser> files;
    /// Lists the installed profiles; empty: the system's colour folders.
    InstalledProfilesSource installedProfiles;
};

/// The "Format" card: output format, colour profile with its description and hints, the CMYK
/// intent, quality or TIFF compression, the lossless and progressive switches, the JPEG colour
/// detail and the PNG / JPEG XL bit depth. Which rows show and which are enabled comes from
/// formatCardRules(); the widget only binds. Format menu, quality slider and the two switches write
/// the view model at once; the colour menu, the intent, the TIFF compression, the colour detail and
/// the bit depth write one event-loop turn later. A change of the view model or of the profile list
/// only refreshes the controls, never writes back.
///
/// Each time the card is shown it repairs stored profile ids the profile list no longer holds: an
/// unknown CMYK id becomes "bundled.swop", and a custom RGB choice with an unknown id becomes
/// `original` (both one turn later).
///
/// "Choose installed profile…" opens a new output profile browser as a sheet over the window; the
/// browser edits the same view model, so the colour menu shows its choice once the model changes.
class FormatCard final : public QWidget {
    Q_OBJECT

  public:
    FormatCard(ConversionViewModel& vm, OutputProfileList& profiles, FormatCardServices services = {},
               QWidget* parent = nullptr);

    /// Re-reads the view model and the profile list into the controls without writing.
    void refresh();
    /// Schedules the repair of stored profile ids (see the class comment).
    void validateStoredProfileIDs();

    [[nodiscard]] QComboBox* formatMenu() const { return formatMenu_; }
    [[nodiscard]] QComboBox* colorMenu() const { return colorMenu_; }
    [[nodiscard]] QPushButton* chooseInstalledProfileButton() const { return chooseProfile_; }
    /// The open browser sheet; null while none is shown.
    [[nodiscard]] CMYKProfileBrowserView* profileBrowser() const { return browser_.data(); }
    /// Opens the browser sheet (the button's action); raises it when it is already open.
    void showProfileBrowser();
    [[nodiscard]] QLabel* description() const { return description_; }
    [[nodiscard]] QWidget* proPhotoHint() const { return proPhotoHint_; }
    [[nodiscard]] QWidget* intentBlock() const { return intentBlock_; }
    [[nodiscard]] SegmentedControl* intentPicker() const { return intent_; }
    [[nodiscard]] QLabel* encodingLabel() const { return encodingLabel_; }
    [[nodiscard]] SegmentedControl* compressionPicker() const { return compression_; }
    [[nodiscard]] QWidget* qualityRow() const { return qualityRow_; }
    [[nodiscard]] QSlider* qualitySlider() const { return quality_; }
    [[nodiscard]] QLabel* qualityValue() const { return qualityValue_; }
    [[nodiscard]] QLabel* encodingText() const { return encodingText_; }
    [[nodiscard]] SegmentedControl* colorDetailPicker() const { return chroma_; }
    [[nodiscard]] QWidget* bitDepth() const { return bitDepth_; }
    [[nodiscard]] SegmentedControl* bitDepthPicker() const { return bitDepthPicker_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void formatChanged();
    void colorChosen(int index);
    void bitDepthChosen(int index);
    void applyColors();

    ConversionViewModel& vm_;
    OutputProfileList& profiles_;
    FormatCardServices services_;
    QComboBox* formatMenu_;
    QComboBox* colorMenu_;
    QPushButton* chooseProfile_;
    QPointer<CMYKProfileBrowserView> browser_;
    QLabel* description_;
    QWidget* proPhotoHint_;
    QLabel* proPhotoText_;
    QLabel* proPhotoIcon_;
    QWidget* intentBlock_;
    SegmentedControl* intent_;
    QLabel* intentText_;
    QLabel* encodingLabel_;
    SegmentedControl* compression_;
    QWidget* qualityRow_;
    QSlider* quality_;
    QLabel* qualityValue_;
    QLabel* encodingText_;
    QCheckBox* lossless_;
    QCheckBox* progressive_;
    QWidget* colorDetail_;
    SegmentedControl* chroma_;
    QLabel* chromaText_;
    QWidget* bitDepth_;
    SegmentedControl* bitDepthPicker_;
    QLabel* bitDepthText_;
};

}  // namespace ketro
