#include "ui/cmyk_profile_browser_view.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

#include "codecs/core/color_space.h"
#include "codecs/core/test_profiles.h"
#include "engine/conversion_view_model.h"
#include "engine/output_profile_list.h"
#include "ui/format_card.h"
#include "ui/profile_browser_row.h"
#include "ui/symbol_icon.h"
#include "ui_test_support.h"

namespace ketro::testing {
namespace {

namespace fs = std::filesystem;

std::string asString(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::vector<std::uint8_t> withClass(std::vector<std::uint8_t> bytes, const char* deviceClass) {
    std::copy(deviceClass, deviceClass + 4, bytes.begin() + 12);
    return bytes;
}

/// A CMYK output profile made with LittleCMS, and the same profile with one header byte changed
/// (a different file under the same name).
std::vector<std::uint8_t> cmykProfile(std::uint8_t variant = 0) {
    auto bytes = ketro::test::makeTestCMYKProfile();
    bytes[44] ^= variant;  // primary platform: not checked by the validation
    return bytes;
}

std::vector<std::uint8_t> printerRGBProfile() {
    return withClass(ColorSpace::adobeRGB()->iccData(), "prtr");
}

struct BrowserFixture {
    BrowserFixture() {
        ConversionViewModelServices services;
        services.backend = std::make_shared<GateBackend>();
        services.settings = &settings;
        vm = std::make_unique<ConversionViewModel>(services);
    }
    /// Writes `bytes` into the scratch folder under `name` and gives the path.
    fs::path file(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        const fs::path path = scratch.path() / "in" / name;
        writeBytes(path, asString(bytes));
        return path;
    }
    std::unique_ptr<CMYKProfileBrowserView> sheet() {
        return std::make_unique<CMYKProfileBrowserView>(*vm, profiles, files, [this] { return installed; });
    }
    [[nodiscard]] std::vector<std::string> savedIDs() const {
        std::vector<std::string> ids;
        for (const CMYKProfileRef& entry : profiles.profiles()) {
            ids.push_back(entry.id);
        }
        return ids;
    }

    ScratchFolder scratch;
    UserSettings settings{scratch.path() / "settings.json"};
    OutputProfileList profiles{scratch.path() / "profiles"};
    std::unique_ptr<ConversionViewModel> vm;
    std::shared_ptr<FakeFileChooser> files = std::make_shared<FakeFileChooser>();
    std::vector<InstalledCMYKProfile> installed;
};

// Every outcome of importing a chosen file: the error or warning line, and what ends up chosen. A
// failure leaves the current choice as it was.
TEST(ProfileBrowserModel, ImportingAFileReportsInlineAndChoosesWhatItAdded) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;  // empty: the file does not exist
        std::optional<QString> error;
        bool warned;
        OutputColorProfile chosen;
        std::string savedID;
    };
    const std::vector<Case> cases{
        {"short", std::vector<std::uint8_t>(100, 'x'),
         QStringLiteral("Import failed: Not a valid ICC profile."), false, OutputColorProfile::sRGB, ""},
        {"lab", ketro::test::saveAndClose(cmsCreateLab4Profile(nullptr)),
         QStringLiteral("Import failed: Not a CMYK or RGB output profile."), false, OutputColorProfile::sRGB,
         ""},
        {"gone", {}, QStringLiteral("Cannot read the file."), false, OutputColorProfile::sRGB, ""},
        {"Press", cmykProfile(), std::nullopt, false, OutputColorProfile::cmyk, "imported.Press.icc"},
        {"Monitor", ColorSpace::displayP3()->iccData(), std::nullopt, true, OutputColorProfile::customRGB,
         "imported.Monitor.icc"},
        {"Inkjet", printerRGBProfile(), std::nullopt, false, OutputColorProfile::customRGB,
         "imported.Inkjet.icc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrowserFixture f;
        f.vm->setColorProfile(OutputColorProfile::sRGB);
        ProfileBrowserModel model(*f.vm, f.profiles, [] { return std::vector<InstalledCMYKProfile>{}; });
        const fs::path path =
            c.bytes.empty() ? f.scratch.path() / "gone.icc" : f.file(std::string(c.name) + ".icc", c.bytes);
        model.importProfileFile(path);
        EXPECT_EQ(model.error(), c.error);
        EXPECT_EQ(model.warning().has_value(), c.warned);
        if (c.warned) {
            EXPECT_EQ(
                *model.warning(),
                QStringLiteral("Added — but this RGB profile isn't a printer/paper profile (looks like a "
                               "monitor or working-space profile). Output may not match a printer."));
        }
        EXPECT_EQ(f.vm->colorProfile(), c.chosen);
        if (c.savedID.empty()) {
            EXPECT_EQ(f.savedIDs(), std::vector<std::string>{"bundled.swop"});
            EXPECT_EQ(f.vm->cmykProfileID(), "bundled.swop");
            EXPECT_EQ(f.vm->customRGBProfileID(), "");
        } else {
            EXPECT_TRUE(f.profiles.contains(c.savedID));
            const char* key = c.chosen == OutputColorProfile::cmyk ? "cmykProfileID" : "customRGBProfileID";
            EXPECT_EQ(f.settings.stringValue(key), QString::fromStdString(c.savedID));
        }
    }
}

// A file import clears both lines first; an installed profile clears only the error, so an earlier
// warning stays. Unreadable installed profiles report their name.
TEST(ProfileBrowserModel, WhichLinesEachActionClears) {
    BrowserFixture f;
    ProfileBrowserModel model(*f.vm, f.profiles, [] { return std::vector<InstalledCMYKProfile>{}; });
    model.importProfileFile(f.file("Monitor.icc", ColorSpace::sRGB()->iccData()));
    ASSERT_TRUE(model.warning());
    model.addInstalledProfile(
        {"Lost Press", (f.scratch.path() / "missing.icc").string(), OutputProfileSpace::cmyk});
    EXPECT_EQ(model.error(), QStringLiteral("Couldn't read “Lost Press”."));
    EXPECT_TRUE(model.warning());
    model.addInstalledProfile(
        {"Press", f.file("press.icc", cmykProfile()).string(), OutputProfileSpace::cmyk});
    EXPECT_FALSE(model.error());
    EXPECT_TRUE(model.warning());
    EXPECT_EQ(f.vm->cmykProfileID(), "imported.Press.icc");
    model.addInstalledProfile(
        {"Lost", (f.scratch.path() / "missing.icc").string(), OutputProfileSpace::cmyk});
    model.importProfileFile(f.file("Inkjet.icc", printerRGBProfile()));
    EXPECT_FALSE(model.error());
    EXPECT_FALSE(model.warning());
}

// Choosing a saved CMYK profile while the format cannot carry CMYK only remembers it; an RGB
// profile is chosen with any format.
TEST(ProfileBrowserModel, SelectionFollowsTheFormat) {
    BrowserFixture f;
    ProfileBrowserModel model(*f.vm, f.profiles);
    model.importProfileFile(f.file("Press.icc", cmykProfile()));
    f.vm->setColorProfile(OutputColorProfile::sRGB);
    f.vm->setSelectedFormat(OutputFormat::png);
    model.selectOutputProfile("bundled.swop", OutputProfileSpace::cmyk);
    EXPECT_EQ(f.vm->cmykProfileID(), "bundled.swop");
    EXPECT_EQ(f.settings.stringValue("cmykProfileID"), QStringLiteral("bundled.swop"));
    EXPECT_EQ(f.vm->colorProfile(), OutputColorProfile::sRGB);
    EXPECT_FALSE(model.isSelectedOutputProfile("bundled.swop", OutputProfileSpace::cmyk));
    f.vm->setSelectedFormat(OutputFormat::tiff8);
    model.selectOutputProfile("imported.Press.icc", OutputProfileSpace::cmyk);
    EXPECT_EQ(f.vm->colorProfile(), OutputColorProfile::cmyk);
    EXPECT_TRUE(model.isSelectedOutputProfile("imported.Press.icc", OutputProfileSpace::cmyk));
    EXPECT_FALSE(model.isSelectedOutputProfile("bundled.swop", OutputProfileSpace::cmyk));
    // The same id as an RGB choice is not selected while CMYK is chosen.
    EXPECT_FALSE(model.isSelectedOutputProfile("imported.Press.icc", OutputProfileSpace::rgb));

    f.vm->setSelectedFormat(OutputFormat::webp);
    model.selectOutputProfile("imported.Paper.icc", OutputProfileSpace::rgb);
    EXPECT_EQ(f.vm->colorProfile(), OutputColorProfile::customRGB);
    EXPECT_EQ(f.settings.stringValue("customRGBProfileID"), QStringLiteral("imported.Paper.icc"));
    EXPECT_TRUE(model.isSelectedOutputProfile("imported.Paper.icc", OutputProfileSpace::rgb));
}

// Removing the current CMYK profile falls back to the built-in one and keeps CMYK; removing the
// stored custom RGB profile sets the colour to Original whatever was chosen; a removal that failed
// changes nothing.
TEST(ProfileBrowserModel, DeletingRepairsChoicesThatNamedTheProfile) {
    BrowserFixture f;
    ProfileBrowserModel model(*f.vm, f.profiles);
    model.importProfileFile(f.file("Paper.icc", printerRGBProfile()));
    model.importProfileFile(f.file("Press.icc", cmykProfile()));
    ASSERT_EQ(f.savedIDs(),
              (std::vector<std::string>{"bundled.swop", "imported.Paper.icc", "imported.Press.icc"}));
    ASSERT_EQ(f.vm->colorProfile(), OutputColorProfile::cmyk);
    const CMYKProfileRef paper = f.profiles.profiles()[1];
    const CMYKProfileRef press = f.profiles.profiles()[2];

    if (::geteuid() != 0) {  // root deletes from a read-only folder
        fs::permissions(f.profiles.profilesDirectory(), fs::perms::owner_read | fs::perms::owner_exec);
        model.deleteSavedProfile(press);
        fs::permissions(f.profiles.profilesDirectory(), fs::perms::owner_all);
        EXPECT_EQ(f.vm->cmykProfileID(), "imported.Press.icc");
    }

    model.deleteSavedProfile(press);
    EXPECT_EQ(f.savedIDs(), (std::vector<std::string>{"bundled.swop", "imported.Paper.icc"}));
    EXPECT_EQ(f.vm->cmykProfileID(), "bundled.swop");
    EXPECT_EQ(f.settings.stringValue("cmykProfileID"), QStringLiteral("bundled.swop"));
    EXPECT_EQ(f.vm->colorProfile(), OutputColorProfile::cmyk);
    EXPECT_EQ(f.vm->customRGBProfileID(), "imported.Paper.icc");

    f.vm->setColorProfile(OutputColorProfile::adobeRGB);
    model.deleteSavedProfile(paper);
    EXPECT_EQ(f.vm->colorProfile(), OutputColorProfile::original);
    EXPECT_EQ(f.vm->customRGBProfileID(), "imported.Paper.icc");
    EXPECT_FALSE(fs::exists(f.profiles.profilesDirectory() / "Paper.icc"));
}

// Installed profiles: searched by name ignoring case, never trimmed; tapping one imports and
// chooses it, the same bytes twice keep one saved entry, another profile of that name is numbered.
TEST(ProfileBrowserModel, InstalledProfilesAreSearchedAndImported) {
    BrowserFixture f;
    std::vector<InstalledCMYKProfile> installed;
    ProfileBrowserModel model(*f.vm, f.profiles, [&installed] { return installed; });
    model.reloadInstalled();
    EXPECT_EQ(model.installedHeader(), QStringLiteral("Installed on this system — none found"));

    installed = {{"Coated Press", f.file("a.icc", cmykProfile()).string(), OutputProfileSpace::cmyk},
                 {"Inkjet Glossy", f.file("b.icc", printerRGBProfile()).string(), OutputProfileSpace::rgb},
                 {"Uncoated", f.file("c.icc", cmykProfile(1)).string(), OutputProfileSpace::cmyk}};
    model.reloadInstalled();
    EXPECT_EQ(model.installedHeader(), QStringLiteral("Installed on this system"));
    const auto names = [&model] {
        std::vector<std::string> shown;
        for (const InstalledCMYKProfile& profile : model.filteredInstalled()) {
            shown.push_back(profile.name);
        }
        return shown;
    };
    model.setQuery(QStringLiteral("COATED"));
    EXPECT_EQ(names(), (std::vector<std::string>{"Coated Press", "Uncoated"}));
    model.setQuery(QStringLiteral(" glossy"));
    EXPECT_EQ(names(), (std::vector<std::string>{"Inkjet Glossy"}));
    model.setQuery(QStringLiteral("glossy "));
    EXPECT_TRUE(names().empty());
    model.setQuery(QString());
    EXPECT_EQ(names().size(), 3U);

    model.addInstalledProfile(installed[0]);
    model.addInstalledProfile(installed[0]);
    EXPECT_EQ(f.savedIDs(), (std::vector<std::string>{"bundled.swop", "imported.Coated Press.icc"}));
    EXPECT_EQ(f.vm->colorProfile(), OutputColorProfile::cmyk);
    model.addInstalledProfile({"Coated Press", installed[2].path, OutputProfileSpace::cmyk});
    EXPECT_EQ(f.vm->cmykProfileID(), "imported.Coated Press-1.icc");
    model.addInstalledProfile(installed[1]);
    EXPECT_EQ(f.vm->colorProfile(), OutputColorProfile::customRGB);
    EXPECT_FALSE(model.warning());  // no printer-class check for installed profiles
}

ProfileBrowserRow* rowLabelled(const std::vector<ProfileBrowserRow*>& rows, const QString& text) {
    for (ProfileBrowserRow* row : rows) {
        if (row->text() == text) {
            return row;
        }
    }
    return nullptr;
}

// The sheet: saved rows with their marks and trash buttons, installed rows under the search field,
// the import button through the file dialog, the inline error line, and Return closing it.
TEST(ProfileBrowserView, RowsMarksAndActions) {
    BrowserFixture f;
    f.installed = {
        {"Coated FOGRA", f.file("fogra.icc", cmykProfile(2)).string(), OutputProfileSpace::cmyk},
        {"Photo Paper", f.file("paper.icc", printerRGBProfile()).string(), OutputProfileSpace::rgb}};
    auto sheet = f.sheet();
    sheet->show();
    ASSERT_EQ(sheet->size(), CMYKProfileBrowserView::kSize);
    EXPECT_EQ(sheet->installedHeader()->text(), QStringLiteral("Installed on this system"));
    ASSERT_EQ(sheet->savedRows().size(), 1U);
    ProfileBrowserRow* builtIn = sheet->savedRows()[0];
    EXPECT_EQ(builtIn->text(), QStringLiteral("CMYK · US Web Coated (SWOP) v2 — bundled"));
    EXPECT_EQ(builtIn->removeButton(), nullptr);
    EXPECT_FALSE(builtIn->isMarked());
    EXPECT_EQ(builtIn->mark()->symbolName(), QStringLiteral("circle"));
    ASSERT_EQ(sheet->installedRows().size(), 2U);
    EXPECT_EQ(sheet->installedRows()[1]->text(), QStringLiteral("RGB · Photo Paper"));

    // A click on the row chooses it; the sheet stays open.
    QTest::mouseClick(builtIn, Qt::LeftButton);
    EXPECT_EQ(f.vm->colorProfile(), OutputColorProfile::cmyk);
    EXPECT_TRUE(builtIn->isMarked());
    EXPECT_EQ(builtIn->mark()->symbolName(), QStringLiteral("checkmark.circle.fill"));
    EXPECT_TRUE(sheet->isVisible());

    // Search filters only the installed rows.
    QTest::keyClicks(sheet->searchField(), QStringLiteral("fogra"));
    ASSERT_EQ(sheet->installedRows().size(), 1U);
    EXPECT_EQ(sheet->savedRows().size(), 1U);
    sheet->installedRows()[0]->click();
    ASSERT_EQ(sheet->savedRows().size(), 2U);
    ProfileBrowserRow* fogra = rowLabelled(sheet->savedRows(), QStringLiteral("CMYK · Coated FOGRA"));
    ASSERT_NE(fogra, nullptr);
    EXPECT_TRUE(fogra->isMarked());
    EXPECT_FALSE(sheet->savedRows()[0]->isMarked());

    // "Import .icc…" asks for one file; a failure shows on the error line.
    f.files->next = {f.file("notes.icc", std::vector<std::uint8_t>(200, 'n'))};
    sheet->importButton()->click();
    EXPECT_EQ(f.files->lastFilter, QStringLiteral("ICC profiles (*.icc *.icm)"));
    EXPECT_TRUE(sheet->errorLine()->isVisibleTo(sheet.get()));
    EXPECT_EQ(sheet->errorLine()->text(), QStringLiteral("Import failed: Not a valid ICC profile."));
    EXPECT_FALSE(sheet->warningLine()->isVisibleTo(sheet.get()));
    f.files->next = {f.file("Screen.icc", ColorSpace::adobeRGB()->iccData())};
    sheet->importButton()->click();
    EXPECT_FALSE(sheet->errorLine()->isVisibleTo(sheet.get()));
    EXPECT_TRUE(sheet->warningLine()->isVisibleTo(sheet.get()));
    ASSERT_EQ(sheet->savedRows().size(), 3U);

    // The trash button removes the imported profile; the current choice falls back to the built-in
    // profile, whose row takes the mark.
    fogra = rowLabelled(sheet->savedRows(), QStringLiteral("CMYK · Coated FOGRA"));
    ASSERT_NE(fogra->removeButton(), nullptr);
    fogra->removeButton()->click();
    EXPECT_EQ(sheet->savedRows().size(), 2U);
    EXPECT_EQ(f.vm->cmykProfileID(), "bundled.swop");
    f.vm->setColorProfile(OutputColorProfile::cmyk);
    EXPECT_TRUE(sheet->savedRows()[0]->isMarked());

    // Return closes the sheet, also from the search field.
    sheet->searchField()->setFocus();
    QTest::keyClick(sheet->searchField(), Qt::Key_Return);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
}

// The installed list is read each time the sheet appears; with nothing installed the header says so.
TEST(ProfileBrowserView, InstalledListIsReadWhenShown) {
    BrowserFixture f;
    auto sheet = f.sheet();
    sheet->show();
    EXPECT_EQ(sheet->installedHeader()->text(), QStringLiteral("Installed on this system — none found"));
    EXPECT_TRUE(sheet->installedRows().empty());
    sheet->hide();
    f.installed = {{"Proof", f.file("proof.icc", cmykProfile()).string(), OutputProfileSpace::cmyk}};
    sheet->show();
    EXPECT_EQ(sheet->installedRows().size(), 1U);
}

// The format card's button opens the sheet over the same view model and list; what the sheet
// chooses shows in the card's colour menu.
TEST(ProfileBrowserView, FormatCardOpensTheSheet) {
    BrowserFixture f;
    FormatCard card(*f.vm, f.profiles, {f.files, [] { return std::vector<InstalledCMYKProfile>{}; }});
    card.show();
    EXPECT_EQ(card.chooseInstalledProfileButton()->text(), QStringLiteral("Choose installed profile…"));
    EXPECT_GE(card.chooseInstalledProfileButton()->width(),
              card.chooseInstalledProfileButton()->sizeHint().width());
    EXPECT_EQ(card.profileBrowser(), nullptr);
    card.chooseInstalledProfileButton()->click();
    CMYKProfileBrowserView* sheet = card.profileBrowser();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    f.files->next = {f.file("Lab Paper.icc", printerRGBProfile())};
    sheet->importButton()->click();
    EXPECT_EQ(card.colorMenu()->currentText(), QStringLiteral("RGB · Lab Paper"));
    sheet->doneButton()->click();
    EXPECT_TRUE(waitUntil([&card] { return card.profileBrowser() == nullptr; }, kUiWait));
}

}  // namespace
}  // namespace ketro::testing
