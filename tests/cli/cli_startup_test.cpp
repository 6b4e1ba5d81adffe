// What the program loads when it starts: the codec libraries of the formats a run uses, not those of
// every format (the HEVC and AV1 stacks, LibRaw, the text stack and ICU cost a start tens of
// milliseconds; libtiff with its compressors and libwebp several more), and the metadata library
// with Exiv2 only when a file's metadata is read or written (a fifth of a small file's time); and
// libhwy's timer calibration, 3 ms of every start, is answered by the program.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli_process.h"
#include "support/scratch_folder.h"

#ifdef KETRO_CLI_PATH

namespace ketro::cli {
namespace {

namespace fs = std::filesystem;

/// The libraries the dynamic loader opened while the program converted `source` with `options`
/// (the format and more), as its own log (LD_DEBUG=files) names them, in one text.
std::string loadedLibraries(const fs::path& folder, const fs::path& source,
                            const std::vector<std::string>& options) {
    std::string name = "loader";
    for (const std::string& option : options) {
        name += option;
    }
    const fs::path log = folder / name;
    fs::create_directories(log);
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {"--output", (folder / "out").string(), source.string()});
    const auto result = ketro::testing::runProgram(
        KETRO_CLI_PATH, arguments, folder, "LD_DEBUG=files LD_DEBUG_OUTPUT=" + (log / "pid").string());
    EXPECT_EQ(result.exitCode, 0) << name << ": " << result.out;
    std::string text;
    for (const auto& entry : fs::directory_iterator(log)) {
        text += ketro::testing::readAll(entry.path());
    }
    return text;
}

std::string loadedLibraries(const fs::path& folder, const fs::path& source, const std::string& format) {
    return loadedLibraries(folder, source, std::vector<std::string>{"--format", format});
}

TEST(CliStart, OpensTheCodecLibrariesOfTheFormatsInUseOnly) {
    const testing::ScratchFolder folder;
    const fs::path source = folder / "small.jpg";
    ASSERT_EQ(ketro::testing::runShell("convert -size 64x64 gradient:red-blue " + source.string()).exitCode,
              0);

    const std::string toJXL = loadedLibraries(folder.path(), source, "jxl");
    ASSERT_NE(toJXL.find("file=libjxl"), std::string::npos) << "no loader log";
    for (const char* library :
         {"libheif", "libavif", "libraw_r", "libx265", "libaom", "libdav1d", "libicuuc", "libharfbuzz",
          "libfontconfig", "libfreetype", "libtiff", "libLerc", "libjbig", "libwebp"}) {
        EXPECT_EQ(toJXL.find(std::string("file=") + library), std::string::npos) << library;
    }
    EXPECT_NE(loadedLibraries(folder.path(), source, "heic").find("file=libheif"), std::string::npos);
    EXPECT_NE(loadedLibraries(folder.path(), source, "avif").find("file=libavif"), std::string::npos);
    EXPECT_NE(loadedLibraries(folder.path(), source, "tiff8").find("file=libtiff"), std::string::npos);
    EXPECT_NE(loadedLibraries(folder.path(), source, "webp").find("file=libwebpmux"), std::string::npos);
}

TEST(CliStart, OpensTheMetadataLibraryOnlyForAFileWhoseMetadataItHandles) {
    const testing::ScratchFolder folder;
    const fs::path source = folder / "small.jpg";
    ASSERT_EQ(ketro::testing::runShell("convert -size 64x64 gradient:red-blue " + source.string()).exitCode,
              0);

    // The lossless recompression keeps the JPEG's own metadata, and the default name reads none.
    const std::string toJXL = loadedLibraries(folder.path(), source, {"--format", "jxl", "--lossless"});
    ASSERT_NE(toJXL.find("file=libjxl"), std::string::npos) << "no loader log";
    EXPECT_EQ(toJXL.find("libketroconvert-metadata"), std::string::npos);
    EXPECT_EQ(toJXL.find("libexiv2"), std::string::npos);

    // A JPEG output gets its Exif written.
    const std::string toJPEG = loadedLibraries(folder.path(), source, "jpeg");
    EXPECT_NE(toJPEG.find("libketroconvert-metadata"), std::string::npos);
    EXPECT_NE(toJPEG.find("libexiv2"), std::string::npos);
}

TEST(CliStart, LibhwyTakesTheProgramsTimerResolutionInsteadOfMeasuringIt) {
    const testing::ScratchFolder folder;
    const fs::path log = folder / "bindings";
    const auto result = ketro::testing::runProgram(KETRO_CLI_PATH, {"--version"}, folder.path(),
                                                   "LD_DEBUG=bindings LD_DEBUG_OUTPUT=" + log.string());
    ASSERT_EQ(result.exitCode, 0) << result.out;
    std::string text;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        if (entry.path().filename().string().rfind("bindings", 0) == 0) {
            text += ketro::testing::readAll(entry.path());
        }
    }
    const std::string symbol = "`_ZN3hwy8platform15TimerResolutionEv'";
    const std::size_t binding = text.find(symbol);
    ASSERT_NE(binding, std::string::npos) << "libhwy's call is not in the loader's log";
    const std::size_t line = text.rfind('\n', binding);
    const std::string whole = text.substr(line + 1, binding - line);
    EXPECT_NE(whole.find("libhwy"), std::string::npos) << whole;
    EXPECT_NE(whole.find("to " + fs::path(KETRO_CLI_PATH).string() + " "), std::string::npos) << whole;
}

