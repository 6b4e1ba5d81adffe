/*
 * Tests `Uuid` parsing, its canonical upper-case text form and version-4 random generation.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "model/uuid.h"

namespace ketro {
namespace {

TEST(Uuid, ParsesEitherCaseAndWritesUpperCase) {
    const auto lower = Uuid::parse("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
    const auto upper = Uuid::parse("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    ASSERT_TRUE(lower.has_value());
    ASSERT_TRUE(upper.has_value());
    EXPECT_EQ(*lower, *upper);
    EXPECT_EQ(lower->uuidString(), "3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    EXPECT_EQ(lower->bytes()[0], 0x3F);
    EXPECT_EQ(lower->bytes()[15], 0x01);
}

// Only the hyphenated 8-4-4-4-12 hex form is accepted. Text that is too short or too long, has no
// hyphens, has braces, has the wrong separators, has a non-hex digit or has a misplaced hyphen is
// rejected.
TEST(Uuid, RejectsMalformedText) {
    for (const char* text :
         {"", "3F2504E0-4F89-11D3-9A0C-0305E82C330", "3F2504E0-4F89-11D3-9A0C-0305E82C33011",
          "3F2504E04F8911D39A0C0305E82C3301", "{3F2504E0-4F89-11D3-9A0C-0305E82C3301}",
          "3F2504E0-4F89-11D3-9A0C_0305E82C3301", "3F2504E0-4F89-11D3-9A0C-0305E82C33G1",
          "3F2504E0 4F89 11D3 9A0C 0305E82C3301", "-3F2504E04F89-11D3-9A0C-0305E82C3301"}) {
        EXPECT_FALSE(Uuid::parse(text).has_value()) << text;
    }
}

// Each random id must carry version 4 in byte 6 and the variant bits 10 in byte 8, print as 36
// characters and parse back equal. All 200 ids must be distinct, which also needs an ordering for
// `std::set`.
TEST(Uuid, RandomIsVersion4AndUnique) {
    std::set<Uuid> seen;
    for (int i = 0; i < 200; ++i) {
        const Uuid uuid = Uuid::random();
        EXPECT_EQ(uuid.bytes()[6] >> 4, 4);
        EXPECT_EQ(uuid.bytes()[8] & 0xC0, 0x80);
        const std::string text = uuid.uuidString();
        EXPECT_EQ(text.size(), 36U);
        EXPECT_EQ(Uuid::parse(text), uuid);
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 200U);
}

}  // namespace
}  // namespace ketro
