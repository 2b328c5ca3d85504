// Which card each output mode code plays on, on the board. The codes come
// from the now-playing list; the bridge carries every path that switches
// the jack to it (native DSD, PCM above 192 kHz) and every USB audio path.
#include <gtest/gtest.h>

#include "platform/audio/Output.h"

using namespace platform::audio;

TEST(OutputModeTest, EachModePlaysOnItsCard) {
    struct Case {
        int mode;
        int outputInterface;
        const char* device;
        const char* what;
    };
    const Case cases[] = {
        {0, 0, "hw:0,0", "PCM on the codec"},
        {0, 1, "hw:1,0", "PCM on the alternate interface"},
        {1, 0, "hw:0,0", "S/PDIF, PCM"},
        {257, 0, "hw:0,0", "S/PDIF, DSD as DoP"},
        {2, 0, "hw:3,0", "native DSD through the bridge"},
        {2, 1, "hw:3,0", "native DSD through the bridge, whatever the interface"},
        {3, 0, "hw:3,0", "USB audio, PCM"},
        {259, 0, "hw:3,0", "USB audio, DSD as DoP"},
        {4, 0, "hw:3,0", "PCM above 192 kHz through the bridge"},
    };
    for (const Case& c : cases) {
        OutputRequest request;
        request.outputMode = c.mode;
        request.outputInterface = c.outputInterface;
        EXPECT_EQ(boardAlsaDevice(request), c.device) << c.mode << ": " << c.what;
    }
}
