/*
 * Checks photoMountPoints against a hand-written mountinfo text. Only four mount points survive,
 * in input order: the escaped space "\040" is decoded, the repeated /media/card line is kept once,
 * and the malformed line is skipped. The proc, sysfs, tmpfs, portal, overlay and squashfs mounts
 * are left out, and so are /boot/efi and /dev/shm.
 */
#include "camera/mount_info_volume_monitor.h"

#include <gtest/gtest.h>

namespace ketro {
namespace {

TEST(PhotoMountPoints, KeepsRealVolumesOnly) {
    const std::string_view mountInfo =
        "22 1 0:21 / /proc rw,nosuid shared:12 - proc proc rw\n"
        "23 1 0:22 / /sys rw shared:2 - sysfs sysfs rw\n"
        "26 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
        "27 26 8:1 / /boot/efi rw - vfat /dev/sda1 rw\n"
        "28 26 0:25 / /run rw - tmpfs tmpfs rw\n"
        "29 28 0:40 / /run/user/1000/doc rw - fuse.portal portal rw\n"
        "30 26 8:17 / /run/media/ann/EOS\\040DIGITAL rw,nosuid shared:300 master:1 - vfat /dev/sdb1 rw\n"
        "31 26 8:33 / /media/card rw - exfat /dev/sdc1 rw\n"
        "32 26 0:50 / /mnt/tmp rw - tmpfs tmpfs rw\n"
        "33 26 0:51 / /var/lib/docker/x rw - overlay overlay rw\n"
        "34 26 7:3 / /snap/core/1 ro - squashfs /dev/loop3 ro\n"
        "35 26 0:60 / /srv/nas rw - nfs4 nas:/photos rw\n"
        "36 26 8:33 / /media/card rw - exfat /dev/sdc1 rw\n"
        "malformed line\n"
        "37 26 0:61 / /dev/shm rw - ext4 x rw";
    EXPECT_EQ(photoMountPoints(mountInfo),
              (QStringList{"/", "/run/media/ann/EOS DIGITAL", "/media/card", "/srv/nas"}));
}

}  // namespace
}  // namespace ketro
