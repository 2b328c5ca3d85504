// The m3u import end to end on arbitrary list contents, against a small
// library of real folders. Slow by nature (files, the database and the
// import's 100 ms pause each time: about 9 inputs a second); the line rules
// alone run fast in M3uLineFuzz.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz/FuzzTempDir.h"
#include "library/db/mediaprovider.h"
#include "library/m3u/M3uImport.h"
#include "platform/os/DeviceRoot.h"

namespace {

velto::mediaprovider& provider() {
    static velto::mediaprovider* p = [] {
        const std::string& r = fuzzdir::make("m3u");
        for (const char* f :
             {"/data/media/0/L/a.mp3", "/data/media/0/L/Sub/b.flac", "/mnt/media_rw/Music/c.mp3"}) {
            std::filesystem::create_directories(std::filesystem::path(r + f).parent_path());
            std::ofstream(r + f) << "x";
        }
        std::filesystem::create_directories(r + "/data/.album_img");
        platform::setDeviceRoot(r);
        auto* made = new velto::mediaprovider();
        velto::ScanHooks hooks;
        hooks.notify = [](int, int, velto::ScanAudience) {};
        made->setHooks(hooks);
        made->initialize();
        return made;
    }();
    return *p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    velto::mediaprovider& p = provider();
    std::string_view text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        std::string path = velto::m3uLinePath(line, "/data/media/0/L");
        if (!path.empty() && path.front() != '/') std::abort();  // every line names an absolute path or none
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    std::ofstream(platform::devicePath("/data/media/0/L/list.m3u"), std::ios::binary)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
    velto::M3uImportResult result;
    velto::importM3u(p, "/data/media/0/L/list.m3u", &result);
    return 0;
}
