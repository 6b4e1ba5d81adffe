#pragma once

#include <QDateTime>
#include <QObject>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/bookmark_service.h"
#include "engine/cancel_flag.h"
#include "engine/conversion_backend.h"
#include "engine/conversion_snapshot.h"
#include "engine/file_collection.h"
#include "engine/name_token.h"
#include "engine/source_mode.h"
#include "engine/worker_result.h"
#include "model/conversion_item.h"
#include "model/metadata_settings.h"
#include "model/output_color_profile.h"
#include "model/output_format.h"
#include "model/output_settings.h"
#include "model/resize_unit.h"
#include "model/target_size_unit.h"
#include "model/tiff_compression.h"
#include "model/uuid.h"
#include "model/watermark_settings.h"
#include "settings/user_settings.h"

namespace ketro {

/// What a ConversionViewModel works with. Only `backend` is required; every other member left empty
/// takes the program's own service.
struct ConversionViewModelServices {
    /// Converts files and reads thumbnails and pixel sizes. Required.
    std::shared_ptr<ConversionBackend> backend;
    /// Where the persisted choices and the output folder live; null: UserSettings::standard().
    UserSettings* settings = nullptr;
    /// The machine's worker count (at least 1); empty: workerCount() of this machine.
    std::function<int()> workerCount;
    /// The folder of imported output profiles; empty: dataHome()/CMYKProfiles.
    std::function<std::optional<std::filesystem::path>()> profilesDirectory;
    /// The current time, for `conversionStartTime`; empty: the system clock.
    std::function<QDateTime()> now;
    /// The monotonic clock that times a run (`totalElapsed`, the time per file); empty:
    /// std::chrono::steady_clock. Its resolution is far below a millisecond, so a run that ends
    /// within one still records a positive time.
    std::function<std::chrono::steady_clock::time_point()> steadyNow;
    /// The longer side, in pixels, of the thumbnails read for the batch list (at least 1); empty:
    /// 80. The list asks for the size it paints at, so that 10,000 thumbnails stay small.
    std::function<int()> thumbnailSize;
};

/// The observable model of one main window: the queue of source files, every output setting with
/// its default, the state of the batch run, and the three output-profile choices that survive a
/// restart ("cmykProfileID", "cmykRelativeColorimetric", "customRGBProfileID": read at creation,
/// written after every assignment).
///
/// Every setter assigns and then emits its NOTIFY signal, also when the value is unchanged. Writing
/// `selectedFormat` schedules the format follow-up on a later turn of the event loop: every queued
/// item that is not converting takes the written format, and the TIFF compression moves from zip to
/// lzw for TIFF 8-bit and from lzw to zip for TIFF 16-bit.
///
/// A batch run converts the queue over at most workerCount() workers at a time on engine threads
/// (OrderedRun); results come back to the GUI thread in list order and are applied to their item by
/// id. Results of a run that was stopped or cleared, or whose model is gone, change nothing, and an
/// output not named when its run is stopped is never named.
///
/// `items` announces its changes in two ways: itemsChanged when items are added or removed or many
/// change at once (a run starting or stopped, the format follow-up), and itemChanged when one item
/// changes in place (its thumbnail or its result arrived). Thousands of the latter arrive during a
/// batch, so views that depend only on which files are queued need not listen to them.
///
/// Lives on the GUI thread: create, use and destroy it there. Nothing here throws except
/// std::bad_alloc, and the constructor's std::invalid_argument for a missing backend.
class ConversionViewModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::vector<ketro::ConversionItem> items READ items NOTIFY itemsChanged)
    Q_PROPERTY(ketro::OutputFormat selectedFormat READ selectedFormat WRITE setSelectedFormat NOTIFY
                   selectedFormatChanged)
    Q_PROPERTY(double jpegQuality READ jpegQuality WRITE setJpegQuality NOTIFY jpegQualityChanged)
    Q_PROPERTY(std::int64_t tiffBitDepth READ tiffBitDepth WRITE setTiffBitDepth NOTIFY tiffBitDepthChanged)
    Q_PROPERTY(std::optional<std::filesystem::path> outputFolder READ outputFolder WRITE setOutputFolder
                   NOTIFY outputFolderChanged)
    Q_PROPERTY(bool isConverting READ isConverting NOTIFY isConvertingChanged)
    Q_PROPERTY(std::optional<QDateTime> conversionStartTime READ conversionStartTime NOTIFY
                   conversionStartTimeChanged)
    Q_PROPERTY(std::int64_t completedCount READ completedCount NOTIFY completedCountChanged)
    Q_PROPERTY(double totalElapsed READ totalElapsed NOTIFY totalElapsedChanged)
    Q_PROPERTY(
        std::vector<ketro::NameToken> nameTokens READ nameTokens WRITE setNameTokens NOTIFY nameTokensChanged)
    Q_PROPERTY(bool customTemplateEnabled READ customTemplateEnabled WRITE setCustomTemplateEnabled NOTIFY
                   customTemplateEnabledChanged)
    Q_PROPERTY(
        std::string customTemplate READ customTemplate WRITE setCustomTemplate NOTIFY customTemplateChanged)
    Q_PROPERTY(bool dpiEnabled READ dpiEnabled WRITE setDpiEnabled NOTIFY dpiEnabledChanged)
    Q_PROPERTY(std::int64_t dpiValue READ dpiValue WRITE setDpiValue NOTIFY dpiValueChanged)
    Q_PROPERTY(bool resizeEnabled READ resizeEnabled WRITE setResizeEnabled NOTIFY resizeEnabledChanged)
    Q_PROPERTY(
        std::int64_t resizeLongEdge READ resizeLongEdge WRITE setResizeLongEdge NOTIFY resizeLongEdgeChanged)
    Q_PROPERTY(std::int64_t resizeShortEdge READ resizeShortEdge WRITE setResizeShortEdge NOTIFY
                   resizeShortEdgeChanged)
    Q_PROPERTY(ketro::ResizeUnit resizeUnit READ resizeUnit WRITE setResizeUnit NOTIFY resizeUnitChanged)
    Q_PROPERTY(double resizeAspectRatio READ resizeAspectRatio WRITE setResizeAspectRatio NOTIFY
                   resizeAspectRatioChanged)
    Q_PROPERTY(bool targetSizeEnabled READ targetSizeEnabled WRITE setTargetSizeEnabled NOTIFY
                   targetSizeEnabledChanged)
    Q_PROPERTY(std::int64_t targetSizeValue READ targetSizeValue WRITE setTargetSizeValue NOTIFY
                   targetSizeValueChanged)
    Q_PROPERTY(ketro::TargetSizeUnit targetSizeUnit READ targetSizeUnit WRITE setTargetSizeUnit NOTIFY
                   targetSizeUnitChanged)
    Q_PROPERTY(std::optional<double> lastUsedQuality READ lastUsedQuality NOTIFY lastUsedQualityChanged)
    Q_PROPERTY(bool isLoadingImageSize READ isLoadingImageSize NOTIFY isLoadingImageSizeChanged)
    Q_PROPERTY(ketro::TIFFCompression tiffCompression READ tiffCompression WRITE setTiffCompression NOTIFY
                   tiffCompressionChanged)
    Q_PROPERTY(bool isOutputSettingsExpanded READ isOutputSettingsExpanded WRITE setIsOutputSettingsExpanded
                   NOTIFY isOutputSettingsExpandedChanged)
    Q_PROPERTY(bool isInspectorPresented READ isInspectorPresented WRITE setIsInspectorPresented NOTIFY
                   isInspectorPresentedChanged)
    Q_PROPERTY(ketro::OutputColorProfile colorProfile READ colorProfile WRITE setColorProfile NOTIFY
                   colorProfileChanged)
    Q_PROPERTY(bool lossless READ lossless WRITE setLossless NOTIFY losslessChanged)
    Q_PROPERTY(bool progressive READ progressive WRITE setProgressive NOTIFY progressiveChanged)
    Q_PROPERTY(bool jpegChroma444 READ jpegChroma444 WRITE setJpegChroma444 NOTIFY jpegChroma444Changed)
    Q_PROPERTY(
        bool pngHighBitDepth READ pngHighBitDepth WRITE setPngHighBitDepth NOTIFY pngHighBitDepthChanged)
    Q_PROPERTY(bool jxlForce8 READ jxlForce8 WRITE setJxlForce8 NOTIFY jxlForce8Changed)
    Q_PROPERTY(
        std::string cmykProfileID READ cmykProfileID WRITE setCmykProfileID NOTIFY cmykProfileIDChanged)
    Q_PROPERTY(bool cmykRelativeColorimetric READ cmykRelativeColorimetric WRITE setCmykRelativeColorimetric
                   NOTIFY cmykRelativeColorimetricChanged)
    Q_PROPERTY(std::string customRGBProfileID READ customRGBProfileID WRITE setCustomRGBProfileID NOTIFY
                   customRGBProfileIDChanged)
    Q_PROPERTY(
        bool matchCameraLook READ matchCameraLook WRITE setMatchCameraLook NOTIFY matchCameraLookChanged)
    Q_PROPERTY(ketro::MetadataSettings metadataSettings READ metadataSettings WRITE setMetadataSettings NOTIFY
                   metadataSettingsChanged)
    Q_PROPERTY(ketro::WatermarkSettings watermarkSettings READ watermarkSettings WRITE setWatermarkSettings
                   NOTIFY watermarkSettingsChanged)

  public:
    /// Builds the model with every default, reads the three persisted profile choices (without
    /// writing them back) and restores the output folder from the bookmark service. Throws
    /// std::invalid_argument when `services.backend` is null.
    explicit ConversionViewModel(ConversionViewModelServices services, QObject* parent = nullptr);
    ~ConversionViewModel() override;

    ConversionViewModel(const ConversionViewModel&) = delete;
    ConversionViewModel& operator=(const ConversionViewModel&) = delete;

    // ---- Published state ----
    [[nodiscard]] const std::vector<ConversionItem>& items() const { return items_; }
    [[nodiscard]] OutputFormat selectedFormat() const { return output_.format; }
    [[nodiscard]] double jpegQuality() const { return output_.jpegQuality; }
    [[nodiscard]] std::int64_t tiffBitDepth() const { return output_.tiffBitDepth; }
    [[nodiscard]] const std::optional<std::filesystem::path>& outputFolder() const {
        return output_.outputFolder;
    }
    [[nodiscard]] bool isConverting() const { return isConverting_; }
    /// Whether a run of this model, current or stopped, still has files its workers have not
    /// reported: a stopped run's files in flight finish (and are dropped) after Stop.
    [[nodiscard]] bool hasWorkersInFlight() const { return runsInFlight_ > 0; }
    [[nodiscard]] const std::optional<QDateTime>& conversionStartTime() const { return conversionStartTime_; }
    [[nodiscard]] std::int64_t completedCount() const { return completedCount_; }
    [[nodiscard]] double totalElapsed() const { return totalElapsed_; }
    [[nodiscard]] const std::vector<NameToken>& nameTokens() const { return nameTokens_; }
    [[nodiscard]] bool customTemplateEnabled() const { return customTemplateEnabled_; }
    [[nodiscard]] const std::string& customTemplate() const { return customTemplate_; }
    [[nodiscard]] bool dpiEnabled() const { return output_.dpiEnabled; }
    [[nodiscard]] std::int64_t dpiValue() const { return output_.dpiValue; }
    [[nodiscard]] bool resizeEnabled() const { return output_.resizeEnabled; }
    [[nodiscard]] std::int64_t resizeLongEdge() const { return output_.resizeLongEdge; }
    [[nodiscard]] std::int64_t resizeShortEdge() const { return output_.resizeShortEdge; }
    [[nodiscard]] ResizeUnit resizeUnit() const { return output_.resizeUnit; }
    [[nodiscard]] double resizeAspectRatio() const { return resizeAspectRatio_; }
    [[nodiscard]] bool targetSizeEnabled() const { return output_.targetSizeEnabled; }
    [[nodiscard]] std::int64_t targetSizeValue() const { return output_.targetSizeWholeValue(); }
    [[nodiscard]] TargetSizeUnit targetSizeUnit() const { return output_.targetSizeUnit; }
    [[nodiscard]] const std::optional<double>& lastUsedQuality() const { return lastUsedQuality_; }
    [[nodiscard]] bool isLoadingImageSize() const { return isLoadingImageSize_; }
    [[nodiscard]] TIFFCompression tiffCompression() const { return output_.tiffCompression; }
    [[nodiscard]] bool isOutputSettingsExpanded() const { return isOutputSettingsExpanded_; }
    [[nodiscard]] bool isInspectorPresented() const { return isInspectorPresented_; }
    [[nodiscard]] OutputColorProfile colorProfile() const { return output_.colorProfile; }
    [[nodiscard]] bool lossless() const { return output_.lossless; }
    [[nodiscard]] bool progressive() const { return output_.progressive; }
    [[nodiscard]] bool jpegChroma444() const { return output_.jpegChroma444; }
    [[nodiscard]] bool pngHighBitDepth() const { return output_.pngHighBitDepth; }
    [[nodiscard]] bool jxlForce8() const { return output_.jxlForce8; }
    [[nodiscard]] const std::string& cmykProfileID() const { return output_.cmykProfileID; }
    [[nodiscard]] bool cmykRelativeColorimetric() const { return output_.cmykRelativeColorimetric; }
    [[nodiscard]] const std::string& customRGBProfileID() const { return output_.customRGBProfileID; }
    [[nodiscard]] bool matchCameraLook() const { return output_.matchCameraLook; }
    [[nodiscard]] const MetadataSettings& metadataSettings() const { return output_.metadata; }
    [[nodiscard]] const WatermarkSettings& watermarkSettings() const { return output_.watermark; }

    void setSelectedFormat(OutputFormat value);
    void setJpegQuality(double value);
    void setTiffBitDepth(std::int64_t value);
    void setOutputFolder(const std::optional<std::filesystem::path>& value);
    void setNameTokens(const std::vector<NameToken>& value);
    void setCustomTemplateEnabled(bool value);
    void setCustomTemplate(const std::string& value);
    void setDpiEnabled(bool value);
    void setDpiValue(std::int64_t value);
    void setResizeEnabled(bool value);
    void setResizeLongEdge(std::int64_t value);
    void setResizeShortEdge(std::int64_t value);
    void setResizeUnit(ResizeUnit value);
    void setResizeAspectRatio(double value);
    void setTargetSizeEnabled(bool value);
    void setTargetSizeValue(std::int64_t value);
    void setTargetSizeUnit(TargetSizeUnit value);
    void setTiffCompression(TIFFCompression value);
    void setIsOutputSettingsExpanded(bool value);
    void setIsInspectorPresented(bool value);
    void setColorProfile(OutputColorProfile value);
    void setLossless(bool value);
    void setProgressive(bool value);
    void setJpegChroma444(bool value);
    void setPngHighBitDepth(bool value);
    void setJxlForce8(bool value);
    /// Also writes "cmykProfileID" (persistCMYKProfileID()).
    void setCmykProfileID(const std::string& value);
    /// Also writes "cmykRelativeColorimetric" (persistCMYKRelativeColorimetric()).
    void setCmykRelativeColorimetric(bool value);
    /// Also writes "customRGBProfileID" (persistCustomRGBProfileID()).
    void setCustomRGBProfileID(const std::string& value);
    void setMatchCameraLook(bool value);
    void setMetadataSettings(const MetadataSettings& value);
    void setWatermarkSettings(const WatermarkSettings& value);

    /// Write the current value of their property to the user settings.
    void persistCMYKProfileID();
    void persistCMYKRelativeColorimetric();
    void persistCustomRGBProfileID();

    // ---- Derived values ----
    /// The kind of the queued files.
    [[nodiscard]] SourceMode sourceMode() const;
    /// The effective output-name template (effectiveNameTemplate()).
    [[nodiscard]] std::string outputNameTemplate() const;
    /// The convert bar's idle text, e.g. "JPEG · Q85 · Original".
    [[nodiscard]] std::string settingsSummary() const;
    /// The convert bar's text during a run, e.g. "~2.5 sec/file"; empty when not available.
    [[nodiscard]] std::string averageTimePerFile() const;
    /// The convert bar's text after a run, e.g. "12 files in 34.5 sec"; empty when not available.
    [[nodiscard]] std::string completionSummary() const;

    // ---- Operations ----
    /// Sets `selectedFormat` to JPEG when the current source mode does not offer it.
    void ensureFormatAllowed();

    /// Queues the image files that `locations` name (folders walked recursively; see
    /// collectFiles()), skipping locations already queued, then checks the format, starts a
    /// thumbnail read for each new item and, while no aspect ratio is known, a pixel-size read of
    /// the first file found (even when it was already queued) that seeds the resize edges.
    ///
    /// The walk, and the creation of the new items, run on a background thread so that a large
    /// folder never blocks the event loop. What a call found is applied on later turns, at most
    /// kItemsAppliedPerTurn items per turn, each part appended in one change of `items` (a long
    /// list shows its first rows at once and the window stays responsive). Calls are applied in the
    /// order they were made, each against the queue as the calls before it left it, so two calls
    /// that name the same files queue them once; a call's files are compared with the queue once,
    /// when its turn comes. New items take `selectedFormat` as it is when they are applied. Each
    /// part's thumbnail reads start when it is appended; the format check runs after each part;
    /// the pixel-size read after the call's last part. Clear All drops what earlier calls have not
    /// applied yet, also the rest of a call being applied; removing an item does not stop the rest
    /// of its call.
    void addFiles(std::span<const std::filesystem::path> locations);
    /// The most new items one turn of the event loop appends.
    static constexpr std::size_t kItemsAppliedPerTurn = 500;
    /// Whether an addFiles() call has not been applied yet.
    [[nodiscard]] bool isAddingFiles() const { return appliedAddTicket_ != nextAddTicket_; }

    /// Starts a batch run on the next turn of the event loop unless the queue is empty or a run is
    /// already pending or active (a second Convert is ignored).
    void startConversion();
    /// Stop: ends the run at once; converting items return to pending; counters and times reset.
    void cancelConversion();
    /// Removes every item with `id`; resets the resize edges and ratio when the queue becomes empty;
    /// then checks the format.
    void removeItem(const Uuid& id);
    /// Clear All: ends any run, empties the queue, resets edges, ratio, counters and times, then
    /// checks the format.
    void clearAll();

    /// Whether the last run was asked to stop (set by Stop and Clear All, clear while a run goes on
    /// and after a run ended by itself).
    [[nodiscard]] bool isCancelRequested() const { return cancelFlag_->isSet(); }
    /// The queued item with `id`, or null. Constant time; the pointer is valid until `items` next
    /// changes.
    [[nodiscard]] const ConversionItem* findItem(const Uuid& id) const;
    /// The worker count that bounds a run (at least 1).
    [[nodiscard]] int workerCount() const;
    /// Every output setting as one record: what a preset captures and a run copies.
    [[nodiscard]] const OutputSettings& outputSettings() const { return output_; }
    /// The settings copy a run starting now would take.
    [[nodiscard]] ConversionSnapshot makeSnapshot() const;

  signals:
    void itemsChanged(const std::vector<ketro::ConversionItem>& items);
    /// The item at `index` of `items` changed in place (no itemsChanged follows).
    void itemChanged(std::size_t index);
    void selectedFormatChanged(ketro::OutputFormat selectedFormat);
    void jpegQualityChanged(double jpegQuality);
    void tiffBitDepthChanged(std::int64_t tiffBitDepth);
    void outputFolderChanged(const std::optional<std::filesystem::path>& outputFolder);
    void isConvertingChanged(bool isConverting);
    /// The last file in flight of this model's runs has been reported (hasWorkersInFlight() is
    /// false now).
    void workersFinished();
    void conversionStartTimeChanged(const std::optional<QDateTime>& conversionStartTime);
    void completedCountChanged(std::int64_t completedCount);
    void totalElapsedChanged(double totalElapsed);
    void nameTokensChanged(const std::vector<ketro::NameToken>& nameTokens);
    void customTemplateEnabledChanged(bool customTemplateEnabled);
    void customTemplateChanged(const std::string& customTemplate);
    void dpiEnabledChanged(bool dpiEnabled);
    void dpiValueChanged(std::int64_t dpiValue);
    void resizeEnabledChanged(bool resizeEnabled);
    void resizeLongEdgeChanged(std::int64_t resizeLongEdge);
    void resizeShortEdgeChanged(std::int64_t resizeShortEdge);
    void resizeUnitChanged(ketro::ResizeUnit resizeUnit);
    void resizeAspectRatioChanged(double resizeAspectRatio);
    void targetSizeEnabledChanged(bool targetSizeEnabled);
    void targetSizeValueChanged(std::int64_t targetSizeValue);
    void targetSizeUnitChanged(ketro::TargetSizeUnit targetSizeUnit);
    void lastUsedQualityChanged(const std::optional<double>& lastUsedQuality);
    void isLoadingImageSizeChanged(bool isLoadingImageSize);
    void tiffCompressionChanged(ketro::TIFFCompression tiffCompression);
    void isOutputSettingsExpandedChanged(bool isOutputSettingsExpanded);
    void isInspectorPresentedChanged(bool isInspectorPresented);
    void colorProfileChanged(ketro::OutputColorProfile colorProfile);
    void losslessChanged(bool lossless);
    void progressiveChanged(bool progressive);
    void jpegChroma444Changed(bool jpegChroma444);
    void pngHighBitDepthChanged(bool pngHighBitDepth);
    void jxlForce8Changed(bool jxlForce8);
    void cmykProfileIDChanged(const std::string& cmykProfileID);
    void cmykRelativeColorimetricChanged(bool cmykRelativeColorimetric);
    void customRGBProfileIDChanged(const std::string& customRGBProfileID);
    void matchCameraLookChanged(bool matchCameraLook);
    void metadataSettingsChanged(const ketro::MetadataSettings& metadataSettings);
    void watermarkSettingsChanged(const ketro::WatermarkSettings& watermarkSettings);

  private:
    struct BatchRun;

    template <typename T, typename Signal>
    void publish(T& field, const T& value, Signal signal);

    void setIsConverting(bool value);
    void setConversionStartTime(const std::optional<QDateTime>& value);
    void setCompletedCount(std::int64_t value);
    void setTotalElapsed(double value);
    void setLastUsedQuality(const std::optional<double>& value);
    void setIsLoadingImageSize(bool value);

    void scheduleFormatFollowUp(OutputFormat format);
    void applyFormatFollowUp(OutputFormat format);
    [[nodiscard]] QDateTime now() const;
    [[nodiscard]] std::chrono::steady_clock::time_point steadyNow() const;
    /// Seconds on the monotonic clock since the current run's body started.
    [[nodiscard]] double secondsSinceRunStart() const;

    void runConversion(const std::shared_ptr<BatchRun>& run);
    /// A file's result, applied to its item by id; the last one ends the run.
    void applyWorkerResult(const std::shared_ptr<BatchRun>& run, const WorkerResult& result);
    void finishRun(const std::shared_ptr<BatchRun>& run);
    /// A run whose workers had started has reported its last file.
    void runReported();
    void endCurrentRun();

    /// The items one addFiles() call made, on their way into the queue.
    struct PendingAdd {
        std::vector<ConversionItem> items;
        /// The first file found, whether or not it was queued before; seeds the resize edges.
        std::optional<std::filesystem::path> firstFound;
        /// How many of `items` are queued already.
        std::size_t applied = 0;
        /// Whether `items` has been compared with the queue yet.
        bool filtered = false;
    };

    void walkArrived(std::uint64_t ticket, PendingAdd found);
    /// Applies up to kItemsAppliedPerTurn waiting items, in call order, and schedules the next
    /// step while any wait.
    void applyAddStep();
    void scheduleAddStep();
    /// Appends up to `budget` items of `add` (the call applying now); returns how many.
    std::size_t appendPart(PendingAdd& add, std::size_t budget);
    void finishAdd(const PendingAdd& add);
    /// Keep the lookups over the queue (ids, locations, extensions) in step with `items_`.
    void noteQueued(const ConversionItem& item, std::size_t index);
    void forgetQueued(const ConversionItem& item);
    void forgetAllQueued();
    void rebuildIndex() const;
    [[nodiscard]] std::optional<std::size_t> indexOf(const Uuid& id) const;
    void startThumbnailRead(const Uuid& id, const std::filesystem::path& source);
    void startPixelSizeRead(const std::filesystem::path& source);

    ConversionViewModelServices services_;
    UserSettings& settings_;
    BookmarkService bookmarks_;

    std::vector<ConversionItem> items_;
    /// Every output setting; the properties of the same names read and write its fields.
    OutputSettings output_;
    bool isConverting_ = false;
    std::optional<QDateTime> conversionStartTime_;
    /// When the current run's body started, on the monotonic clock; read while
    /// `conversionStartTime_` is set.
    std::chrono::steady_clock::time_point runStartedAt_;
    std::int64_t completedCount_ = 0;
    double totalElapsed_ = 0.0;
    std::shared_ptr<BatchRun> currentRun_;
    /// Runs whose workers have started and not reported every file yet, current or stopped.
    int runsInFlight_ = 0;
    /// False once the model is being destroyed; read by its thumbnail and size reads before they
    /// begin.
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<CancelFlag> cancelFlag_ = std::make_shared<CancelFlag>();
    std::vector<NameToken> nameTokens_ = defaultNameTokens();
    bool customTemplateEnabled_ = false;
    std::string customTemplate_ = "{original}";
    double resizeAspectRatio_ = 0.0;
    std::optional<double> lastUsedQuality_;
    bool isLoadingImageSize_ = false;
    bool isOutputSettingsExpanded_ = false;
    bool isInspectorPresented_ = false;
    /// addFiles() calls are numbered in call order; results are applied in that order.
    std::uint64_t nextAddTicket_ = 0;
    std::uint64_t appliedAddTicket_ = 0;
    /// Calls numbered below this were made before the last Clear All: their files are dropped.
    std::uint64_t firstKeptAddTicket_ = 0;
    /// Walk results waiting for their turn, by call number; the first may be partly applied.
    std::map<std::uint64_t, PendingAdd> walkedAhead_;
    bool addStepScheduled_ = false;
    bool applyingAdds_ = false;
    /// Position of each queued item by id; rebuilt on the next lookup after a removal.
    mutable std::unordered_map<Uuid, std::size_t> indexById_;
    mutable bool indexStale_ = false;
    /// How many queued items have each location, and each lower-cased extension (the source
    /// mode reads the latter's keys).
    /// Keyed by the native text: queued locations are absolute and lexically normal, so equal
    /// locations have equal texts, and a text is far cheaper to copy and hash than a path.
    std::unordered_map<std::string, std::size_t> queuedLocations_;
    std::map<std::string, std::size_t> queuedExtensions_;
};

}  // namespace ketro
