#include "camera/gphoto_session.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <thread>

#include "exif_thumbnail_jpeg.h"
#include "fake_camera.h"
#include "support/qt_path.h"
#include "support/scratch_folder.h"

namespace ketro {
namespace {

namespace fs = std::filesystem;

using testing::qpath;

void writeCameraFile(const fs::path& path, const QByteArray& bytes) {
    fs::create_directories(path.parent_path());
    QFile file(qpath(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// libgphoto2's own "Directory Browse" driver serves a folder as a camera: the real library code
// of listing, previews and downloads runs without hardware.
class DirectoryBrowseTest : public ::testing::Test {
  protected:
    DirectoryBrowseTest() {
        writeCameraFile(folder / "card" / "DCIM" / "100TEST" / "WITH.JPG",
                        testing::jpegWithExifThumbnail(testing::solid(Qt::red, 64),
                                                       testing::jpegOf(testing::solid(Qt::blue, 16))));
        writeCameraFile(folder / "card" / "DCIM" / "100TEST" / "PLAIN.JPG",
                        testing::jpegOf(testing::solid(Qt::green, 32)));
        writeCameraFile(folder / "card" / "DCIM" / "101TEST" / "NOTES.TXT", "notes");
    }
    testing::ScratchFolder folder;
};

TEST_F(DirectoryBrowseTest, ListsPreviewsAndDownloads) {
    GphotoSession session;
    const GpStatus opened = session.open("Directory Browse", "disk:" + qpath(folder / "card"));
    ASSERT_TRUE(opened.ok()) << opened.message.toStdString();

    CameraItemList files;
    ASSERT_TRUE(session.listFiles(files).ok());
    QStringList names;
    for (const CameraItem& item : files) {
        names.append(item.folder + "/" + item.name);
    }
    names.sort();
    // The driver lists the files it knows as media (the text file is not among them).
    EXPECT_EQ(names, (QStringList{"/DCIM/100TEST/PLAIN.JPG", "/DCIM/100TEST/WITH.JPG"}));
    const auto find = [&](const QString& name) {
        return *std::find_if(files.begin(), files.end(),
                             [&](const CameraItem& item) { return item.name == name; });
    };
    const CameraItem with = find("WITH.JPG");
    EXPECT_EQ(with.size,
              static_cast<qint64>(fs::file_size(folder / "card" / "DCIM" / "100TEST" / "WITH.JPG")));

    QByteArray preview;
    ASSERT_TRUE(session.preview(with, preview).ok());
    const QImage thumbnail = QImage::fromData(preview);
    ASSERT_FALSE(thumbnail.isNull());
    EXPECT_EQ(thumbnail.size(), QSize(16, 16));
    EXPECT_FALSE(session.preview(find("PLAIN.JPG"), preview).ok());

    const QString target = qpath(folder / "WITH.JPG");
    ASSERT_TRUE(session.download(with, target).ok());
    EXPECT_EQ(testing::readText(target.toStdString()),
              testing::readText(folder / "card" / "DCIM" / "100TEST" / "WITH.JPG"));
    // A name that exists is never replaced.
    EXPECT_FALSE(session.download(find("PLAIN.JPG"), target).ok());
    EXPECT_EQ(testing::readText(target.toStdString()),
              testing::readText(folder / "card" / "DCIM" / "100TEST" / "WITH.JPG"));
}

// libgphoto2 loads and unloads its drivers through libltdl, whose list of loaded modules is
// process-wide and unguarded. The program scans for USB cameras on one thread while a device's
// worker opens and closes its session on another; ThreadSanitizer reports the loader's races when
// the two are not kept apart.
TEST_F(DirectoryBrowseTest, ScanningWhileSessionsOpenAndCloseIsSafe) {
    const QString port = "disk:" + qpath(folder / "card");
    std::thread scanner([] {
        for (int i = 0; i < 3; ++i) {
            static_cast<void>(detectUsbCameras());
        }
    });
    for (int i = 0; i < 3; ++i) {
        GphotoSession session;
        EXPECT_TRUE(session.open("Directory Browse", port).ok());
    }
    scanner.join();
}

TEST_F(DirectoryBrowseTest, UnknownModelOrPortFails) {
    GphotoSession session;
    EXPECT_FALSE(session.open("No Such Camera Model 9000", "disk:" + qpath(folder / "card")).ok());
    EXPECT_FALSE(session.isOpen());
}

}  // namespace
}  // namespace ketro
