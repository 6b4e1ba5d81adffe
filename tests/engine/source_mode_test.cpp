/*
 * Checks, as tables, how a path list is sorted into a SourceMode by extension, regardless of case.
 * It also checks which output formats each mode offers, in their order, and which file names count
 * as images.
 */
#include "engine/source_mode.h"

#include <gtest/gtest.h>

#include "engine/image_file_types.h"

namespace ketro {
namespace {

using Paths = std::vector<std::filesystem::path>;

// Each row pairs paths with the expected mode. Files of one kind, in any case, give that kind. An
// empty list gives empty. A mix, an unknown extension or no extension gives mixed.
TEST(SourceModeTest, Table) {
    const std::pair<Paths, SourceMode> cases[] = {
        {{}, SourceMode::empty},
        {{"/a/x.CR2", "/a/y.nef"}, SourceMode::raw},
        {{"/a/x.JPG", "/a/y.jpeg"}, SourceMode::jpeg},
        {{"/a/x.jpg", "/a/y.png"}, SourceMode::mixed},
        {{"/a/x.dng", "/a/y.jpg"}, SourceMode::mixed},
        {{"/a/x.raw"}, SourceMode::mixed},  // an extra RAW extension is not in the RAW set
        {{"/a/x.png"}, SourceMode::png},
        {{"/a/x.tif", "/a/y.TIFF"}, SourceMode::tiff},
        {{"/a/x.heif", "/a/y.heic"}, SourceMode::heic},
        {{"/a/x.webp"}, SourceMode::webp},
        {{"/a/x.avif"}, SourceMode::avif},
        {{"/a/noextension"}, SourceMode::mixed},
        {{"/a/x.jxl"}, SourceMode::mixed},
    };
    for (const auto& [paths, mode] : cases) {
        // The first path is streamed with each check so a failing row can be found; the empty row
        // prints nothing.
        EXPECT_EQ(sourceModeOf(paths), mode) << (paths.empty() ? "" : paths.front().string());
    }
}

// Whole vectors are compared, so order is checked as well as membership. JPEG sources keep jpeg
// but lose both TIFF kinds, while PNG sources lose png.
TEST(SourceModeTest, AllowedFormats) {
    using F = OutputFormat;
    const std::vector<F> all{F::jpeg, F::png, F::tiff8, F::tiff16, F::heic, F::webp, F::avif, F::jxl};
    EXPECT_EQ(allowedFormatsBySourceMode(SourceMode::empty), all);
    EXPECT_EQ(allowedFormatsBySourceMode(SourceMode::raw), all);
    EXPECT_EQ(allowedFormatsBySourceMode(SourceMode::mixed), all);
    EXPECT_EQ(allowedFormatsBySourceMode(SourceMode::jpeg),
              (std::vector<F>{F::jpeg, F::webp, F::avif, F::jxl, F::png, F::heic}));
    EXPECT_EQ(allowedFormatsBySourceMode(SourceMode::png),
              (std::vector<F>{F::jpeg, F::webp, F::avif, F::jxl, F::tiff8, F::tiff16, F::heic}));
    EXPECT_EQ(allowedFormatsBySourceMode(SourceMode::tiff),
              (std::vector<F>{F::jpeg, F::webp, F::avif, F::jxl, F::png, F::heic, F::tiff8, F::tiff16}));
    EXPECT_EQ(allowedFormatsBySourceMode(SourceMode::heic),
              (std::vector<F>{F::jpeg, F::webp, F::avif, F::jxl, F::png, F::tiff8}));
    EXPECT_EQ(allowedFormatsBySourceMode(SourceMode::webp),
              (std::vector<F>{F::jpeg, F::png, F::avif, F::jxl, F::heic}));
    EXPECT_EQ(allowedFormatsBySourceMode(SourceMode::avif),
              (std::vector<F>{F::jpeg, F::png, F::webp, F::jxl, F::heic}));
}

// Acceptance goes by the last extension in any case. ".hidden.jpg" passes, but a bare ".jpg" and
// "a.jpg.part" do not. Extensions such as .raw are accepted here although SourceMode counts them
// as mixed.
TEST(ImageFileTypesTest, AcceptanceRule) {
    for (const char* accepted : {"a.jpg", "A.JPG", "b.NEF", "c.png", "d.bay", "e.raw", "f.R3D", "g.cine",
                                 ".hidden.jpg", "h.heic", "i.jxl"}) {
        EXPECT_TRUE(isAcceptedImageLocation(accepted)) << accepted;
    }
    for (const char* refused : {"notes.txt", "doc.pdf", "noextension", "folder/", "a.jpg.part", ".jpg"}) {
        EXPECT_FALSE(isAcceptedImageLocation(refused)) << refused;
    }
}

}  // namespace
}  // namespace ketro
