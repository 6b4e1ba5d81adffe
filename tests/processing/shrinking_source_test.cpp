// A source that another program shortens while it is read must fail or convert, never crash.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "codecs/exiv2/copy_edited_xmp_metadata.h"
#include "codecs/exiv2/read_image_properties.h"
#include "codecs/metadata/image_properties.h"
#include "picture_fixtures.h"
#include "platform/source_file.h"

namespace ketro {
namespace {

using namespace std::chrono_literals;

TEST(ShrinkingSource, MetadataReadersSurviveAFileTruncatedUnderneath) {
    const testing::ScratchFolder dir;
    const auto path = dir / "photo.tiff";
    // An uncompressed TIFF keeps its directory behind the pixels, so the readers touch the end.
    ASSERT_TRUE(testing::makePicture(path, "400x300", "-compress none -set comment shrinking"));
    const SourceFile original = readSourceFile(path);
    ASSERT_TRUE(original.ok());
    ASSERT_TRUE(readImageProperties(path));

    std::atomic<bool> done{false};
    std::thread shrinker([&] {
        while (!done.load()) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            (void)::ftruncate(fd, 0);
            std::this_thread::sleep_for(50us);
            (void)::write(fd, original.bytes.data(), original.bytes.size());
            ::close(fd);
            std::this_thread::sleep_for(1ms);  // whole for a while, so some reads see all of it
        }
    });
    int read = 0;
    const auto until = std::chrono::steady_clock::now() + 2s;
    // Until the time is up and at least one read saw the whole file (bounded: 20 s).
    const auto giveUp = std::chrono::steady_clock::now() + 20s;
    while ((std::chrono::steady_clock::now() < until || read == 0) &&
           std::chrono::steady_clock::now() < giveUp) {
        if (readImageProperties(path)) {
            ++read;
        }
        (void)copyEditedXMPMetadata(path, MetadataSettings{});
    }
    done.store(true);
    shrinker.join();
    EXPECT_GT(read, 0);  // the readers did run on the whole file between the cuts
}

}  // namespace
}  // namespace ketro
