/*
 * Holds the rules behind the preset editor sheet. Free functions decide which rows a format shows
 * and turn stored qualities and typed text into captions, slider positions and whole numbers.
 * PresetEditorModel keeps a working copy of one preset: every setter builds a changed copy and
 * hands it to changeTo(), which stores it and emits changed() only when it differs. The store is
 * read for the count limit in problem() and written only by confirm().
 */
#include "presets/preset_editor_model.h"

#include <algorithm>
#include <cmath>

#include "model/quality.h"
#include "presets/preset_store.h"
#include "presets/preset_text_limits.h"

namespace ketro {

bool editorShowsQuality(OutputFormat format) {
    return outputFormatModelFacts(format).presetShowsQuality;
}

// Only JPEG shows the 4:4:4 chroma row; the other two rows come from the format's model facts
// instead.
bool editorShowsChroma(OutputFormat format) {
    return format == OutputFormat::jpeg;
}

bool editorShowsBitDepth(OutputFormat format) {
    return outputFormatModelFacts(format).presetShowsBitDepth;
}

QString editorQualityCaption(double quality) {
    const QString prefix = QStringLiteral("Quality: ");
    // 2^63 is the first value that no longer fits; it and every larger double compare >= to it.
    constexpr double limit = 9223372036854775808.0;
    // The lower bound is inclusive because -2^63 itself fits in a qlonglong; NaN and infinities
    // are caught by isfinite first.
    if (!std::isfinite(quality) || quality >= limit || quality < -limit) {
        return prefix + QStringLiteral("\u2014");
    }
    // Truncation, not rounding: 85.9 gives "Quality: 85%" and -0.5 gives "Quality: 0%".
    return prefix + QString::number(static_cast<qlonglong>(std::trunc(quality))) + QStringLiteral("%");
}

int editorQualitySliderPosition(double quality) {
    // A value the caption cannot show (not finite) leaves the slider at its lowest end.
    if (!std::isfinite(quality)) {
        return 1;
    }
    return roundedQuality(quality);
}

std::optional<std::int64_t> parseEditorWholeNumber(const QString& text, const QLocale& locale) {
    bool ok = false;
    // Surrounding spaces are trimmed first so they do not make the text invalid; in an English
    // locale "1,200" gives 1200, while "12.5" gives none.
    const qlonglong value = locale.toLongLong(text.trimmed(), &ok);
    if (!ok) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(value);
}

PresetEditorModel::PresetEditorModel(UserPreset preset, bool isNew, PresetStore& store, QObject* parent)
    : QObject(parent), preset_(std::move(preset)), isNew_(isNew), store_(store) {
    // problem() depends on how many presets the store holds, so a store change is passed on as
    // changed() even when the working copy stayed the same.
    connect(&store_, &PresetStore::presetsChanged, this, &PresetEditorModel::changed);
}

QString PresetEditorModel::title() const {
    return isNew_ ? tr("New Preset") : tr("Edit Preset");
}

QString PresetEditorModel::confirmText() const {
    return isNew_ ? tr("Add") : tr("Save");
}

bool PresetEditorModel::canConfirm() const {
    // A name of only spaces, such as "   ", cannot be confirmed, although a confirmed name keeps
    // its spaces.
    return !problem() && !QString::fromStdString(preset_.name).trimmed().isEmpty();
}

std::optional<QString> PresetEditorModel::problem() const {
    if (const std::optional<OverlongPresetText> overlong = firstOverlongText(preset_)) {
        return QStringLiteral("This preset cannot be saved: its ") +
               QString::fromStdString(overlong->description()) + QStringLiteral(".");
    }
    // The store's count plus one is the size the list would have once confirm() appends this
    // preset; an edited preset is already counted, so it is never refused here.
    if (isNew_ && !store_.acceptsPresetCount(store_.presets().size() + 1)) {
        return PresetStore::limitReachedMessage(store_.presets().size());
    }
    return std::nullopt;
}

void PresetEditorModel::changeTo(UserPreset preset) {
    // Equal copies emit nothing, so writing back the value a control already shows causes no
    // redraw.
    if (preset == preset_) {
        return;
    }
    preset_ = std::move(preset);
    emit changed();
}

void PresetEditorModel::setName(std::string name) {
    // Each setter copies the whole preset and changes one field, so everything else, absent
    // optionals included, stays as it came in.
    UserPreset next = preset_;
    next.name = std::move(name);
    changeTo(std::move(next));
}

void PresetEditorModel::setIcon(std::string icon) {
    UserPreset next = preset_;
    next.icon = std::move(icon);
    changeTo(std::move(next));
}

void PresetEditorModel::setFormat(OutputFormat format) {
    // The TIFF bit depth is not derived from the format here: the format alone chooses the depth.
    UserPreset next = preset_;
    next.format = format;
    changeTo(std::move(next));
}

void PresetEditorModel::setQuality(double quality) {
    UserPreset next = preset_;
    next.jpegQuality = quality;
    changeTo(std::move(next));
}

void PresetEditorModel::setDpiEnabled(bool enabled) {
    UserPreset next = preset_;
    next.dpiEnabled = enabled;
    changeTo(std::move(next));
}

bool PresetEditorModel::canStepDpi(int delta) const {
    // A zero delta steps nowhere. An imported 1500 cannot step up (1500 is not below 1200) but can
    // step down, and the clamp then turns 1499 into 1200.
    return delta > 0 ? preset_.dpiValue < kEditorMaxDpi : delta < 0 && preset_.dpiValue > kEditorMinDpi;
}

void PresetEditorModel::stepDpi(int delta) {
    if (!canStepDpi(delta)) {
        return;
    }
    UserPreset next = preset_;
    // A stored value outside the range (from an imported file) comes back into it on the first step.
    next.dpiValue = std::clamp(preset_.dpiValue + delta, kEditorMinDpi, kEditorMaxDpi);
    changeTo(std::move(next));
}

void PresetEditorModel::setResizeEnabled(bool enabled) {
    UserPreset next = preset_;
    next.resizeEnabled = enabled;
    changeTo(std::move(next));
}

void PresetEditorModel::setResizeLongEdge(std::int64_t value) {
    UserPreset next = preset_;
    next.resizeLongEdge = value;
    changeTo(std::move(next));
}

void PresetEditorModel::setResizeUnit(ResizeUnit unit) {
    UserPreset next = preset_;
    next.resizeUnit = unit;
    changeTo(std::move(next));
}

void PresetEditorModel::setTargetSizeEnabled(bool enabled) {
    UserPreset next = preset_;
    next.targetSizeEnabled = enabled;
    changeTo(std::move(next));
}

void PresetEditorModel::setTargetSizeValue(std::int64_t value) {
    UserPreset next = preset_;
    next.targetSizeValue = value;
    changeTo(std::move(next));
}

void PresetEditorModel::setTargetSizeUnit(TargetSizeUnit unit) {
    UserPreset next = preset_;
    next.targetSizeUnit = unit;
    changeTo(std::move(next));
}

void PresetEditorModel::setColorProfile(OutputColorProfile profile) {
    UserPreset next = preset_;
    next.colorProfile = profile;
    changeTo(std::move(next));
}

void PresetEditorModel::setChroma444(bool full) {
    UserPreset next = preset_;
    next.jpegChroma444 = full;
    changeTo(std::move(next));
}

void PresetEditorModel::setPngHighBitDepth(bool high) {
    UserPreset next = preset_;
    next.pngHighBitDepth = high;
    changeTo(std::move(next));
}

bool PresetEditorModel::confirm() {
    if (!canConfirm()) {
        return false;
    }
    if (isNew_) {
        // The new preset is appended to a copy of the list, and the save runs only when
        // setPresets() accepts that list.
        std::vector<UserPreset> presets = store_.presets();
        presets.push_back(preset_);
        if (store_.setPresets(std::move(presets))) {
            store_.save();
        }
        return true;
    }
    // No preset with this id any more (deleted while the editor was open): nothing is stored.
    [[maybe_unused]] const bool replaced = store_.update(preset_);
    return true;
}

}  // namespace ketro
