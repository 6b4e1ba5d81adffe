/*
 * Runs GphotoSession against a PtpIpResponder on loopback. Each test writes a card folder in the
 * fixture, starts a responder from options() plus its own switches, and opens a session on the
 * responder's port path. It then lists, previews or downloads, and checks both the session's
 * results and the responder's counters. A responder lives only for its test or loop iteration, so
 * its counters start at zero each time.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "camera/gphoto_session.h"
#include "exif_thumbnail_jpeg.h"
#include "fake_camera.h"
#include "ptpip_responder.h"
#include "support/qt_path.h"
#include "support/scratch_folder.h"

namespace ketro {
namespace {

namespace fs = std::filesystem;

const QString kSessionModel = QStringLiteral("PTP/IP Camera");

using testing::qpath;

std::string bytesOf(const QByteArray& bytes) {
    return bytes.toStdString();
}

// libgphoto2's PTP driver against the loopback camera: the session, the catalogue of the one
// storage, previews and downloads go through the same library code as a camera on a cable.
class PtpIpSessionTest : public ::testing::Test {
  protected:
    PtpIpSessionTest() {
        // The three files have different sizes: 64- and 48-pixel JPEGs and 3000 bytes of 'c'.
        // C.PNG is not a real PNG; the listing needs only its name and size.
        testing::writeText(card / "DCIM" / "100TEST" / "A.JPG",
                           bytesOf(testing::jpegOf(testing::solid(Qt::red, 64))));
        testing::writeText(card / "DCIM" / "100TEST" / "B.JPG",
                           bytesOf(testing::jpegOf(testing::solid(Qt::green, 48))));
        testing::writeText(card / "DCIM" / "101TEST" / "C.PNG", std::string(3000, 'c'));
    }

    [[nodiscard]] testing::PtpIpResponder::Options options() const {
        testing::PtpIpResponder::Options options;
        options.root = card;
        // Only A.JPG gets a thumbnail (16x16, blue). B.JPG has none, so its preview is expected to
        // fail.
        options.thumbnails["A.JPG"] = bytesOf(testing::jpegOf(testing::solid(Qt::blue, 16)));
        return options;
    }

    testing::ScratchFolder folder;
    fs::path card = folder / "card";
};

// Gives a default CameraItem when no name matches, so a missing file shows up as a failed
// expectation rather than undefined access.
CameraItem named(const CameraItemList& files, const QString& name) {
    const auto it =
        std::find_if(files.begin(), files.end(), [&](const CameraItem& item) { return item.name == name; });
    return it == files.end() ? CameraItem{} : *it;
}

TEST_F(PtpIpSessionTest, OpensListsPreviewsAndDownloads) {
    testing::PtpIpResponder camera(options());
    GphotoSession session;
    const GpStatus opened = session.open(kSessionModel, QString::fromStdString(camera.portPath()));
    ASSERT_TRUE(opened.ok()) << opened.message.toStdString();
    EXPECT_EQ(camera.sessionsOpened(), 1);

    CameraItemList files;
    const GpStatus listed = session.listFiles(files);
    ASSERT_TRUE(listed.ok()) << listed.message.toStdString();
    QStringList names;
    for (const CameraItem& item : files) {
        names.append(item.folder + "/" + item.name);
    }
    // The listing's order is not checked, only its contents; sorting makes the comparison
    // independent of the order the library walks the folders in.
    names.sort();
    EXPECT_EQ(names, (QStringList{"/store_00010001/DCIM/100TEST/A.JPG", "/store_00010001/DCIM/100TEST/B.JPG",
                                  "/store_00010001/DCIM/101TEST/C.PNG"}));
    const CameraItem a = named(files, "A.JPG");
    EXPECT_EQ(a.size, static_cast<qint64>(fs::file_size(card / "DCIM" / "100TEST" / "A.JPG")));

    QByteArray preview;
    const GpStatus previewed = session.preview(a, preview);
    ASSERT_TRUE(previewed.ok()) << previewed.message.toStdString();
    // A 16x16 size proves the preview came from the thumbnail and not from the 64-pixel object.
    EXPECT_EQ(QImage::fromData(preview).size(), QSize(16, 16));
    EXPECT_FALSE(session.preview(named(files, "B.JPG"), preview).ok());

    const QString target = qpath(folder / "A.JPG");
    const GpStatus downloaded = session.download(a, target);
    ASSERT_TRUE(downloaded.ok()) << downloaded.message.toStdString();
    EXPECT_EQ(testing::readText(folder / "A.JPG"), testing::readText(card / "DCIM" / "100TEST" / "A.JPG"));
}

TEST_F(PtpIpSessionTest, BusyCameraIsReportedAsHeldElsewhereThenOpens) {
    testing::PtpIpResponder::Options busy = options();
    // With busyOpens at 1, every open attempt of the first initiator gets "device busy"; the next
    // initiator opens normally. So two initiators connect and one session opens.
    busy.busyOpens = 1;
    testing::PtpIpResponder camera(busy);
    {
        GphotoSession session;
        const GpStatus opened = session.open(kSessionModel, QString::fromStdString(camera.portPath()));
        EXPECT_FALSE(opened.ok());
        EXPECT_TRUE(GphotoSession::isBusy(opened)) << opened.code << " " << opened.message.toStdString();
        EXPECT_FALSE(session.isOpen());
    }
    GphotoSession again;
    const GpStatus opened = again.open(kSessionModel, QString::fromStdString(camera.portPath()));
    EXPECT_TRUE(opened.ok()) << opened.message.toStdString();
    EXPECT_EQ(camera.initiators(), 2);
    EXPECT_EQ(camera.sessionsOpened(), 1);
}

// A transfer that fails, or a connection that drops half-way, leaves no file behind.
TEST_F(PtpIpSessionTest, FailedOrDroppedTransferLeavesNoFile) {
    for (const bool drop : {false, true}) {
        SCOPED_TRACE(drop ? "dropped" : "failed");
        testing::PtpIpResponder::Options failing = options();
        (drop ? failing.dropTransferOf : failing.failTransferOf) = "B.JPG";
        testing::PtpIpResponder camera(failing);
        GphotoSession session;
        ASSERT_TRUE(session.open(kSessionModel, QString::fromStdString(camera.portPath())).ok());
        CameraItemList files;
        ASSERT_TRUE(session.listFiles(files).ok());
        const QString target = qpath(folder / (drop ? "dropped.jpg" : "failed.jpg"));
        EXPECT_FALSE(session.download(named(files, "B.JPG"), target).ok());
        // Neither failure may leave a partial file at the target. Each iteration has its own
        // responder, so exactly one transfer request is counted.
        EXPECT_FALSE(fs::exists(target.toStdString()));
        EXPECT_EQ(camera.transferRequests(), 1);
    }
}

}  // namespace
}  // namespace ketro
