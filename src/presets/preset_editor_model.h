#pragma once

#include <QLocale>
#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "model/user_preset.h"

namespace ketro {

class PresetStore;

/// The lowest and highest resolution the editor's DPI stepper reaches.
inline constexpr std::int64_t kEditorMinDpi = 1;
inline constexpr std::int64_t kEditorMaxDpi = 1200;

/// Rows of the preset editor that only some output formats show. Pure; any thread.
[[nodiscard]] bool editorShowsQuality(OutputFormat format);
[[nodiscard]] bool editorShowsChroma(OutputFormat format);
[[nodiscard]] bool editorShowsBitDepth(OutputFormat format);

/// "Quality: 85%" with the fraction dropped. A quality that is not finite or lies beyond the 64-bit
/// integer range (only an imported file can hold one) shows "Quality: —" instead. Pure; any thread.
[[nodiscard]] QString editorQualityCaption(double quality);
/// Where the 1-100 quality slider stands for a stored quality: rounded and clamped, 1 when not finite.
[[nodiscard]] int editorQualitySliderPosition(double quality);

/// A whole number in `locale`'s integer form (group separators included); none when the text is not
/// one. Pure.
[[nodiscard]] std::optional<std::int64_t> parseEditorWholeNumber(const QString& text, const QLocale& locale);

/// The working copy of one preset in the editor sheet, with the rules of its controls: every setter
/// changes only the copy, so a setting the user never touches keeps exactly the value that came in
/// (an absent optional stays absent). Only confirm() writes to the store; dropping the model writes
/// nothing. GUI thread.
class PresetEditorModel final : public QObject {
    Q_OBJECT

  public:
    /// `isNew`: the preset is not in the store yet (confirming appends it) rather than a stored one
    /// (confirming replaces it). `store` must outlive the model.
    PresetEditorModel(UserPreset preset, bool isNew, PresetStore& store, QObject* parent = nullptr);

    [[nodiscard]] const UserPreset& preset() const { return preset_; }
    [[nodiscard]] bool isNew() const { return isNew_; }
    /// "New Preset" or "Edit Preset".
    [[nodiscard]] QString title() const;
    /// "Add" or "Save".
    [[nodiscard]] QString confirmText() const;
    /// The name, trimmed of white space and line breaks, is not empty, and there is no problem().
    /// The name itself is stored as typed.
    [[nodiscard]] bool canConfirm() const;
    /// Why the preset cannot be stored whatever its name: a text beyond its limit
    /// (firstOverlongText()), or for a new preset a store that takes no further preset. None
    /// otherwise.
    [[nodiscard]] std::optional<QString> problem() const;

    void setName(std::string name);
    void setIcon(std::string icon);
    void setFormat(OutputFormat format);
    void setQuality(double quality);
    void setDpiEnabled(bool enabled);
    /// Steps the resolution by `delta`, kept within kEditorMinDpi..kEditorMaxDpi.
    void stepDpi(int delta);
    [[nodiscard]] bool canStepDpi(int delta) const;
    void setResizeEnabled(bool enabled);
    void setResizeLongEdge(std::int64_t value);
    void setResizeUnit(ResizeUnit unit);
    void setTargetSizeEnabled(bool enabled);
    void setTargetSizeValue(std::int64_t value);
    void setTargetSizeUnit(TargetSizeUnit unit);
    void setColorProfile(OutputColorProfile profile);
    /// The colour-detail choice as shown: the stored value, or off while absent.
    [[nodiscard]] bool chroma444Shown() const { return preset_.jpegChroma444.value_or(false); }
    void setChroma444(bool full);
    /// The bit-depth choice as shown: the stored value, or off (8-bit) while absent.
    [[nodiscard]] bool pngHighBitDepthShown() const { return preset_.pngHighBitDepth.value_or(false); }
    void setPngHighBitDepth(bool high);

    /// Adds the preset at the end of the list (not pinned) or replaces the stored one with its id,
    /// and saves. Answers no, writing nothing, while canConfirm() is no. A stored preset deleted
    /// meanwhile is not brought back.
    [[nodiscard]] bool confirm();

  signals:
    /// The working copy changed, or the store did (which may change problem()).
    void changed();

  private:
    void changeTo(UserPreset preset);

    UserPreset preset_;
    bool isNew_;
    PresetStore& store_;
};

}  // namespace ketro
