/*
 * Runs the SACD import end to end on a built image. The two-channel tracks become two database
 * rows, while the multichannel area with the same tracks adds none. The rows carry the provider's
 * current times value, which the import leaves as it was, and take their picture from the image's
 * folder.
 */
#include <gtest/gtest.h>

#include "library/db/ArrayMediaInfo.h"
#include "library/db/DbTestSupport.h"
#include "library/db/mediaprovider.h"
#include "library/sacd/AnalyzeSacd.h"
#include "library/support/SacdImageBuilder.h"
#include "platform/os/DeviceRoot.h"

namespace velto {
namespace {

using testing::SacdAreaSpec;
using testing::SacdDiscSpec;
using testing::SacdImageBuilder;

TEST(AnalyzeSacdTest, StoresTwoChannelTracksWithoutAdvancingTheCounter) {
    // Later tests of this program open host paths: give the root back.
    struct RootReset {
        ~RootReset() { platform::setDeviceRoot("/"); }
    } resetRoot;
    // Declared after resetRoot and so destroyed before it: the root goes back to / once the
    // temporary one is gone.
    testing::TempDeviceRoot root;
    mediaprovider provider;
    provider.initialize();
    SacdDiscSpec d;
    d.albumTitle = "Album";
    SacdAreaSpec two;
    two.tracks = {{"A", 1, 14, 1, 0, 0}, {"B", 1, 14, 2, 0, 0}};
    SacdAreaSpec multi = two;
    multi.twoChannel = false;
    d.areas = {two, multi};
    root.write("/mnt/media_rw/SACD/disc.iso", SacdImageBuilder::build(d));
    root.write("/mnt/media_rw/SACD/folder.png", "png");

    int before = provider.peekTimes();
    EXPECT_EQ(analyzeSACDISOID3(provider, "/mnt/media_rw/SACD/disc.iso"), 2);
    EXPECT_EQ(provider.peekTimes(), before);

    ArrayMediaInfo rows;
    ASSERT_EQ(provider.queryMusicList("order by track", rows), 2);
    for (int i = 0; i < 2; ++i) {
        const MediaInfo& m = rows[static_cast<size_t>(i)];
        EXPECT_EQ(*m.path, "/mnt/media_rw/SACD/disc.iso");
        EXPECT_EQ(m.track, i);
        EXPECT_EQ(m.times, before);
        EXPECT_EQ(m.disc_num, 1000);
        // Track A lasts 1:00 and B 2:00, so i = 1 gives 120000 ms.
        EXPECT_EQ(m.duration, (i + 1) * 60000);
        EXPECT_EQ(*m.img_path, "/mnt/media_rw/SACD/folder.png");
        EXPECT_EQ(*m.album, "Album");
        EXPECT_EQ(m.iscue, 0);
    }
    EXPECT_EQ(*rows[0].title, "A");
    EXPECT_EQ(*rows[1].genre, "Jazz");
    // A missing image counts as zero tracks, not as a negative error code.
    EXPECT_EQ(analyzeSACDISOID3(provider, "/mnt/media_rw/SACD/missing.iso"), 0);
}

}  // namespace
}  // namespace velto
