// The tag reader's entry point on arbitrary file contents: the file becomes
// one audio file (and, by its first byte, one with a CUE sheet beside it, so
// the full probe runs too) in a private device root.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/FuzzTempDir.h"
#include "library/db/Md5.h"
#include "library/db/mediaprovider.h"
#include "library/scan/AudioFileArray.h"
#include "library/tags/AnalyzeAudio.h"
#include "library/tags/TagReader.h"
#include "platform/os/DeviceRoot.h"

namespace {

// The static lambda runs once per process, on the first call, so the folders are created and the
// device root is set a single time however many inputs follow.
const std::string& rootFolder() {
    static std::string root = [] {
        const std::string& r = fuzzdir::make("tags");
        std::filesystem::create_directories(r + "/data/.album_img");
        std::filesystem::create_directories(r + "/data/media/0/Album");
        platform::setDeviceRoot(r);
        return r;
    }();
    return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& root = rootFolder();
    // Built on the first input, after rootFolder() has set the device root, and shared by all
    // later inputs.
    static velto::mediaprovider provider("/data/fuzz.db");
    const char* names[] = {"a.mp3", "a.flac", "a.m4a", "a.dsf", "a.wav", "a.ape"};
    // The first byte picks the extension but also stays part of the contents: a file starting with
    // "RIFF" has 'R' = 82, and 82 % 6 = 4 gives a.wav. An empty input becomes a.mp3.
    std::string name = names[size ? data[0] % 6 : 0];
    std::string device = "/data/media/0/Album/" + name;
    std::string cue = "/data/media/0/Album/a.cue";
    {
        // The stream is a temporary, closed at the end of the statement, so the bytes are on file
        // before the readers below open it.
        std::ofstream(root + device, std::ios::binary)
            .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // The lowest bit of the second byte decides. The folder outlives the input, so without a sheet
    // the one left by an earlier input has to be removed.
    bool withCue = size > 1 && (data[1] & 1);
    if (withCue)
        std::ofstream(root + cue) << "TRACK 01 AUDIO\r\nTITLE \"x\"\r\nINDEX 01 00:00:00\r\n";
    else
        std::filesystem::remove(root + cue);

    velto::CursorRow row;
    velto::analyzeAudioID3(provider, velto::AudioFileEntry{device, "", velto::md5OfPath(device.c_str())},
                           row);
    velto::TagReader reader;
    if (reader.open(device.c_str(), !withCue)) {
        char out[velto::TagReader::kTagBytes];
        for (int k = 0; k < velto::kTagKeyCount; ++k) reader.GetTags(k, out);
        reader.getPicture();
    }
    std::error_code ec;
    // Emptied and made again so that pictures from one input cannot affect the next.
    std::filesystem::remove_all(root + "/data/.album_img", ec);
    std::filesystem::create_directories(root + "/data/.album_img", ec);
    return 0;
}
