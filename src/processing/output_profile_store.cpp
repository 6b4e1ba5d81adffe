/*
 * Keeps the list of output profiles a user can pick: a bundled entry first, then each .icc file in
 * the store's folder that classifyICCFile accepts, in case-insensitive file-name order. The
 * constructor, each import and each removal end in reload, which rebuilds the list and calls the
 * change callback only when the list differs from the one held. An imported entry's id is
 * kImportedProfilePrefix plus its file name, and importedProfileFileName turns such an id back
 * into a checked single path component before any file is read or removed. installedProfiles
 * separately scans given folders for profiles and leaves the store's own list alone.
 */
#include "processing/output_profile_store.h"

#include <algorithm>
#include <system_error>

#include "codecs/core/color_space.h"
#include "platform/atomic_file.h"
#include "platform/file_bytes.h"
#include "platform/file_extension.h"
#include "platform/own_folder.h"
#include "platform/path_safety.h"
#include "platform/standard_folders.h"

namespace ketro {

namespace fs = std::filesystem;

namespace {

/// Case-insensitive order, ties broken by the exact bytes so that the order is total.
bool lessIgnoringCase(const std::string& a, const std::string& b) {
    // Only ASCII letters fold: "b.icc" against "A.icc" compares "b.icc" with "a.icc", so "A.icc"
    // sorts first; "a.icc" and "A.icc" tie here and fall back to the bytes, where 'A' (0x41) comes
    // before 'a' (0x61).
    const std::string la = asciiLowerCase(a);
    const std::string lb = asciiLowerCase(b);
    if (la != lb) {
        return la < lb;
    }
    return a < b;
}

// The bundled entry has no file in the folder; reload always puts it first.
CMYKProfileRef bundledEntry() {
    return {std::string(kBundledProfileID), "US Web Coated (SWOP) v2 \u2014 bundled",
            CMYKProfileRef::Source::bundled, OutputProfileSpace::cmyk};
}

// Each slash and control byte becomes '-', so "a/b" gives "a-b"; bytes from 0x80 up stay, so UTF-8
// names keep their characters.
std::string sanitisedBaseName(std::string_view suggested) {
    std::string name(suggested);
    for (char& c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || byte < 0x20 || byte == 0x7F) {
            c = '-';
        }
    }
    if (name.empty() || name == "." || name == "..") {
        name = "Profile";
    }
    return name;
}

}  // namespace

std::string_view profileImportErrorText(ProfileImportError error) {
    switch (error) {
        case ProfileImportError::notValidICC:
            return "Not a valid ICC profile.";
        case ProfileImportError::notCMYKOrRGB:
            return "Not a CMYK or RGB output profile.";
        case ProfileImportError::saveFailed:
            return "Could not save the profile.";
    }
    // Reached only for a value outside the enumerators; gives an empty text.
    return {};
}

std::optional<std::string> importedProfileFileName(std::string_view id) {
    if (!id.starts_with(kImportedProfilePrefix)) {
        return std::nullopt;
    }
    // Everything after the prefix is the file name, and isSafePathComponent must accept it before
    // it is joined to any folder.
    const std::string_view fileName = id.substr(kImportedProfilePrefix.size());
    if (!isSafePathComponent(fileName)) {
        return std::nullopt;
    }
    return std::string(fileName);
}

CMYKProfileStore::CMYKProfileStore(fs::path profilesDirectory, std::function<void()> onChange)
    : directory_(std::move(profilesDirectory)), onChange_(std::move(onChange)) {
    // The list is filled before the constructor returns; the callback runs if it differs from the
    // held list.
    reload();
}

fs::path CMYKProfileStore::defaultProfilesDirectory() {
    const auto data = dataHome();
    // Without a data home the store falls back to a fixed folder below the temporary folder.
    return (data ? *data : temporaryFolder() / "com.ketro.convert") / "CMYKProfiles";
}

const fs::path& CMYKProfileStore::profilesDirectory() const {
    std::error_code error;
    // Creates the folder on each call and ignores failure: listing then finds nothing and a write
    // into it fails.
    fs::create_directories(directory_, error);
    return directory_;
}

void CMYKProfileStore::reload() {
    std::vector<CMYKProfileRef> list{bundledEntry()};
    std::vector<fs::path> files;
    std::error_code error;
    // An iteration error ends the listing, keeping the files seen so far.
    for (fs::directory_iterator it(profilesDirectory(), error), end; !error && it != end;
         it.increment(error)) {
        files.push_back(it->path());
    }
    std::stable_sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        return lessIgnoringCase(a.filename().string(), b.filename().string());
    });
    for (const fs::path& file : files) {
        if (lowerCaseExtension(file) != "icc") {
            continue;
        }
        // Files classifyICCFile rejects are skipped, not reported.
        const auto space = classifyICCFile(file);
        if (!space) {
            continue;
        }
        list.push_back({std::string(kImportedProfilePrefix) + file.filename().string(), file.stem().string(),
                        CMYKProfileRef::Source::imported, *space});
    }
    // Comparing whole lists keeps a reload that finds nothing new from calling onChange.
    if (list != profiles_) {
        profiles_ = std::move(list);
        if (onChange_) {
            onChange_();
        }
    }
}

bool CMYKProfileStore::contains(std::string_view id) const {
    return std::any_of(profiles_.begin(), profiles_.end(),
                       [id](const CMYKProfileRef& p) { return p.id == id; });
}

