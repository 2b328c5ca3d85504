// A WAV capture written at playback pace stands for a sound card: what it
// has taken must show in the file at once, or a measurement that reads the
// file while the player runs sees the sound late.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/audio/Output.h"

using namespace platform::audio;

TEST(WavCapture, APacedCaptureShowsEachBlockInTheFileAtOnce) {
    const std::string path = "/tmp/velto_wav_capture_" + std::to_string(getpid()) + ".wav";
    closeCapture();
    {
        std::unique_ptr<Output> out = makeWavOutput(path, true);
        AudioFormat wanted;
        wanted.sample = SampleFormat::S16;
        wanted.rate = 44100;
        wanted.channels = 2;
        AudioFormat actual;
        ASSERT_EQ(out->open(wanted, &actual), AUDIO_SUCCESS);
        AudioBuffer block;
        block.format = actual;
        block.resize(441);  // 10 ms
        std::atomic<bool> abort{false};
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        const off_t header = st.st_size;
        for (int i = 1; i <= 3; ++i) {
            ASSERT_EQ(out->write(block, abort), AUDIO_SUCCESS);
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_size - header, off_t(i) * off_t(441 * actual.bytesPerFrame())) << "block " << i;
        }
    }
    closeCapture();
    ::unlink(path.c_str());
}
