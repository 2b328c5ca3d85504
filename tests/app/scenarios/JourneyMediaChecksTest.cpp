// The journeys' checks must fail on the faults they are there to catch: a
// wrong check would let a broken player pass silently.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "platform/audio/Equalizer.h"
#include "tests/app/scenarios/JourneyAudio.h"
#include "tests/app/scenarios/JourneyMediaChecks.h"
#include "tests/app/scenarios/JourneyScreen.h"

namespace fs = std::filesystem;
using journey::Pcm;

namespace {

// The resize fills the samples with zeros, so the result is already silence; silence() relies on
// that.
Pcm stereo(size_t frames) {
    Pcm p;
    p.rate = 44100;
    p.channels = 2;
    p.bits = 16;
    p.samples.resize(frames * 2);
    return p;
}

// A sweep, so no stretch repeats another.
Pcm sweep(size_t frames, double phase0 = 0) {
    // The phase's derivative gives the pitch: the left channel runs at 220 + 80t Hz and the right
    // at 330 + 50t Hz, so after one second they are at 300 and 380 Hz. The peaks of 12000 and 9000
    // fit 16 bits. Another phase0 gives sound with the same pitches but different samples, which
    // the tests use as foreign sound.
    Pcm p = stereo(frames);
    for (size_t i = 0; i < frames; ++i) {
        double t = double(i) / 44100;
        p.samples[2 * i] = int32_t(12000 * std::sin(phase0 + 2 * M_PI * (220 * t + 40 * t * t)));
        p.samples[2 * i + 1] = int32_t(9000 * std::sin(phase0 + 2 * M_PI * (330 * t + 25 * t * t)));
    }
    return p;
}

// Broadband noise of a fixed seed.
Pcm noise(size_t frames) {
    Pcm p = stereo(frames);
    uint32_t state = 12345;
    for (int32_t& s : p.samples) {
        // The unsigned product wraps modulo 2^32, which is what the generator needs. The upper
        // half of the state is used because the low bits of such a generator repeat quickly; the
        // remainder then gives values from -3000 to 3000, leaving ample headroom for the
        // equaliser's boosts.
        state = state * 1664525u + 1013904223u;
        s = int32_t((state >> 16) % 6001) - 3000;
    }
    return p;
}

// Takes frames [from, to), with `to` at most p.frames(). The factor of two assumes stereo, as in
// the other helpers here.
Pcm slice(const Pcm& p, size_t from, size_t to) {
    Pcm s = p;
    s.samples.assign(p.samples.begin() + long(from * 2), p.samples.begin() + long(to * 2));
    return s;
}

void append(Pcm& to, const Pcm& more) {
    to.samples.insert(to.samples.end(), more.samples.begin(), more.samples.end());
}

Pcm silence(size_t frames) {
    return stereo(frames);
}

// Writes the plain 44-byte header and then the samples. Rate, channels and depth are fixed at
// 44100 Hz, stereo and 16 bits whatever `p` says, so it suits buffers made by stereo(). The RIFF
// size is 36 + bytes because it leaves out its own eight-byte chunk header. Numbers go out in the
// host's byte order, which must be little endian as WAV requires.
bool writeWav(const std::string& path, const Pcm& p) {
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t bytes = uint32_t(p.samples.size() * 2);
    f.write("RIFF", 4);
    u32(36 + bytes);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(44100);
    u32(44100 * 4);
    u16(4);
    u16(16);
    f.write("data", 4);
    u32(bytes);
    for (int32_t s : p.samples) u16(uint16_t(int16_t(s)));
    return bool(f);
}

class TempDir {
  public:
    TempDir() {
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/velto-journey-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string path;
};

// Three tracks cut from one sweep at odd places.
struct Album {
    // `whole` must stay declared before `tracks`, since members are initialised in that order and
    // the slices read it. The tracks are 17011, 22988 and 20001 frames long and together give back
    // all 60000.
    Pcm whole = sweep(60000);
    std::vector<Pcm> tracks = {slice(whole, 0, 17011), slice(whole, 17011, 39999),
                               slice(whole, 39999, 60000)};
};

}  // namespace

// Takes the good case through real files: each track is written and decoded by decodeFile, and the
// capture is written and read by readWav, so both readers must return the samples unchanged for
// the exact comparison to hold.
TEST(JourneyGaplessCheck, FilesJoinedWithoutAGapPassThroughWavFiles) {
    TempDir dir;
    Album album;
    std::vector<Pcm> decoded;
    for (size_t i = 0; i < album.tracks.size(); ++i) {
        std::string path = dir.path + "/track" + std::to_string(i) + ".wav";
        ASSERT_TRUE(writeWav(path, album.tracks[i]));
        Pcm p;
        std::string error;
        ASSERT_TRUE(journey::decodeFile(path, 16, &p, &error)) << error;
        decoded.push_back(p);
    }
    // Earlier sound before the album and silence after it are allowed.
    Pcm capture = sweep(3000, 1.0);
    append(capture, album.whole);
    append(capture, silence(500));
    ASSERT_TRUE(writeWav(dir.path + "/capture.wav", capture));
    Pcm read;
    std::string error;
    ASSERT_TRUE(journey::readWav(dir.path + "/capture.wav", &read, &error)) << error;
    journey::Verdict v = journey::checkJoined(read, decoded);
    EXPECT_TRUE(v.ok) << v.text;
    // The foreign sound before the album is 3000 frames long, so the match has to be reported
    // there.
    EXPECT_NE(v.text.find("from capture frame 3000"), std::string::npos) << v.text;
}

TEST(JourneyGaplessCheck, EveryFaultAtAJoinOrInsideATrackFails) {
    Album album;
    // Rebuilds the album with a fault at frame `cut`: `insertFrames` of silence go in and
    // `dropFrames` of the album are left out after it. A call of (39999, 1, 0) loses just the
    // first frame of track 3.
    auto joinedWith = [&](size_t cut, size_t dropFrames, size_t insertFrames) {
        Pcm c = slice(album.whole, 0, cut);
        append(c, silence(insertFrames));
        append(c, slice(album.whole, cut + dropFrames, album.whole.frames()));
        return c;
    };
    Pcm oneSampleChanged = album.whole;
    // Two samples make a frame, so this is the right channel of frame 8000, which lies inside
    // track 1. A change of one step is the smallest a sample can have.
    oneSampleChanged.samples[2 * 8000 + 1] += 1;
    Pcm otherSoundAfter = album.whole;
    append(otherSoundAfter, sweep(100, 2.0));
    struct Case {
        const char* fault;
        Pcm capture;
        // The words the verdict must contain, so that a capture failing for some other reason does
        // not count as the fault being caught.
        const char* said;
    } cases[] = {
        {"one silent frame at the second join", joinedWith(17011, 0, 1), "track 2 at 0 frames"},
        {"a 441-frame gap at the third join", joinedWith(39999, 0, 441), "441 extra frames"},
        {"one frame lost at the third join", joinedWith(39999, 1, 0), "1 frames of the tracks missing"},
        {"the last track cut short", slice(album.whole, 0, 59000), "ends early"},
        {"one sample off inside track 1", oneSampleChanged, "track 1 at 8000 frames"},
        {"other sound after the album", otherSoundAfter, "sound follows"},
        {"the album never played", sweep(60000, 3.0), "nowhere"},
    };
    for (const Case& c : cases) {
        journey::Verdict v = journey::checkJoined(c.capture, album.tracks);
        EXPECT_FALSE(v.ok) << c.fault;
        EXPECT_NE(v.text.find(c.said), std::string::npos) << c.fault << ": " << v.text;
    }
}

TEST(JourneyGaplessCheck, ACaptureOfAnotherFormatIsNotCompared) {
    Album album;
    Pcm capture = album.whole;
    // The samples still match exactly; only the stated rate differs, and that alone has to fail
    // the check.
    capture.rate = 48000;
    EXPECT_FALSE(journey::checkJoined(capture, album.tracks).ok);
}

namespace {

// The two curves differ in the second, third and fourth bands, by 3, 2 and 3 dB. That is well
// beyond the 0.6 dB tolerance, so one cannot pass for the other.
const journey::Gains kRock = {-2, 3, 4, 1, -2, -2, 0, 0, 4, 4};
const journey::Gains kPop = {-2, 0, 2, 4, -2, -2, 0, 0, 4, 4};

// The engine's own equaliser over [from, to) of the source, as the player
// would send it to the capture.
Pcm equalised(const Pcm& source, size_t from, size_t to) {
    platform::audio::Equalizer eq;
    eq.configure(44100, 2);
    std::array<int, 10> gains;
    for (size_t i = 0; i < 10; ++i) gains[i] = int(kRock[i]);
    eq.setGains(gains);
    const size_t latency = platform::audio::Equalizer::kLatency;
    std::vector<double> work;
    // Reads kLatency frames beyond `to`, so that many must still exist in the source. The samples
    // keep their 16-bit integer scale as doubles and are rounded back to integers below.
    for (size_t i = from * 2; i < (to + latency) * 2; ++i) work.push_back(source.samples[i]);
    size_t got = eq.process(work.data(), to + latency - from);
    Pcm out = stereo(got);
    for (size_t i = 0; i < got * 2; ++i) out.samples[i] = int32_t(std::lround(work[i]));
    return out;
}

// Untouched until `on`, equalised until `off`, then the source again `delay` frames late.
Pcm eqJourney(const Pcm& source, size_t on, size_t off, size_t delay) {
    Pcm c = slice(source, 0, on);
    append(c, equalised(source, on, off));
    // Starting `delay` frames before `off` repeats a little of the source, which is how a fixed
    // delay looks in a capture.
    append(c, slice(source, off - delay, source.frames()));
    return c;
}

}  // namespace

TEST(JourneyEqualiserCheck, RockOnThenOffPassesAndNamesEveryBand) {
    Pcm source = noise(44100 * 8);
    // Switches on at 1.5 s and off at 5.5 s, so the equaliser runs for 4 s: enough for the 3 s
    // asked for here, and too little for the 5 s asked for in the failing case below.
    journey::Verdict v = journey::checkEqualiser(eqJourney(source, 44100 * 3 / 2, 44100 * 11 / 2, 97), source,
                                                 kRock, 3.0, 0.6);
    EXPECT_TRUE(v.ok) << v.text;
    EXPECT_NE(v.text.find("delay 97 frames"), std::string::npos) << v.text;
    EXPECT_NE(v.text.find("16000 Hz"), std::string::npos) << v.text;
}

TEST(JourneyEqualiserCheck, TheWrongCurveAnEqualiserLeftOnOrNeverOnFails) {
    Pcm source = noise(44100 * 8);
    Pcm good = eqJourney(source, 44100 * 3 / 2, 44100 * 11 / 2, 97);
    Pcm glitch = good;
    glitch.samples[2 * (44100 * 7)] += 1;  // one sample off after the equaliser was switched off
    Pcm leftOn = slice(source, 0, 44100);
    // Stopping 20 frames before the end leaves room for the extra frames equalised() reads past
    // its range.
    append(leftOn, equalised(source, 44100, source.frames() - 20));
    struct Case {
        const char* fault;
        // Held by reference, so the captures above must outlive the table.
        const Pcm& capture;
        journey::Gains gains;
        double minOn;
        const char* said;
    } cases[] = {
        {"the capture is POP, not Rock", good, kPop, 3.0, "WRONG"},
        {"not bit-identical after off", glitch, kRock, 3.0, "processed again"},
        {"never switched off", leftOn, kRock, 3.0, "never came back"},
        {"never switched on", source, kRock, 3.0, "never changed"},
        {"on for less than asked", good, kRock, 5.0, "only"},
    };
    for (const Case& c : cases) {
        journey::Verdict v = journey::checkEqualiser(c.capture, source, c.gains, c.minOn, 0.6);
        EXPECT_FALSE(v.ok) << c.fault;
        EXPECT_NE(v.text.find(c.said), std::string::npos) << c.fault << ": " << v.text;
    }
}

TEST(JourneyStoppedCheck, ACaptureCutShortPassesAndAWholeOrWanderingOneFails) {
    Pcm source = sweep(44100 * 5);
    Pcm stopped = sweep(2000, 1.5);
    // Two of the source's five seconds were played, so three are missing where at least one is
    // required. Foreign sound before it and a short silence after it must not upset the verdict.
    append(stopped, slice(source, 0, 44100 * 2));
    append(stopped, silence(100));
    journey::Verdict v = journey::checkStopped(stopped, source, 1.0);
    EXPECT_TRUE(v.ok) << v.text;

    Pcm wandering = slice(source, 0, 44100 * 2);
    append(wandering, sweep(4410, 2.5));
    // Three captures that must fail: the whole source, a cut followed by 0.1 s of other sound, and
    // a cut at 4.5 s, which leaves only half a second unplayed.
    EXPECT_FALSE(journey::checkStopped(source, source, 1.0).ok);
    EXPECT_FALSE(journey::checkStopped(wandering, source, 1.0).ok);
    EXPECT_FALSE(journey::checkStopped(slice(source, 0, 44100 * 9 / 2), source, 1.0).ok);
}

namespace {

std::vector<journey::DrawnText> recordOf(const std::string& text) {
    TempDir dir;
    // The stream is a temporary, so it is closed and flushed at the end of this statement, before
    // the record is read.
    std::ofstream(dir.path + "/text.tsv") << text;
    std::vector<journey::DrawnText> drawn;
    std::string error;
    // EXPECT is needed here because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(journey::readTextRecord(dir.path + "/text.tsv", &drawn, &error)) << error;
    return drawn;
}

// One tab-separated row of the text record. Time, face size and text vary, in the first, fifth and
// last columns; the other fields are fixed fillers.
std::string line(long long micros, int size, const std::string& text) {
    return std::to_string(micros) + "\trect\t0,0,100,60\t0x25\t" + std::to_string(size) +
           "\t-1\t1\t-\tnone\t-\t" + text + "\n";
}

}  // namespace

TEST(JourneyScreenCheck, TheScanPercentageMustClimbThroughValuesInTheLargeFace) {
    std::string battery = line(1, 36, "80%") + line(2, 36, "81%") + line(3, 36, "82%") + line(4, 36, "83%");
    std::string climbing = battery + line(5, 48, "1%") + line(6, 48, "30%") + line(7, 48, "64%") +
                           line(8, 48, "100%") + line(9, 48, "2%") + line(10, 48, "50%");
    // The drop from 100% to 2% must be tolerated, since a finished climb may be followed by
    // another.
    EXPECT_TRUE(journey::checkScanPercent(recordOf(climbing), 4).ok);
    // The battery's percentages in the status bar's face do not count.
    EXPECT_FALSE(journey::checkScanPercent(recordOf(battery + line(5, 48, "100%")), 1).ok);
    // A fall from 60% to 40% is no climb, even when a single percentage would be enough.
    EXPECT_FALSE(journey::checkScanPercent(recordOf(line(1, 48, "60%") + line(2, 48, "40%")), 1).ok);
}

TEST(JourneyScreenCheck, PaintedOrderIsTheOrderOfFirstDrawing) {
    auto drawn = recordOf(line(1, 36, "Aurore") + line(2, 36, "旧时光") + line(3, 36, "Aurore") +
                          line(4, 36, "夜曲集"));
    // The second "Aurore" at time 3 must not move it behind the title drawn at time 2, because
    // only the first drawing counts.
    EXPECT_TRUE(journey::checkPaintedInOrder(drawn, {"Aurore", "旧时光", "夜曲集"}).ok);
    EXPECT_FALSE(journey::checkPaintedInOrder(drawn, {"Aurore", "夜曲集", "旧时光"}).ok);
    EXPECT_FALSE(journey::checkPaintedInOrder(drawn, {"Aurore", "Missing"}).ok);
}

TEST(JourneyScreenCheck, LogStampsMeetTheRecordsClock) {
    // The stamp is read as local time, so the zone is pinned to make the expected number the same
    // on every machine.
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(journey::logStampMicros("12-21 06:31:05.530 I/velto: x", 2026), 1797834665530000LL);
    // A line without a leading stamp gives -1, which logWindow() also uses for a time not yet
    // found.
    EXPECT_EQ(journey::logStampMicros(" ---[ (linux thread)]", 2026), -1);
}

TEST(JourneyScreenCheck, DrawnBetweenLooksOnlyAtTheWindowTheTwoLogLinesMake) {
    setenv("TZ", "UTC", 1);
    tzset();
    TempDir dir;
    fs::create_directories(dir.path + "/root/data/log");
    std::ofstream(dir.path + "/root/data/log/veltoplayer.log")
        << "12-21 06:31:05.000 I/velto: x : info : device change 2 detail 0x101\n"
        << "12-21 06:31:09.000 I/velto: x : info : device change 1 detail 0x101\n";
    // Takes the year just as logWindow() does, so the record's times written below fall on the
    // same clock as the log's stamps.
    const int year = [] {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        return local.tm_year + 1900;
    }();
    const long long card_out = journey::logStampMicros("12-21 06:31:05.000", year);
    // The log lines make a window of four seconds. The first "Aurore" lies one second before it,
    // "No music" half a second into it and the second "Aurore" one second after it.
    std::ofstream(dir.path + "/text.tsv")
        << line(card_out - 1000000, 36, "Aurore") << line(card_out + 500000, 36, "No music")
        << line(card_out + 5000000, 36, "Aurore");
    setenv("SCENARIO_ROOT", (dir.path + "/root").c_str(), 1);
    setenv("SCENARIO_OUT", dir.path.c_str(), 1);
    auto check = [](std::vector<std::string> words) { return journey::journeyCheck(words); };
    EXPECT_EQ(check({"drawn-between", "device change 2", "device change 1", "No music"}), 1);
    EXPECT_EQ(check({"not-drawn-between", "device change 2", "device change 1", "Aurore"}), 1);
    EXPECT_EQ(check({"not-drawn-between", "device change 2", "device change 1", "No music"}), 0);
    EXPECT_EQ(check({"drawn-between", "device change 2", "device change 1", "Aurore"}), 0);
    // With "-" the window opens at the second log line and never closes, so the "Aurore" drawn a
    // second later is inside.
    EXPECT_EQ(check({"drawn-between", "device change 1", "-", "Aurore"}), 1);
    // A window with nothing drawn in it proves nothing absent.
    std::ofstream(dir.path + "/text.tsv") << line(card_out + 5000000, 36, "Aurore");
    // The record was rewritten with a single text outside the window. Absence would hold trivially
    // here, yet the check has to fail.
    EXPECT_EQ(check({"not-drawn-between", "device change 2", "device change 1", "Aurore"}), 0);
    // A log line that never came is a failure, not an empty window.
    EXPECT_EQ(check({"drawn-between", "device change 3", "-", "Aurore"}), 0);
}