/// Where the program and the metadata library lie in one of the trees it may be run from.
struct ProgramTree {
    const char* name;
    /// Makes the tree below `root` and returns the program's path in it.
    fs::path (*make)(const fs::path& root);
    /// Whether the program finds the metadata library there.
    bool findsLibrary;
};

fs::path copyProgram(const fs::path& folder) {
    fs::create_directories(folder);
    fs::copy_file(KETRO_CLI_PATH, folder / "ketroconvert-cli");
    return folder / "ketroconvert-cli";
}

const ProgramTree kProgramTrees[] = {
    // The build tree reached through a link (a home folder behind one): the programs' own path is
    // the resolved one, the tree's path as the build saw it is not.
    {"linked build tree",
     [](const fs::path& root) {
         fs::create_directory_symlink(KETRO_BUILD_TREE_ROOT, root / "link");
         return root / "link" / fs::relative(KETRO_CLI_PATH, KETRO_BUILD_TREE_ROOT);
     },
     true},
    {"copied build tree",
     [](const fs::path& root) {
         fs::create_directories(root / "tree" / "lib");
         std::ofstream(root / "tree" / "CMakeCache.txt").flush();
         fs::copy_file(KETRO_METADATA_LIBRARY_PATH,
                       root / "tree" / "lib" / fs::path(KETRO_METADATA_LIBRARY_PATH).filename());
         return copyProgram(root / "tree" / "src" / "cli");
     },
     true},
    {"installed tree",
     [](const fs::path& root) {
         const fs::path library = root / "usr" / KETRO_METADATA_INSTALLED_FOLDER;
         fs::create_directories(library);
         fs::copy_file(KETRO_METADATA_LIBRARY_PATH,
                       library / fs::path(KETRO_METADATA_LIBRARY_PATH).filename());
         return copyProgram(root / "usr" / "bin");
     },
     true},
    {"program without its library", [](const fs::path& root) { return copyProgram(root / "bin"); }, false},
};

TEST(CliStart, FindsTheMetadataLibraryWhereverItsTreeLies) {
    const testing::ScratchFolder folder;
    const fs::path source = folder / "small.jpg";
    ASSERT_EQ(ketro::testing::runShell("convert -size 64x64 gradient:red-blue " + source.string()).exitCode,
              0);
    for (const ProgramTree& tree : kProgramTrees) {
        const fs::path root = folder / tree.name;
        fs::create_directories(root);
        const fs::path program = tree.make(root);
        ASSERT_TRUE(fs::exists(program)) << tree.name;
        // A JPEG output gets its Exif written through the metadata library.
        const auto result = ketro::testing::runProgram(
            program.string(), {"--format", "jpeg", "--output", (root / "out").string(), source.string()},
            folder.path());
        if (tree.findsLibrary) {
            EXPECT_EQ(result.exitCode, 0) << tree.name << ": " << result.out << result.err;
            EXPECT_NE(result.out.find("1/1"), std::string::npos) << tree.name << ": " << result.out;
        } else {
            // The file fails with the library's name, and the program ends with its status.
            EXPECT_EQ(result.exitCode, 1) << tree.name << ": " << result.out << result.err;
            EXPECT_NE(result.out.find("libketroconvert-metadata.so is not installed"), std::string::npos)
                << tree.name << ": " << result.out;
        }
    }
}

}  // namespace
}  // namespace ketro::cli

#endif  // KETRO_CLI_PATH
