/*
 * Keeps the profile browser's state: the installed profile list with its search text, and one
 * error and one warning line. Every operation writes the view model or the shared profile list at
 * once. Imports read the file's bytes, hand them to OutputProfileList::importProfile(), report
 * failures through setMessages(), and on success route the new entry through
 * selectOutputProfile(). setMessages() emits messagesChanged only on a real change.
 */
#include "ui/profile_browser_model.h"

#include "engine/conversion_view_model.h"
#include "engine/output_profile_list.h"
#include "platform/file_bytes.h"
#include "processing/profile_ids.h"

namespace ketro {
namespace {

// Wraps the name in curly quotes; it is also used when importing an installed profile fails, not
// just when reading it fails.
QString couldNotReadText(const std::string& name) {
    return QStringLiteral("Couldn't read \u201C%1\u201D.").arg(QString::fromStdString(name));
}

QString importFailedText(ProfileImportError error) {
    return QStringLiteral("Import failed: ") + QString::fromUtf8(profileImportErrorText(error));
}

}  // namespace

ProfileBrowserModel::ProfileBrowserModel(ConversionViewModel& vm, OutputProfileList& profiles,
                                         InstalledProfilesSource installedSource, QObject* parent)
    : QObject(parent), vm_(vm), profiles_(profiles), installedSource_(std::move(installedSource)) {
    // Without an injected source, the system's installed profiles are listed.
    if (!installedSource_) {
        installedSource_ = [] { return CMYKProfileStore::installedProfiles(); };
    }
}

// Emits even when the list read back is unchanged.
void ProfileBrowserModel::reloadInstalled() {
    installed_ = installedSource_();
    emit installedChanged();
}

void ProfileBrowserModel::setQuery(const QString& query) {
    if (query_ != query) {
        query_ = query;
        emit queryChanged();
    }
}

// Returns a copy; e.g. query "coat" keeps "Uncoated Paper" and drops "Newsprint".
std::vector<InstalledCMYKProfile> ProfileBrowserModel::filteredInstalled() const {
    if (query_.isEmpty()) {
        return installed_;
    }
    std::vector<InstalledCMYKProfile> shown;
    for (const InstalledCMYKProfile& profile : installed_) {
        if (QString::fromStdString(profile.name).contains(query_, Qt::CaseInsensitive)) {
            shown.push_back(profile);
        }
    }
    return shown;
}

QString ProfileBrowserModel::installedHeader() const {
    QString header = tr("Installed on this system");
    if (installed_.empty()) {
        header += QStringLiteral(" \u2014 none found");
    }
    return header;
}

// Both parts must match, so a remembered CMYK id is not reported as selected while the colour
// profile is something else.
bool ProfileBrowserModel::isSelectedOutputProfile(const std::string& id, OutputProfileSpace space) const {
    if (space == OutputProfileSpace::rgb) {
        return vm_.colorProfile() == OutputColorProfile::customRGB && vm_.customRGBProfileID() == id;
    }
    return vm_.colorProfile() == OutputColorProfile::cmyk && vm_.cmykProfileID() == id;
}

// Stores the id first, then switches the colour profile.
void ProfileBrowserModel::selectOutputProfile(const std::string& id, OutputProfileSpace space) {
    if (space == OutputProfileSpace::rgb) {
        vm_.setCustomRGBProfileID(id);
        vm_.setColorProfile(OutputColorProfile::customRGB);
        return;
    }
    vm_.setCmykProfileID(id);
    // For a format without CMYK support, the id is remembered but the current colour profile is
    // left as it was.
    if (supportsCMYK(vm_.selectedFormat())) {
        vm_.setColorProfile(OutputColorProfile::cmyk);
    }
}

void ProfileBrowserModel::deleteSavedProfile(const CMYKProfileRef& entry) {
    profiles_.removeProfile(entry);
    // Still listed after removal means the removal failed, and no choice is touched.
    if (profiles_.contains(entry.id)) {
        return;
    }
    // The id alone decides, whatever the entry's space: a stale id is never left chosen.
    if (vm_.cmykProfileID() == entry.id) {
        vm_.setCmykProfileID(std::string(kBundledProfileID));
    }
    if (vm_.customRGBProfileID() == entry.id) {
        vm_.setColorProfile(OutputColorProfile::original);
    }
}

void ProfileBrowserModel::addInstalledProfile(const InstalledCMYKProfile& profile) {
    // Clears only the error line; the current warning is passed back unchanged.
    setMessages(std::nullopt, warning_);
    const auto bytes = readFileBytes(profile.path);
    if (!bytes) {
        setMessages(couldNotReadText(profile.name), warning_);
        return;
    }
    const auto imported = profiles_.importProfile(*bytes, profile.name);
    if (const auto* entry = std::get_if<CMYKProfileRef>(&imported)) {
        selectOutputProfile(entry->id, entry->space);
    } else {
        setMessages(couldNotReadText(profile.name), warning_);
    }
}

void ProfileBrowserModel::importProfileFile(const std::filesystem::path& location) {
    setMessages(std::nullopt, std::nullopt);
    const auto bytes = readFileBytes(location);
    if (!bytes) {
        setMessages(tr("Cannot read the file."), std::nullopt);
        return;
    }
    // The profile is named after the file name without its extension, e.g. "Press Proof.icc"
    // becomes "Press Proof".
    const auto imported = profiles_.importProfile(*bytes, location.stem().string());
    if (const auto* error = std::get_if<ProfileImportError>(&imported)) {
        setMessages(importFailedText(*error), std::nullopt);
        return;
    }
    const auto& entry = std::get<CMYKProfileRef>(imported);
    // A non-printer RGB profile is still imported and selected; only the warning line is set.
    if (entry.space == OutputProfileSpace::rgb && !isPrinterClassProfile(*bytes)) {
        setMessages(std::nullopt,
                    tr("Added \u2014 but this RGB profile isn't a printer/paper profile (looks like a "
                       "monitor or working-space profile). Output may not match a printer."));
    }
    selectOutputProfile(entry.id, entry.space);
}

QString ProfileBrowserModel::rowLabel(OutputProfileSpace space, const std::string& name) {
    return (space == OutputProfileSpace::cmyk ? QStringLiteral("CMYK") : QStringLiteral("RGB")) +
           QStringLiteral(" \u00B7 ") + QString::fromStdString(name);
}

// Emits only when at least one of the two lines actually changes.
void ProfileBrowserModel::setMessages(std::optional<QString> error, std::optional<QString> warning) {
    if (error_ == error && warning_ == warning) {
        return;
    }
    error_ = std::move(error);
    warning_ = std::move(warning);
    emit messagesChanged();
}

}  // namespace ketro
