#pragma once

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/source_mode.h"
#include "ui/preset_bar_rules.h"

namespace ketro {

class ConversionViewModel;
class FormatCountsRow;
class PresetChip;
class PresetStore;

/// The preset bar, the first card of a main window's settings column: a header with the "My Presets"
/// button, the built-in suggestion chips for the queued files' kind (or, for a mixed queue, a box
/// counting the queued files per extension), and the pinned presets.
///
/// The bar writes settings only through the suggestions' apply and PresetStore::apply, and never
/// saves. Its active marker (a suggestion id or a user preset's upper-case UUID text) is view state:
/// set by a tap or by setActivePreset(), cleared only when the queue's kind changes. Everything shown
/// is derived afresh from the view model and the store when they change. GUI thread.
class PresetsView final : public QWidget {
    Q_OBJECT

  public:
    /// `openLibrary` shows the library popover at the given button; when empty the "My Presets"
    /// button is not shown.
    PresetsView(ConversionViewModel& vm, PresetStore& store, std::function<void(QWidget* anchor)> openLibrary,
                QWidget* parent = nullptr);

    [[nodiscard]] const std::optional<std::string>& activePreset() const { return activePreset_; }
    /// Sets the marker (the library popover does this when it applies a preset) and redraws.
    void setActivePreset(std::optional<std::string> marker);

    [[nodiscard]] QToolButton* libraryButton() const { return libraryButton_; }
    [[nodiscard]] std::vector<PresetChip*> suggestionChips() const { return suggestionChips_; }
    [[nodiscard]] std::vector<PresetChip*> pinnedChips() const { return pinnedChips_; }
    /// The mixed-formats box's entry texts in order; empty while the box is not shown.
    [[nodiscard]] QStringList formatCountTexts() const;
    [[nodiscard]] QFrame* mixedFormatsBox() const { return mixedBox_; }
    [[nodiscard]] FormatCountsRow* formatCountsRow() const { return counts_; }
    [[nodiscard]] QLabel* pinnedCaption() const { return pinnedCaption_; }

  signals:
    void activePresetChanged(const std::optional<std::string>& marker);

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void queueChanged();
    void rebuild();
    void rebuildSuggestions(bool dark);
    void rebuildPinned(bool dark);
    /// Tab goes from "My Presets" through the suggestion chips, then the pinned ones, as they are read.
    void placeChipsInTabChain();
    void updateMarks();
    void clearLayout(QLayout* layout);

    ConversionViewModel& vm_;
    PresetStore& store_;
    std::optional<std::string> activePreset_;
    SourceMode lastMode_;
    /// What the suggestion row was last built from, to skip rebuilding on changes that do not show.
    std::optional<std::string> suggestionSignature_;

    QLabel* header_ = nullptr;
    QToolButton* libraryButton_ = nullptr;
    QWidget* suggestionRow_ = nullptr;
    QHBoxLayout* suggestionLayout_ = nullptr;
    QFrame* mixedBox_ = nullptr;
    FormatCountsRow* counts_ = nullptr;
    QLabel* mixedCaption_ = nullptr;
    QLabel* pinnedCaption_ = nullptr;
    QWidget* pinnedGrid_ = nullptr;
    QGridLayout* pinnedLayout_ = nullptr;
    std::vector<PresetChip*> suggestionChips_;
    std::vector<PresetChip*> pinnedChips_;
};

}  // namespace ketro
