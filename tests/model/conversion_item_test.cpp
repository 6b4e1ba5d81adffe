/*
 * Checks the item model's texts and defaults: formatByteCount and sizeChangeText against fixed
 * tables, then the state of a new item, then ConversionStatus equality. The tables run once in the
 * process's own locale and once with a comma-decimal locale in force. Both runs share them through
 * expectFormatting, so a text that picks up the locale's decimal comma fails the second run.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "model/conversion_item.h"
#include "scoped_locale.h"

namespace ketro {
namespace {

struct ByteCase {
    std::int64_t bytes;
    const char* text;
};

// Below 1024 the text is whole bytes. KB rounds halves to even: 1536 is 1.5 KB and gives 2, while
// 2560 is 2.5 KB and also gives 2. 1048575 stays in KB as 1024. MB starts at 1048576 with one
// decimal, and there is no larger unit, so 10 GiB reads 10240.0 MB.
const std::vector<ByteCase> kByteCases{
    {0, "0 B"},          {1023, "1023 B"},    {1024, "1 KB"},
    {1536, "2 KB"},      {2560, "2 KB"},      {1048575, "1024 KB"},
    {1048576, "1.0 MB"}, {2000000, "1.9 MB"}, {500000, "488 KB"},
    {1572864, "1.5 MB"}, {-5, "-5 B"},        {std::int64_t{10} * 1024 * 1024 * 1024, "10240.0 MB"},
};

struct SizeCase {
    std::optional<std::int64_t> input;
    std::optional<std::int64_t> output;
    std::optional<std::string> text;
};

// The percent is (output - input) / input, rounded with its sign kept: 999 gives -0.1, shown as
// -0%, and 1015 gives +1.5, shown as +2%. A missing, zero or negative size on either side yields
// no text.
const std::vector<SizeCase> kSizeCases{
    {2000000, 500000, "1.9 MB \u2192 488 KB (-75%)"},
    {1000, 1000, "1000 B \u2192 1000 B (+0%)"},
    {1000, 999, "1000 B \u2192 999 B (-0%)"},
    {1000, 1004, "1000 B \u2192 1004 B (+0%)"},
    {1000, 1015, "1000 B \u2192 1015 B (+2%)"},
    {1000, 3000, "1000 B \u2192 3 KB (+200%)"},
    {std::nullopt, 1000, std::nullopt},
    {1000, std::nullopt, std::nullopt},
    {0, 1000, std::nullopt},
    {1000, 0, std::nullopt},
    {-1, 1000, std::nullopt},
    {1000, -1, std::nullopt},
};

void expectFormatting() {
    for (const ByteCase& c : kByteCases) {
        EXPECT_EQ(formatByteCount(c.bytes), c.text) << c.bytes;
    }
    for (const SizeCase& c : kSizeCases) {
        ConversionItem item("/photos/a.jpg", OutputFormat::jpeg);
        item.inputBytes = c.input;
        item.outputBytes = c.output;
        EXPECT_EQ(item.sizeChangeText(), c.text) << c.input.value_or(-99) << " -> " << c.output.value_or(-99);
    }
}

TEST(ConversionItem, ByteCountAndSizeChangeTexts) {
    expectFormatting();
}

TEST(ConversionItem, TextsIgnoreTheProcessLocale) {
    const test::ScopedCommaLocale locale;
    ASSERT_TRUE(locale.active()) << "de_DE.UTF-8 is missing: scripts/install-deps.sh generates it";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5");  // the locale really is in force
    expectFormatting();
}

TEST(ConversionItem, NewItemIsPendingWithNothingKnown) {
    const ConversionItem item("/photos/b.cr2", OutputFormat::webp);
    EXPECT_EQ(item.sourceURL(), "/photos/b.cr2");
    EXPECT_EQ(item.outputFormat, OutputFormat::webp);
    EXPECT_EQ(item.status, ConversionStatus::pending());
    EXPECT_EQ(item.progress, 0.0);
    EXPECT_FALSE(item.relativePath || item.thumbnail || item.inputBytes || item.outputBytes);
    // Two items built from the same path and format still get different ids, while a copy keeps
    // its id.
    EXPECT_NE(item.id(), ConversionItem("/photos/b.cr2", OutputFormat::webp).id());

    ConversionItem copy = item;
    EXPECT_EQ(copy.id(), item.id());
}

TEST(ConversionStatus, Equality) {
    EXPECT_EQ(ConversionStatus::failed("A"), ConversionStatus::failed("A"));
    EXPECT_NE(ConversionStatus::failed("A"), ConversionStatus::failed("B"));
    // An empty failure message is still a failure, distinct from pending.
    EXPECT_NE(ConversionStatus::failed(""), ConversionStatus::pending());
    const std::vector<ConversionStatus> plain{ConversionStatus::pending(), ConversionStatus::converting(),
                                              ConversionStatus::done(), ConversionStatus::failed("A")};
    for (std::size_t i = 0; i < plain.size(); ++i) {
        for (std::size_t j = 0; j < plain.size(); ++j) {
            EXPECT_EQ(plain[i] == plain[j], i == j) << i << ", " << j;
        }
    }
    EXPECT_EQ(ConversionStatus::failed("A").message(), "A");
    EXPECT_EQ(ConversionStatus{}, ConversionStatus::pending());
}

}  // namespace
}  // namespace ketro