std::variant<CMYKProfileRef, ProfileImportError> CMYKProfileStore::importProfile(
    const std::vector<std::uint8_t>& bytes, std::string_view suggestedName) {
    const ICCValidation validation = validateICCProfile(bytes);
    if (!validation.ok()) {
        return validation.error() == ICCProfileError::notCMYKOrRGB ? ProfileImportError::notCMYKOrRGB
                                                                   : ProfileImportError::notValidICC;
    }
    const std::string base = sanitisedBaseName(suggestedName);
    const fs::path& folder = profilesDirectory();
    std::string fileName = base + ".icc";
    // Tries "base.icc", then "base-1.icc", "base-2.icc" and on, until a name is free or already
    // holds these exact bytes in a regular file.
    for (int counter = 1;; ++counter) {
        std::error_code error;
        const fs::path candidate = folder / fileName;
        if (!fs::exists(fs::symlink_status(candidate, error))) {
            break;
        }
        // The same profile again takes its own file's place; a link of that name is the user's and
        // is never replaced.
        if (const auto existing = readFileBytes(candidate);
            existing && *existing == bytes && fs::is_regular_file(fs::symlink_status(candidate, error))) {
            break;
        }
        fileName = base + "-" + std::to_string(counter) + ".icc";
    }
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The entry is looked up only after reload, so the list matches the folder even when the write
    // failed.
    const std::error_code writeError = writeFileAtomically(folder / fileName, view);
    reload();
    const std::string id = std::string(kImportedProfilePrefix) + fileName;
    if (writeError) {
        return ProfileImportError::saveFailed;
    }
    for (const CMYKProfileRef& profile : profiles_) {
        if (profile.id == id) {
            return profile;
        }
    }
    // Reached when the written file does not show up in the reloaded list, for example when
    // classifyICCFile rejects it.
    return ProfileImportError::saveFailed;
}

void CMYKProfileStore::removeProfile(const CMYKProfileRef& profile) {
    // The bundled entry has no file, so only imported entries remove anything.
    if (profile.source != CMYKProfileRef::Source::imported) {
        return;
    }
    // Only an ICC file the store lists (a regular file, in the store's own folder, which is never
    // reached through a link in its place): a link or a folder of that name, and whatever a linked
    // folder leads to, are the user's.
    const auto fileName = importedProfileFileName(profile.id);
    // Removes only when the id yields a checked file name and the folder opens; the predicate
    // limits removal to names ending in .icc.
    if (const std::optional<OwnFolder> folder = fileName ? OwnFolder::open(directory_) : std::nullopt) {
        folder->removeFile(*fileName,
                           [](std::string_view name) { return lowerCaseExtension(name) == "icc"; });
    }
    reload();
}

std::optional<std::vector<std::uint8_t>> CMYKProfileStore::importedProfileBytes(std::string_view id) const {
    const auto fileName = importedProfileFileName(id);
    if (!fileName) {
        return std::nullopt;
    }
    // Reads from directory_ directly, without creating the folder as profilesDirectory would.
    return readFileBytes(directory_ / *fileName);
}

std::vector<InstalledCMYKProfile> CMYKProfileStore::installedProfiles(const std::vector<fs::path>& folders) {
    std::vector<InstalledCMYKProfile> found;
    for (const fs::path& folder : folders) {
        std::error_code error;
        // An error ends the scan of this folder only; the next folder is still scanned.
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
        for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
            std::error_code typeError;
            if (!it->is_regular_file(typeError)) {
                continue;
            }
            const std::string extension = lowerCaseExtension(it->path());
            if (extension != "icc" && extension != "icm") {
                continue;
            }
            const auto bytes = readFileBytes(it->path());
            // Twenty bytes cover the ICC header's data colour-space signature at offsets 16 to 19.
            if (!bytes || bytes->size() < 20) {
                continue;
            }
            const std::string_view space(reinterpret_cast<const char*>(bytes->data()) + 16, 4);
            OutputProfileSpace kind;
            // Signatures are four bytes, so RGB carries a trailing space; starts_with accepts it.
            if (space.starts_with("CMYK")) {
                kind = OutputProfileSpace::cmyk;
            } else if (space.starts_with("RGB")) {
                // RGB profiles count only when isPrinterClassProfile accepts them.
                if (!isPrinterClassProfile(*bytes)) {
                    continue;
                }
                kind = OutputProfileSpace::rgb;
            } else {
                continue;
            }
            // The name read from the profile replaces "Profile" only when it is not empty.
            std::string name = "Profile";
            if (const auto colorSpace = ColorSpace::fromICC(*bytes);
                colorSpace && !colorSpace->name().empty()) {
                name = colorSpace->name();
            }
            found.push_back({std::move(name), it->path().string(), kind});
        }
    }
    // The stable sort keeps profiles of the same name in the order the folders were scanned.
    std::stable_sort(found.begin(), found.end(),
                     [](const InstalledCMYKProfile& a, const InstalledCMYKProfile& b) {
                         return lessIgnoringCase(a.name, b.name);
                     });
    return found;
}

std::vector<InstalledCMYKProfile> CMYKProfileStore::installedProfiles() {
    return installedProfiles(iccProfileFolders());
}

}  // namespace ketro
