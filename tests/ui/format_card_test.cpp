#include "ui/format_card.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QSignalSpy>
#include <cmath>
#include <limits>

#include "engine/conversion_view_model.h"
#include "engine/output_profile_list.h"
#include "support/added_files.h"
#include "ui/segmented_control.h"
#include "ui_test_support.h"

namespace ketro::testing {
namespace {

struct FormatCardFixture {
    FormatCardFixture() {
        ConversionViewModelServices services;
        services.backend = std::make_shared<GateBackend>();
        services.settings = &settings;
        vm = std::make_unique<ConversionViewModel>(services);
        card = std::make_unique<FormatCard>(*vm, profiles);
    }
    void oneTurn() const { QCoreApplication::sendPostedEvents(vm.get(), QEvent::MetaCall); }
    [[nodiscard]] QStringList colorTexts() const {
        QStringList texts;
        for (int i = 0; i < card->colorMenu()->count(); ++i) {
            texts << card->colorMenu()->itemText(i);
        }
        return texts;
    }
    void chooseColor(const QString& text) const {
        const int index = card->colorMenu()->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        card->colorMenu()->setCurrentIndex(index);
        emit card->colorMenu()->activated(index);
    }

    ScratchFolder scratch;
    UserSettings settings{scratch.path() / "settings.json"};
    OutputProfileList profiles{scratch.path() / "profiles"};
    std::unique_ptr<ConversionViewModel> vm;
    std::unique_ptr<FormatCard> card;
};

void click(SegmentedControl* control, int index) {
    control->findChildren<QAbstractButton*>()[index]->click();
}

// A reader hears every change of a combo box's items and current entry as its name changing: a
// refresh that changes nothing must change nothing in either menu, and a new format changes only
// what differs. (The offscreen platform has no accessibility, so the events themselves cannot be
// counted here: each of these changes is one.)
TEST(FormatCard, ARefreshLeavesUnchangedMenusUntouched) {
    FormatCardFixture f;
    QComboBox* formats = f.card->formatMenu();
    QComboBox* colors = f.card->colorMenu();
    int touched = 0;
    for (QComboBox* menu : {formats, colors}) {
        QAbstractItemModel* items = menu->model();
        const auto count = [&touched] { ++touched; };
        QObject::connect(items, &QAbstractItemModel::rowsInserted, count);
        QObject::connect(items, &QAbstractItemModel::rowsRemoved, count);
        QObject::connect(items, &QAbstractItemModel::dataChanged, count);
        QObject::connect(items, &QAbstractItemModel::modelReset, count);
    }
    QSignalSpy formatIndex(formats, &QComboBox::currentIndexChanged);
    QSignalSpy colorIndex(colors, &QComboBox::currentIndexChanged);
    const QStringList colorsBefore = f.colorTexts();
    f.vm->setJpegQuality(70);
    f.vm->setLossless(!f.vm->lossless());
    f.vm->setCmykRelativeColorimetric(!f.vm->cmykRelativeColorimetric());
    EXPECT_EQ(touched, 0);
    EXPECT_EQ(formatIndex.count(), 0);
    EXPECT_EQ(colorIndex.count(), 0);
    EXPECT_EQ(f.colorTexts(), colorsBefore);

    // A new format: the format menu keeps its entries and changes its current one; the colour menu
    // shows the format's entries, the same as a fresh card does.
    f.vm->setSelectedFormat(OutputFormat::png);
    EXPECT_EQ(formats->currentText(), QStringLiteral("PNG"));
    FormatCardFixture fresh;
    fresh.vm->setSelectedFormat(OutputFormat::png);
    EXPECT_EQ(f.colorTexts(), fresh.colorTexts());
    EXPECT_EQ(colors->currentIndex(), fresh.card->colorMenu()->currentIndex());
}

// The colour menu writes one turn later: the id first (also to the stored settings), then the profile.
TEST(FormatCard, ColorChoiceLandsOneTurnLaterAndOnce) {
    FormatCardFixture f;
    QSignalSpy profileWrites(f.vm.get(), &ConversionViewModel::colorProfileChanged);
    f.chooseColor(QStringLiteral("CMYK · US Web Coated (SWOP) v2"));
    EXPECT_EQ(f.vm->colorProfile(), OutputColorProfile::original);
    f.oneTurn();
    EXPECT_EQ(f.vm->colorProfile(), OutputColorProfile::cmyk);
    EXPECT_EQ(profileWrites.count(), 1);
    EXPECT_EQ(f.settings.stringValue("cmykProfileID"), QStringLiteral("bundled.swop"));
    EXPECT_TRUE(f.card->intentBlock()->isVisibleTo(f.card.get()));
    EXPECT_EQ(f.card->description()->text(), QStringLiteral("CMYK print separation — JPEG/TIFF only."));

    // Intent picker: deferred too.
    click(f.card->intentPicker(), 1);
    EXPECT_FALSE(f.vm->cmykRelativeColorimetric());
    f.oneTurn();
    EXPECT_TRUE(f.vm->cmykRelativeColorimetric());
    EXPECT_EQ(f.settings.boolValue("cmykRelativeColorimetric"), true);
}

// A deferred write touches only the view model: it lands after the card that made it is gone.
TEST(FormatCard, DeferredWritesOutliveTheCard) {
    FormatCardFixture f;
    click(f.card->colorDetailPicker(), 1);  // JPEG
    f.vm->setSelectedFormat(OutputFormat::png);
    click(f.card->bitDepthPicker(), 1);
    f.vm->setSelectedFormat(OutputFormat::tiff8);
    click(f.card->compressionPicker(), 2);
    f.vm->setColorProfile(OutputColorProfile::cmyk);
    click(f.card->intentPicker(), 1);
    f.card.reset();
    f.oneTurn();
    EXPECT_EQ(f.vm->tiffCompression(), TIFFCompression::zip);
    EXPECT_TRUE(f.vm->jpegChroma444());
    EXPECT_TRUE(f.vm->pngHighBitDepth());
    EXPECT_TRUE(f.vm->cmykRelativeColorimetric());
}

// Values no control produces (an imported or scripted setting) put the label and the slider on the
// same bound, and the card writes none of them back.
TEST(FormatCard, QualityLabelAndSliderAgreeOnValuesOutOfRange) {
    FormatCardFixture f;
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double quality;
        int shown;
    } cases[] = {{inf, 100}, {-inf, 1}, {std::nan(""), 1}, {0.0, 1}, {101.0, 100}};
    for (const auto& c : cases) {
        QSignalSpy writes(f.vm.get(), &ConversionViewModel::jpegQualityChanged);
        f.vm->setJpegQuality(c.quality);
        QCoreApplication::processEvents();
        EXPECT_EQ(f.card->qualityValue()->text(), QString::number(c.shown)) << c.quality;
        EXPECT_EQ(f.card->qualitySlider()->value(), c.shown) << c.quality;
        EXPECT_EQ(writes.count(), 1) << c.quality;
    }
}

// A model change refreshes the card and writes nothing back.
TEST(FormatCard, ModelChangesRefreshWithoutWritingBack) {
    FormatCardFixture f;
    QSignalSpy quality(f.vm.get(), &ConversionViewModel::jpegQualityChanged);
    QSignalSpy profile(f.vm.get(), &ConversionViewModel::colorProfileChanged);
    f.vm->setJpegQuality(72.6);
    f.vm->setColorProfile(OutputColorProfile::proPhotoRGB);
    f.vm->setSelectedFormat(OutputFormat::tiff16);
    QCoreApplication::processEvents();
    EXPECT_EQ(quality.count(), 1);
    EXPECT_EQ(profile.count(), 1);
    EXPECT_EQ(f.card->qualityValue()->text(), QStringLiteral("72"));
    EXPECT_DOUBLE_EQ(f.vm->jpegQuality(), 72.6);
    EXPECT_TRUE(f.card->proPhotoHint()->isVisibleTo(f.card.get()));
    EXPECT_EQ(f.card->encodingLabel()->text(), QStringLiteral("Compression"));
    EXPECT_TRUE(f.card->compressionPicker()->isVisibleTo(f.card.get()));
    EXPECT_FALSE(f.card->qualityRow()->isVisibleTo(f.card.get()));
    EXPECT_EQ(f.card->formatMenu()->currentText(), QStringLiteral("TIFF 16-bit"));
}

// A CMYK choice survives TIFF 8-bit, is dropped for a format without CMYK and not restored on return;
// the stored CMYK id stays.
TEST(FormatCard, FormatWithoutCmykDropsTheCmykChoice) {
    FormatCardFixture f;
    f.chooseColor(QStringLiteral("CMYK · US Web Coated (SWOP) v2"));
    f.oneTurn();
    f.vm->setSelectedFormat(OutputFormat::tiff8);
    EXPECT_EQ(f.vm->colorProfile(), OutputColorProfile::cmyk);
    EXPECT_TRUE(f.card->intentBlock()->isVisibleTo(f.card.get()));
    f.vm->setSelectedFormat(OutputFormat::png);
    EXPECT_EQ(f.vm->colorProfile(), OutputColorProfile::original);
    EXPECT_FALSE(f.card->intentBlock()->isVisibleTo(f.card.get()));
    EXPECT_FALSE(f.colorTexts().contains(QStringLiteral("CMYK · US Web Coated (SWOP) v2")));
    f.vm->setSelectedFormat(OutputFormat::jpeg);
    EXPECT_EQ(f.vm->colorProfile(), OutputColorProfile::original);
    EXPECT_TRUE(f.colorTexts().contains(QStringLiteral("CMYK · US Web Coated (SWOP) v2")));
    EXPECT_EQ(f.vm->cmykProfileID(), "bundled.swop");
}

// JPEG XL's bit depth shows and writes the negation of jxlForce8; PNG's writes pngHighBitDepth.
TEST(FormatCard, BitDepthPickerFollowsTheFormat) {
    FormatCardFixture f;
    f.vm->setSelectedFormat(OutputFormat::jxl);
    EXPECT_EQ(f.card->bitDepthPicker()->currentIndex(), 1);
    EXPECT_TRUE(f.card->bitDepth()->isEnabled());
    click(f.card->bitDepthPicker(), 0);
    EXPECT_FALSE(f.vm->jxlForce8());
    f.oneTurn();
    EXPECT_TRUE(f.vm->jxlForce8());
    EXPECT_FALSE(f.vm->pngHighBitDepth());

    f.vm->setSelectedFormat(OutputFormat::png);
    EXPECT_EQ(f.card->bitDepthPicker()->currentIndex(), 0);
    click(f.card->bitDepthPicker(), 1);
    f.oneTurn();
    EXPECT_TRUE(f.vm->pngHighBitDepth());
    EXPECT_TRUE(f.vm->jxlForce8());

    f.vm->setSelectedFormat(OutputFormat::heic);
    EXPECT_FALSE(f.card->bitDepth()->isEnabled());
}

// Showing the card repairs stored ids the profile list does not hold, even while sRGB is chosen.
TEST(FormatCard, ShowingRepairsUnknownProfileIds) {
    FormatCardFixture f;
    f.vm->setCmykProfileID("imported.gone.icc");
    f.vm->setCustomRGBProfileID("imported.gone-rgb.icc");
    f.vm->setColorProfile(OutputColorProfile::sRGB);
    f.card->show();
    f.oneTurn();
    EXPECT_EQ(f.vm->cmykProfileID(), "bundled.swop");
    EXPECT_EQ(f.settings.stringValue("cmykProfileID"), QStringLiteral("bundled.swop"));
    EXPECT_EQ(f.vm->colorProfile(), OutputColorProfile::sRGB);

    f.card->hide();
    f.vm->setColorProfile(OutputColorProfile::customRGB);
    EXPECT_EQ(f.card->colorMenu()->currentIndex(), -1);  // no entry for an unknown id
    f.card->show();
    f.oneTurn();
    EXPECT_EQ(f.vm->colorProfile(), OutputColorProfile::original);
    EXPECT_EQ(f.vm->customRGBProfileID(), "imported.gone-rgb.icc");
}

// The format menu offers the formats of the queued files' kind, in that kind's order.
TEST(FormatCard, FormatMenuFollowsTheQueuedFiles) {
    FormatCardFixture f;
    EXPECT_EQ(f.card->formatMenu()->count(), 8);
    const auto jpeg = f.scratch.path() / "a.jpg";
    writeImage(jpeg);
    ASSERT_TRUE(addFilesAndWait(*f.vm, std::vector{jpeg}));
    QStringList texts;
    for (int i = 0; i < f.card->formatMenu()->count(); ++i) {
        texts << f.card->formatMenu()->itemText(i);
    }
    EXPECT_EQ(texts, (QStringList{"JPEG", "WebP", "AVIF", "JPEG XL", "PNG", "HEIC"}));

    // The quality slider writes at once, as a whole number.
    f.card->qualitySlider()->setValue(40);
    EXPECT_DOUBLE_EQ(f.vm->jpegQuality(), 40.0);
    f.vm->setTargetSizeEnabled(true);
    EXPECT_FALSE(f.card->qualityRow()->isVisibleTo(f.card.get()));
    EXPECT_EQ(f.card->encodingText()->text(), QStringLiteral("Controlled by target size"));
}

}  // namespace
}  // namespace ketro::testing
