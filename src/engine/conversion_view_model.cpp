/*
 * Implements the main window's model: setters that assign and emit, and for the three profile
 * choices also persist; the deferred format follow-up; derived texts and the settings snapshot a
 * run copies; and Stop, removal and Clear All. Every setter except setTargetSizeValue goes through
 * publish(), so a write emits even when the value is unchanged. The constructor picks the settings
 * store, loads the persisted profile choices, restores the output folder and queues one format
 * follow-up. A shared cancel flag and the current-run pointer tie the model to a run:
 * endCurrentRun() sets the flag, drops the pointer and clears isConverting.
 */
#include "engine/conversion_view_model.h"

#include <QMetaObject>
#include <stdexcept>
#include <utility>

#include "engine/convert_bar_texts.h"
#include "engine/imported_profile.h"
#include "platform/standard_folders.h"
#include "platform/worker_count.h"

namespace ketro {
namespace {

// A null pointer falls back to the process-wide store. The reference is bound once in the
// constructor, so the chosen store must outlive the model.
UserSettings& settingsOf(const ConversionViewModelServices& services) {
    return services.settings != nullptr ? *services.settings : UserSettings::standard();
}

std::string toStd(const QString& text) {
    return text.toStdString();
}

QString toQt(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

// Members initialise in declaration order. services_ comes first, so settingsOf() reads the
// moved-in copy, and settings_ comes before bookmarks_, which binds to it.
ConversionViewModel::ConversionViewModel(ConversionViewModelServices services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      settings_(settingsOf(services_)),
      bookmarks_(settings_) {
    // Rejects a missing backend before any setting is read or any signal is emitted.
    if (!services_.backend) {
        throw std::invalid_argument("ConversionViewModel needs a conversion backend");
    }
    // Assigned directly, not through the setters, so nothing is emitted and nothing is written
    // back to the settings.
    output_.cmykProfileID = toStd(settings_.cmykProfileID());
    output_.cmykRelativeColorimetric = settings_.cmykRelativeColorimetric();
    output_.customRGBProfileID = toStd(settings_.customRGBProfileID());
    // Goes through the setter, so outputFolderChanged is emitted even when restore() finds nothing
    // and the folder stays none.
    setOutputFolder(bookmarks_.restore());
    // The format follow-up also runs once for the initial format, as for every later write.
    scheduleFormatFollowUp(output_.format);
}

ConversionViewModel::~ConversionViewModel() {
    // Thumbnail and size reads not begun yet read nothing: nobody would see them, and the process
    // that quits waits for the engine's threads.
    alive_->store(false);
    // A run whose model is gone starts no further file and names nothing more: nobody would see it.
    if (currentRun_) {
        cancelFlag_->set(true);
    }
}

// Assigns first, then emits the stored field, so a slot sees the new value both in the argument
// and through the getter. There is no equality test.
template <typename T, typename Signal>
void ConversionViewModel::publish(T& field, const T& value, Signal signal) {
    field = value;
    emit(this->*signal)(field);
}

// Uses the injected clock when one is given; otherwise the current UTC wall time.
QDateTime ConversionViewModel::now() const {
    return services_.now ? services_.now() : QDateTime::currentDateTimeUtc();
}

std::chrono::steady_clock::time_point ConversionViewModel::steadyNow() const {
    return services_.steadyNow ? services_.steadyNow() : std::chrono::steady_clock::now();
}

// For example, a run body that started at t, read at t + 2.5 s, gives 2.5. The result is
// meaningful only once runStartedAt_ holds the current run's start.
double ConversionViewModel::secondsSinceRunStart() const {
    return std::chrono::duration<double>(steadyNow() - runStartedAt_).count();
}

// ---- Setters ----

void ConversionViewModel::setSelectedFormat(OutputFormat value) {
    // Publishes before queuing. Each write queues its own follow-up carrying its own format, and
    // the follow-ups run in write order, so the last write's format wins.
    publish(output_.format, value, &ConversionViewModel::selectedFormatChanged);
    scheduleFormatFollowUp(value);
}

void ConversionViewModel::setJpegQuality(double value) {
    publish(output_.jpegQuality, value, &ConversionViewModel::jpegQualityChanged);
}
void ConversionViewModel::setTiffBitDepth(std::int64_t value) {
    publish(output_.tiffBitDepth, value, &ConversionViewModel::tiffBitDepthChanged);
}
void ConversionViewModel::setOutputFolder(const std::optional<std::filesystem::path>& value) {
    publish(output_.outputFolder, value, &ConversionViewModel::outputFolderChanged);
}
void ConversionViewModel::setIsConverting(bool value) {
    publish(isConverting_, value, &ConversionViewModel::isConvertingChanged);
}
void ConversionViewModel::setConversionStartTime(const std::optional<QDateTime>& value) {
    publish(conversionStartTime_, value, &ConversionViewModel::conversionStartTimeChanged);
}
void ConversionViewModel::setCompletedCount(std::int64_t value) {
    publish(completedCount_, value, &ConversionViewModel::completedCountChanged);
}
void ConversionViewModel::setTotalElapsed(double value) {
    publish(totalElapsed_, value, &ConversionViewModel::totalElapsedChanged);
}
void ConversionViewModel::setNameTokens(const std::vector<NameToken>& value) {
    publish(nameTokens_, value, &ConversionViewModel::nameTokensChanged);
}
void ConversionViewModel::setCustomTemplateEnabled(bool value) {
    publish(customTemplateEnabled_, value, &ConversionViewModel::customTemplateEnabledChanged);
}
void ConversionViewModel::setCustomTemplate(const std::string& value) {
    publish(customTemplate_, value, &ConversionViewModel::customTemplateChanged);
}
void ConversionViewModel::setDpiEnabled(bool value) {
    publish(output_.dpiEnabled, value, &ConversionViewModel::dpiEnabledChanged);
}
void ConversionViewModel::setDpiValue(std::int64_t value) {
    publish(output_.dpiValue, value, &ConversionViewModel::dpiValueChanged);
}
void ConversionViewModel::setResizeEnabled(bool value) {
    publish(output_.resizeEnabled, value, &ConversionViewModel::resizeEnabledChanged);
}
void ConversionViewModel::setResizeLongEdge(std::int64_t value) {
    publish(output_.resizeLongEdge, value, &ConversionViewModel::resizeLongEdgeChanged);
}
void ConversionViewModel::setResizeShortEdge(std::int64_t value) {
    publish(output_.resizeShortEdge, value, &ConversionViewModel::resizeShortEdgeChanged);
}
void ConversionViewModel::setResizeUnit(ResizeUnit value) {
    publish(output_.resizeUnit, value, &ConversionViewModel::resizeUnitChanged);
}
void ConversionViewModel::setResizeAspectRatio(double value) {
    publish(resizeAspectRatio_, value, &ConversionViewModel::resizeAspectRatioChanged);
}
void ConversionViewModel::setTargetSizeEnabled(bool value) {
    publish(output_.targetSizeEnabled, value, &ConversionViewModel::targetSizeEnabledChanged);
}
void ConversionViewModel::setTargetSizeValue(std::int64_t value) {
    // The field is a double, but the signal carries targetSizeWholeValue(), which is why this
    // setter bypasses publish(): the field and signal types differ.
    output_.targetSizeValue = static_cast<double>(value);
    emit targetSizeValueChanged(targetSizeValue());
}
void ConversionViewModel::setTargetSizeUnit(TargetSizeUnit value) {
    publish(output_.targetSizeUnit, value, &ConversionViewModel::targetSizeUnitChanged);
}
void ConversionViewModel::setLastUsedQuality(const std::optional<double>& value) {
    publish(lastUsedQuality_, value, &ConversionViewModel::lastUsedQualityChanged);
}
void ConversionViewModel::setIsLoadingImageSize(bool value) {
    publish(isLoadingImageSize_, value, &ConversionViewModel::isLoadingImageSizeChanged);
}
void ConversionViewModel::setTiffCompression(TIFFCompression value) {
    publish(output_.tiffCompression, value, &ConversionViewModel::tiffCompressionChanged);
}
void ConversionViewModel::setIsOutputSettingsExpanded(bool value) {
    publish(isOutputSettingsExpanded_, value, &ConversionViewModel::isOutputSettingsExpandedChanged);
}
void ConversionViewModel::setIsInspectorPresented(bool value) {
    publish(isInspectorPresented_, value, &ConversionViewModel::isInspectorPresentedChanged);
}
void ConversionViewModel::setColorProfile(OutputColorProfile value) {
    publish(output_.colorProfile, value, &ConversionViewModel::colorProfileChanged);
}
void ConversionViewModel::setLossless(bool value) {
    publish(output_.lossless, value, &ConversionViewModel::losslessChanged);
}
void ConversionViewModel::setProgressive(bool value) {
    publish(output_.progressive, value, &ConversionViewModel::progressiveChanged);
}
void ConversionViewModel::setJpegChroma444(bool value) {
    publish(output_.jpegChroma444, value, &ConversionViewModel::jpegChroma444Changed);
}
void ConversionViewModel::setPngHighBitDepth(bool value) {
    publish(output_.pngHighBitDepth, value, &ConversionViewModel::pngHighBitDepthChanged);
}
void ConversionViewModel::setJxlForce8(bool value) {
    publish(output_.jxlForce8, value, &ConversionViewModel::jxlForce8Changed);
}
void ConversionViewModel::setCmykProfileID(const std::string& value) {
    publish(output_.cmykProfileID, value, &ConversionViewModel::cmykProfileIDChanged);
    // The settings are written on every assignment, including unchanged ones, and after listeners
    // were notified.
    persistCMYKProfileID();
}
void ConversionViewModel::setCmykRelativeColorimetric(bool value) {
    publish(output_.cmykRelativeColorimetric, value, &ConversionViewModel::cmykRelativeColorimetricChanged);
    persistCMYKRelativeColorimetric();
}
void ConversionViewModel::setCustomRGBProfileID(const std::string& value) {
    publish(output_.customRGBProfileID, value, &ConversionViewModel::customRGBProfileIDChanged);
    persistCustomRGBProfileID();
}
void ConversionViewModel::setMatchCameraLook(bool value) {
    publish(output_.matchCameraLook, value, &ConversionViewModel::matchCameraLookChanged);
}
void ConversionViewModel::setMetadataSettings(const MetadataSettings& value) {
    publish(output_.metadata, value, &ConversionViewModel::metadataSettingsChanged);
}
void ConversionViewModel::setWatermarkSettings(const WatermarkSettings& value) {
    publish(output_.watermark, value, &ConversionViewModel::watermarkSettingsChanged);
}

void ConversionViewModel::persistCMYKProfileID() {
    // Converted with QString::fromStdString; the constructor reads the value back with
    // toStdString.
    settings_.setCmykProfileID(toQt(output_.cmykProfileID));
}
void ConversionViewModel::persistCMYKRelativeColorimetric() {
    settings_.setCmykRelativeColorimetric(output_.cmykRelativeColorimetric);
}
void ConversionViewModel::persistCustomRGBProfileID() {
    settings_.setCustomRGBProfileID(toQt(output_.customRGBProfileID));
}

// ---- Format follow-up ----

void ConversionViewModel::scheduleFormatFollowUp(OutputFormat format) {
    // Queued on this object: a follow-up whose model is gone is dropped with the model.
    QMetaObject::invokeMethod(
        this, [this, format] { applyFormatFollowUp(format); }, Qt::QueuedConnection);
}

// Items being converted keep the format they started with. Every other item, pending or finished,
// takes `format`.
void ConversionViewModel::applyFormatFollowUp(OutputFormat format) {
    bool changed = false;
    for (ConversionItem& item : items_) {
        if (item.status.kind() != ConversionStatus::Kind::converting) {
            item.outputFormat = format;
            changed = true;
        }
    }
    // One itemsChanged covers the whole sweep. It is sent whenever any non-converting item exists,
    // even if every such item already had this format.
    if (changed) {
        emit itemsChanged(items_);
    }
    // For example, switching to tiff16 with lzw selected gives zip, and switching back to tiff8
    // gives lzw. Compressions under other formats are left as they are.
    if (format == OutputFormat::tiff8 && output_.tiffCompression == TIFFCompression::zip) {
        setTiffCompression(TIFFCompression::lzw);
    } else if (format == OutputFormat::tiff16 && output_.tiffCompression == TIFFCompression::lzw) {
        setTiffCompression(TIFFCompression::zip);
    }
}

// ---- Derived values ----

SourceMode ConversionViewModel::sourceMode() const {
    // From the extensions kept as items come and go: views ask after every change of the queue.
    std::vector<std::string> extensions;
    // The map's keys are sorted and unique, so each lower-cased extension appears once, whatever
    // its item count.
    extensions.reserve(queuedExtensions_.size());
    for (const auto& entry : queuedExtensions_) {
        extensions.push_back(entry.first);
    }
    return sourceModeOfExtensions(extensions);
}

void ConversionViewModel::ensureFormatAllowed() {
    const std::vector<OutputFormat>& allowed = allowedFormatsBySourceMode(sourceMode());
    // Falls back only when the current format is missing from the allowed list. The fallback goes
    // through setSelectedFormat, so it also queues a format follow-up.
    if (std::find(allowed.begin(), allowed.end(), output_.format) == allowed.end()) {
        setSelectedFormat(OutputFormat::jpeg);
    }
}

std::string ConversionViewModel::outputNameTemplate() const {
    return effectiveNameTemplate(customTemplateEnabled_, customTemplate_, nameTokens_);
}

std::string ConversionViewModel::settingsSummary() const {
    // The camera-look flag counts only for raw sources: with matchCameraLook on and non-raw files
    // queued, the summary gets false.
    return settingsSummaryText(output_, output_.matchCameraLook && sourceMode() == SourceMode::raw);
}

std::string ConversionViewModel::averageTimePerFile() const {
    std::optional<double> elapsed;
    // Elapsed time is measured only while a start time is set; otherwise none is passed to the
    // text helper.
    if (conversionStartTime_) {
        elapsed = secondsSinceRunStart();
    }
    return averageTimePerFileText(completedCount_, elapsed);
}

std::string ConversionViewModel::completionSummary() const {
    return completionSummaryText(isConverting_, completedCount_, totalElapsed_);
}

int ConversionViewModel::workerCount() const {
    const int count = services_.workerCount ? services_.workerCount() : ketro::workerCount();
    // Zero or negative counts, from the injected function or the machine, are raised to 1. For
    // example, 0 becomes 1 and 8 stays 8.
    return count > 0 ? count : 1;
}

ConversionSnapshot ConversionViewModel::makeSnapshot() const {
    ConversionSnapshot snapshot;
    snapshot.settings = output_;
    snapshot.nameTemplate = outputNameTemplate();
    const OutputColorProfile profile = output_.colorProfile;
    // Profile bytes are read only for the two profiles that use an imported file, and only for the
    // one currently chosen.
    if (profile == OutputColorProfile::cmyk || profile == OutputColorProfile::customRGB) {
        std::optional<std::filesystem::path> folder;
        // The injected folder takes precedence; otherwise CMYKProfiles under the data home is
        // used. With neither, no bytes are read and both optionals stay none.
        if (services_.profilesDirectory) {
            folder = services_.profilesDirectory();
        } else if (const auto data = dataHome()) {
            folder = *data / "CMYKProfiles";
        }
        if (folder) {
            if (profile == OutputColorProfile::cmyk) {
                snapshot.cmykProfileData = readImportedProfileBytes(*folder, output_.cmykProfileID);
            } else {
                snapshot.customRGBProfileData = readImportedProfileBytes(*folder, output_.customRGBProfileID);
            }
        }
    }
    return snapshot;
}

// ---- Stop, removal and clearing ----

void ConversionViewModel::endCurrentRun() {
    // The flag is set before the run pointer is dropped. The flag object itself stays, so
    // isCancelRequested() reports true afterwards.
    cancelFlag_->set(true);
    currentRun_.reset();
    setIsConverting(false);
}

void ConversionViewModel::cancelConversion() {
    endCurrentRun();
    bool changed = false;
    // Only items still converting return to pending with zero progress; finished or failed items
    // keep their result.
    for (ConversionItem& item : items_) {
        if (item.status.kind() == ConversionStatus::Kind::converting) {
            item.status = ConversionStatus::pending();
            item.progress = 0.0;
            changed = true;
        }
    }
    if (changed) {
        emit itemsChanged(items_);
    }
    // Each reset emits, even when the value is already zero or none.
    setCompletedCount(0);
    setConversionStartTime(std::nullopt);
    setTotalElapsed(0.0);
}

void ConversionViewModel::removeItem(const Uuid& id) {
    // The lookups are updated for every match before erasing, because forgetQueued needs the item
    // itself. Duplicate ids are all removed.
    for (const ConversionItem& item : items_) {
        if (item.id() == id) {
            forgetQueued(item);
        }
    }
    std::erase_if(items_, [&id](const ConversionItem& item) { return item.id() == id; });
    // Emitted even when no item had this id.
    emit itemsChanged(items_);
    // Restores the starting values of the ratio and edges, so a later add can seed them again.
    if (items_.empty()) {
        setResizeAspectRatio(0.0);
        setResizeLongEdge(0);
        setResizeShortEdge(0);
    }
    ensureFormatAllowed();
}

void ConversionViewModel::clearAll() {
    endCurrentRun();
    firstKeptAddTicket_ = nextAddTicket_;  // files of earlier adds still being collected go too
    items_.clear();
    // The lookups are cleared along with items_, so sourceMode() reads no extensions and
    // ensureFormatAllowed() below judges an empty queue.
    forgetAllQueued();
    emit itemsChanged(items_);
    setResizeAspectRatio(0.0);
    setResizeLongEdge(0);
    setResizeShortEdge(0);
    setCompletedCount(0);
    setTotalElapsed(0.0);
    setConversionStartTime(std::nullopt);
    ensureFormatAllowed();
}

}  // namespace ketro
