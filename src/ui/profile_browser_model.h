#pragma once

#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "processing/output_profile_store.h"

namespace ketro {

class ConversionViewModel;
class OutputProfileList;

/// Lists the profiles installed in the system; CMYKProfileStore::installedProfiles() in the
/// application, a fixed list in tests.
using InstalledProfilesSource = std::function<std::vector<InstalledCMYKProfile>()>;

/// The state and operations of the output profile browser, without widgets: the installed list
/// with its search, the error and warning lines, and the operations that choose, import and remove
/// saved profiles. Choices write the window's view model at once (the view model stores the profile
/// ids in the user settings); nothing here is deferred. The saved list is the shared
/// `OutputProfileList` itself. GUI thread only; every read of files happens synchronously.
class ProfileBrowserModel final : public QObject {
    Q_OBJECT

  public:
    /// `installedSource` empty: the system's colour folders.
    ProfileBrowserModel(ConversionViewModel& vm, OutputProfileList& profiles,
                        InstalledProfilesSource installedSource = {}, QObject* parent = nullptr);

    [[nodiscard]] OutputProfileList& profiles() const { return profiles_; }

    /// Re-reads the installed profiles (each time the sheet appears).
    void reloadInstalled();
    [[nodiscard]] const std::vector<InstalledCMYKProfile>& installed() const { return installed_; }
    [[nodiscard]] const QString& query() const { return query_; }
    void setQuery(const QString& query);
    /// The installed profiles whose name contains the query, ignoring case, in list order; all of
    /// them while the query is empty. The query is used as typed (no trimming).
    [[nodiscard]] std::vector<InstalledCMYKProfile> filteredInstalled() const;
    /// "Installed on this system", followed by " — none found" while nothing is installed.
    [[nodiscard]] QString installedHeader() const;

    /// The red line; none while there is nothing to report.
    [[nodiscard]] const std::optional<QString>& error() const { return error_; }
    /// The orange line; none while there is nothing to report.
    [[nodiscard]] const std::optional<QString>& warning() const { return warning_; }

    /// Whether the saved profile `id` of `space` is the window's current output profile: the custom
    /// RGB choice for RGB, the CMYK choice for CMYK.
    [[nodiscard]] bool isSelectedOutputProfile(const std::string& id, OutputProfileSpace space) const;
    /// Makes a saved profile the current choice. RGB: stores the id and chooses custom RGB. CMYK:
    /// stores the id, and chooses CMYK only when the selected format can carry it (otherwise the
    /// profile is only remembered).
    void selectOutputProfile(const std::string& id, OutputProfileSpace space);
    /// Removes an imported profile. When it is gone from the list afterwards, a CMYK choice that
    /// named it falls back to the built-in profile and a custom RGB id that named it sets the colour
    /// profile to `original` (the id itself stays). A removal that failed changes no choice.
    void deleteSavedProfile(const CMYKProfileRef& entry);
    /// Imports an installed profile's file under its name and chooses it; clears the error line
    /// first (never the warning).
    void addInstalledProfile(const InstalledCMYKProfile& profile);
    /// Imports the file the user picked, named after its file name without extension, and chooses
    /// it; clears both lines first. An RGB profile of another class than printer is kept and chosen,
    /// with the warning line.
    void importProfileFile(const std::filesystem::path& location);

    /// A row's text: "CMYK" or "RGB", " · ", then the name.
    [[nodiscard]] static QString rowLabel(OutputProfileSpace space, const std::string& name);

  signals:
    void installedChanged();
    void queryChanged();
    /// The error or the warning line changed.
    void messagesChanged();

  private:
    void setMessages(std::optional<QString> error, std::optional<QString> warning);

    ConversionViewModel& vm_;
    OutputProfileList& profiles_;
    InstalledProfilesSource installedSource_;
    std::vector<InstalledCMYKProfile> installed_;
    QString query_;
    std::optional<QString> error_;
    std::optional<QString> warning_;
};

}  // namespace ketro
