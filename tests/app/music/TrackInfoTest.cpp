// The track information page on the real application: the stream rows
// describe the playing track, and read empty values without one.
#include <gtest/gtest.h>

#include "app/MusicInfoView.h"
#include "library/db/ArrayMediaInfo.h"
#include "tests/app/support/AppHarness.h"
#include "toolkit/widgets/ValueTextView.h"

using namespace velto;
using TrackInfo = apptest::AppTest;

// Takes one page through three states: a track shown while the play list is empty, the same page
// with a current track, and a MediaInfo that has no path.
TEST_F(TrackInfo, TrackInformationStreamRowsFollowThePlayingTrack) {
    ArrayMediaInfo rows;
    gMediaProvider().queryMusicList("order by path", rows);
    ASSERT_FALSE(rows.empty());
    h->call([&] {
        // Both the list and the boot music info are emptied before the page opens, so neither
        // supplies a current track for the stream rows.
        h->list()->clearAllSong();
        h->list()->clearBootMusicInfo();
        gPlayer().showMusicInfoView(&rows[0]);
    });
    MusicInfoView* page = gPlayer().musicInfoView();
    ASSERT_NE(page, nullptr);
    const char* empty[] = {"0.0KHz", "0Kbps", "0Bit", "00:00"};
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(page->streamRow(i)->value(), empty[i]) << i;
    // The path comes from the MediaInfo handed to the page, so it is filled in even while the
    // stream rows read zero.
    EXPECT_STREQ(page->itemRow(0)->value(), rows[0].path->c_str());

    h->call([&] {
        h->list()->addArray(rows);
        h->list()->setCurrent(0);
        // Nothing is started here. Setting the current entry and asking for an update is enough to
        // fill the stream rows.
        page->updateAudioInfo();
    });
    EXPECT_STREQ(page->streamRow(0)->value(), "44.1KHz") << "the generated tunes";
    EXPECT_STREQ(page->streamRow(2)->value(), "16Bit");
    // 44100 samples of 16 bits in two channels make 1411200 bits a second, shown as whole
    // kilobits.
    EXPECT_STREQ(page->streamRow(1)->value(), "1411Kbps");
    h->run([] {}, 300);
    h->screenshot("track-info.png");

    // Passed to the page by address, so it is declared outside the call and lives until the page
    // is dismissed. Without a path the rows hold a single space, not the zero values seen earlier.
    MediaInfo noPath;
    h->call([&] {
        page->setMusicInfo(&noPath);
        page->initView();
    });
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(page->streamRow(i)->value(), " ") << i;
    h->call([] { gPlayer().dismissMusicInfoView(); });
}

#include "app/MediaScannerView.h"
#include "app/TitleView.h"
#include "toolkit/widgets/TextView.h"

using ScannerPage = apptest::AppTest;

// Feeds progress messages straight to the page, so no scan has to run. Values are held within 0 to
// 100: 140 reads 100 and -5 reads 0. The bar may also move backwards, as the step from 100 to 0
// shows.
TEST_F(ScannerPage, ProgressMovesTheBarCappedAt100) {
    h->call([] { gPlayer().showMediaScannerView(); });
    MediaScannerView* page = gPlayer().mediaScannerView();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->progress(), 0);
    EXPECT_FALSE(page->percentage()->isShown());
    const std::pair<int, int> steps[] = {{37, 37}, {140, 100}, {-5, 0}};
    for (auto& [sent, shown] : steps) {
        h->call([&] { page->onNotify(nullptr, MEDIA_SCANNER_PROGRESS, sent); });
        EXPECT_EQ(page->progress(), shown) << sent;
    }
    h->call([&] { page->onNotify(nullptr, MEDIA_SCANNER_PROGRESS, 42); });
    EXPECT_TRUE(page->percentage()->isShown());
    h->run([] {}, 300);
    h->screenshot("scanner.png");
    h->call([&] { page->onTouchDown(300, 700, 0); });
    EXPECT_EQ(gViewZAxis().topPage(), static_cast<View*>(page)) << "touches are swallowed";
    h->call([] { gPlayer().dismissMediaScannerView(); });
    EXPECT_NE(gViewZAxis().topPage(), static_cast<View*>(page));
}
