// Target-size trials are encoded in memory: their bytes are those the file writers store, so the
// search sees the sizes it saw when trials were files, and no encode creates a file anywhere but
// its destination.

#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "codecs/avif/avif_writer.h"
#include "codecs/core/codec_error.h"
#include "codecs/encode_test_support.h"
#include "codecs/encoding/encode_settings.h"
#include "codecs/formats/output_format_table.h"
#include "codecs/heic/heif_writer.h"
#include "codecs/jxl/jxl_writer.h"
#include "codecs/webp/webp_writer.h"

namespace ketro {
namespace {

// One writer under test. encode fills a byte vector in memory and write stores the same picture at
// a path; each returns a CodecError on failure and nothing on success.
struct TrialWriterCase {
    const char* name;
    std::function<std::optional<CodecError>(std::vector<std::uint8_t>&)> encode;
    std::function<std::optional<CodecError>(const std::filesystem::path&)> write;
};

TEST(TrialEncoding, TrialBytesAreTheBytesAWrittenTrialHolds) {
    const Image rgb = test::gradientImage(48, 32, 3, SampleType::uint8);
    // Each pair calls the in-memory and file forms of one writer with the same image and quality
    // 40, so their bytes must match.
    const std::vector<TrialWriterCase> cases = {
        {"webp", [&](auto& out) { return WebPWriter::encodeWebPMT(rgb, 40.0f, {}, out); },
         [&](const auto& path) { return WebPWriter::writeWebPMT(rgb, 40.0f, {}, path); }},
        {"avif", [&](auto& out) { return AVIFWriter::encodeAVIF(rgb, 40.0f, {}, out); },
         [&](const auto& path) { return AVIFWriter::writeAVIF(rgb, path, 40.0f, {}); }},
        {"heic", [&](auto& out) { return encodeHEIF(rgb, 40, {}, {}, {}, out); },
         [&](const auto& path) { return writeHEIF(rgb, 40, {}, {}, {}, path); }},
        {"jxl", [&](auto& out) { return JXLWriter::encodeJXL(rgb, 40.0f, false, 3, {}, false, {}, {}, out); },
         [&](const auto& path) {
             return JXLWriter::writeJXL(rgb, path, 40.0f, false, 3, {}, false, {}, {});
         }},
    };
    test::ScratchFolder folder;
    for (const TrialWriterCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The vector starts non-empty. If encode appended instead of replacing, the three seed
        // bytes would stay in front and the comparison with the file would fail.
        std::vector<std::uint8_t> bytes{1, 2, 3};
        ASSERT_FALSE(c.encode(bytes).has_value());
        const auto path = folder.path() / (std::string("trial.") + c.name);
        ASSERT_FALSE(c.write(path).has_value());
        EXPECT_FALSE(bytes.empty());
        EXPECT_EQ(bytes, test::readFileBytes(path));
    }
}

/// The names created directly in each watched folder while it lives (inotify).
class CreationWatch final {
  public:
    // The descriptor is non-blocking, so read in created() returns at once when no event is
    // queued. If inotify_init1 fails, fd_ is negative: watch then fails and the destructor skips
    // close.
    CreationWatch() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~CreationWatch() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    CreationWatch(const CreationWatch&) = delete;
    CreationWatch& operator=(const CreationWatch&) = delete;

    [[nodiscard]] bool watch(const std::filesystem::path& folder) {
        // Both a new name and one renamed into the folder count, so a file built elsewhere and
        // moved in is still seen. The watch descriptor maps each event back to its folder.
        const int descriptor = inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO);
        if (descriptor < 0) {
            return false;
        }
        folders_[descriptor] = folder;
        return true;
    }

    /// Every path created in a watched folder so far.
    [[nodiscard]] std::vector<std::filesystem::path> created() {
        alignas(inotify_event) char buffer[8192];
        // Reads drain the queue until read returns 0 or −1, which on this non-blocking descriptor
        // means nothing is left; one read may deliver several events.
        for (;;) {
            const ssize_t count = ::read(fd_, buffer, sizeof buffer);
            if (count <= 0) {
                break;
            }
            for (ssize_t at = 0; at < count;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                created_.push_back(folders_[event->wd] / (event->len > 0 ? event->name : ""));
                // Events vary in length: each header is followed by len bytes of name, so the next
                // event starts after both.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        // created_ keeps every event seen, so a second call returns the earlier paths plus
        // anything new.
        return created_;
    }

  private:
    int fd_;
    std::map<int, std::filesystem::path> folders_;
    std::vector<std::filesystem::path> created_;
};

/// Points TMPDIR at `folder` while it lives.
class TemporaryFolderOverride final {
  public:
    // Any old value is saved so the destructor can restore it, or unset the variable when there
    // was none.
    explicit TemporaryFolderOverride(const std::filesystem::path& folder) {
        if (const char* value = std::getenv("TMPDIR")) {
            previous_ = value;
        }
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TemporaryFolderOverride() {
        if (previous_) {
            ::setenv("TMPDIR", previous_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    TemporaryFolderOverride(const TemporaryFolderOverride&) = delete;
    TemporaryFolderOverride& operator=(const TemporaryFolderOverride&) = delete;

  private:
    std::optional<std::string> previous_;
};

// A target-size encode creates in the output folder what an encode without one creates, and
// nothing in the temporary folder, so an interrupted or killed search leaves no trial behind.
TEST(TrialEncoding, TargetSizeSearchCreatesNoFile) {
    const Image image = test::gradientImage(48, 32, 4, SampleType::uint8);
    test::ScratchFolder folder;
    const auto temporary = folder.path() / "tmp";
    const auto output = folder.path() / "out";
    std::filesystem::create_directories(temporary);
    std::filesystem::create_directories(output);
    // From here on, code that honours TMPDIR puts its temporary files in `temporary`, where a
    // watch can see them.
    const TemporaryFolderOverride override(temporary);
    for (const OutputFormatInfo& row : outputFormatTable()) {
        const std::string extension = "." + std::string(row.extension);
        SCOPED_TRACE(extension);
        const auto encoder = row.makeEncoder();
        EncodeSettings settings;
        settings.quality = 80.0;
        // A plain encode sets the baseline count of names one encode creates in the two folders.
        std::size_t plainCreations = 0;
        {
            // The inner scope closes this watch before the target encode, so its events do not mix
            // with the next ones.
            CreationWatch plain;
            ASSERT_TRUE(plain.watch(temporary) && plain.watch(output));
            encoder->encode(image, output / ("plain" + extension), settings);
            plainCreations = plain.created().size();
        }
        // With a target size the encoder runs the trial search. It must create the same number of
        // names as the plain encode, all in the output folder.
        settings.targetFileSize = 1500;
        CreationWatch target;
        ASSERT_TRUE(target.watch(temporary) && target.watch(output));
        encoder->encode(image, output / ("target" + extension), settings);
        EXPECT_EQ(target.created().size(), plainCreations);
        for (const auto& path : target.created()) {
            EXPECT_EQ(path.parent_path(), output) << path;
        }
        EXPECT_TRUE(std::filesystem::exists(output / ("target" + extension)));
    }
    // Nothing may remain in the temporary folder after every format has run.
    EXPECT_TRUE(std::filesystem::is_empty(temporary));
}

}  // namespace
}  // namespace ketro
