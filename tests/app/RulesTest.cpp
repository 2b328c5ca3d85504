// The small rules the screens show their numbers with.
#include <gtest/gtest.h>

#include <string>

#include "app/DropDownView.h"
#include "app/PlayingView.h"
#include "app/Statusbar.h"
#include "app/VolumeView.h"

using namespace velto;

// Pins how raw numbers become what the screens show, from times and volume levels to picture
// numbers and the item under a tap. Each test calls its function directly, and the table tests
// name the failing input in their message.
TEST(PlayTime, MinutesKeepTwoDigitsAndGrowPastHundred) {
    struct Case {
        int ms;
        // Part seconds are dropped, so 9999 ms is 00:09, and a negative time shows as zero.
        const char* text;
    } cases[] = {{0, "00:00"},      {9999, "00:09"},     {65000, "01:05"},
                 {600000, "10:00"}, {6000000, "100:00"}, {-5, "00:00"}};
    for (const Case& c : cases) {
        char out[24];
        formatPlayTime(c.ms, out, sizeof out);
        EXPECT_STREQ(out, c.text) << c.ms;
    }
}

TEST(AudioFormat, DefaultsAndSacdImages) {
    // Zero bits and rate fall back to 16bit / 44.1khz. For the ISO path the values passed in are
    // ignored.
    struct Case {
        const char* path;
        int bits, rate;
        const char* text;
    } cases[] = {{"/a.flac", 16, 44100, "16bit / 44.1khz"},
                 {"/a.flac", 24, 96000, "24bit / 96.0khz"},
                 {"/a.mp3", 0, 0, "16bit / 44.1khz"},
                 {"/disc.ISO", 16, 44100, "1bit / 2822.4khz"}};
    for (const Case& c : cases) {
        char out[48];
        formatAudioInfo(c.path, c.bits, c.rate, out, sizeof out);
        EXPECT_STREQ(out, c.text) << c.path;
    }
}

TEST(VolumeLevel, EveryBandOfTheCodecScale) {
    struct Case {
        // Neighbors can share a level low on the scale, as 104 and 105 do. The cases from 125 up
        // equal the volume minus 105.
        int volume, level;
    } cases[] = {{0, 0},    {61, 0},   {62, 1},   {104, 11},  {105, 11}, {113, 14},
                 {114, 14}, {125, 20}, {126, 21}, {254, 149}, {255, 150}};
    for (const Case& c : cases) EXPECT_EQ(volumeLevel(c.volume), c.level) << c.volume;
}

TEST(VolumeLevel, DialPicturesFollowTheTextOrderOfTheLevels) {
    struct Case {
        // Sorted as text the levels run 0, 1, 10, 100. Before "2" come 0, 1, 10 to 19 and 100 to
        // 150, 63 in all, hence 2471 + 63 = 2534.
        int level, image;
    } cases[] = {{0, 2471}, {1, 2472}, {10, 2473},  {100, 2474},
                 {2, 2534}, {3, 2545}, {150, 2529}, {99, 2621}};
    for (const Case& c : cases) EXPECT_EQ(volumeLevelImage(c.level), c.image) << c.level;
}

TEST(VolumeKeys, UpFromSilenceJumpsToTheLowestAudibleLevelAndDownBelowItSilences) {
    // 62 is the first volume with a level above 0, so the keys skip 1 to 61 both ways.
    EXPECT_EQ(volumeAfterUp(0, 1), 62);
    EXPECT_EQ(volumeAfterUp(100, 2), 102);
    EXPECT_EQ(volumeAfterUp(255, 1), 255);
    EXPECT_EQ(volumeAfterDown(62, -1), 0);
    EXPECT_EQ(volumeAfterDown(63, -1), 62);
    EXPECT_EQ(volumeAfterDown(200, -2), 198);
}

TEST(BatteryIcon, TensOfPercentPickThePicture) {
    struct Case {
        // Text order again: 100 follows 10, so the twenties start at 2631.
        int charge, image;
    } cases[] = {{-1, 2628}, {0, 2628}, {9, 2628}, {10, 2629}, {25, 2631}, {95, 2638}, {100, 2630}};
    for (const Case& c : cases) EXPECT_EQ(batteryImage(c.charge), c.image) << c.charge;
}

TEST(DropDownItems, OnlyTheInsideOfARectangleCounts) {
    // Item 9 is the first number box: 44, 475, 108 x 108.
    EXPECT_EQ(DropDownView::itemAt(45, 476), 9);
    EXPECT_EQ(DropDownView::itemAt(44, 500), -1) << "the left edge is outside";
    // 44 + 108 = 152 is the first column past the box.
    EXPECT_EQ(DropDownView::itemAt(152, 500), -1) << "the right edge is outside";
    EXPECT_EQ(DropDownView::itemAt(100, 475), -1) << "the top edge is outside";
    EXPECT_EQ(DropDownView::itemAt(100, 600 + 95), 14) << "a mode image";
}
