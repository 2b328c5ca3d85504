#pragma once
// Builds small synthetic SACD disc images: the master TOC at sector 510,
// its eight text sectors and the manufacturer sector, and one or two area
// TOCs with track text, genre list, access list and both track lists. Tests
// and fuzz seeds use it; knobs let a test damage any field.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace velto::testing {

struct SacdTrackSpec {
    std::string title;  // raw disc bytes; empty: the track has no text block
    uint8_t genreTable = 1;
    uint8_t genre = 0;
    uint8_t minutes = 0, seconds = 0, frames = 0;
};

struct SacdAreaSpec {
    bool twoChannel = true;
    std::vector<SacdTrackSpec> tracks;
    bool withText = true, withGenres = true, withAccessList = true, withTrackLists = true;
    int sizeInMaster = -1;     // area size the master TOC declares; -1: the real size
    int ownSize = -1;          // size field of the area TOC itself; -1: the real size
    const char* id = nullptr;  // identifier override ("TWOCHTOC"/"MULCHTOC" by default)
};

struct SacdDiscSpec {
    std::string albumTitle = "Album";
    std::string albumArtist = "Artist";
    uint8_t characterSet = 2;  // ISO 8859-1
    std::vector<SacdAreaSpec> areas;
    bool rawSectors = false;    // 2064-byte sectors with a 12-byte header each
    int brokenTextSector = -1;  // 0..7: that master text sector loses its identifier
    uint8_t majorVersion = 1, minorVersion = 20;
};

class SacdImageBuilder {
  public:
    static constexpr size_t kSector = 2048;
    static constexpr uint32_t kMasterSector = 510;
    static constexpr uint32_t kFirstAreaSector = 520;

    static std::string build(const SacdDiscSpec& disc) {
        std::vector<std::vector<uint8_t>> areas;
        for (const auto& a : disc.areas) areas.push_back(areaToc(a));
        uint32_t areaStart[2] = {0, 0};
        uint32_t next = kFirstAreaSector;
        for (size_t i = 0; i < areas.size() && i < 2; ++i) {
            areaStart[i] = next;
            next += static_cast<uint32_t>(areas[i].size() / kSector) + 1;
        }
        std::vector<uint8_t> image(static_cast<size_t>(next) * kSector, 0);
        std::vector<uint8_t> master = masterToc(disc, areaStart, areas);
        std::memcpy(image.data() + kMasterSector * kSector, master.data(), master.size());
        for (size_t i = 0; i < areas.size() && i < 2; ++i) {
            std::memcpy(image.data() + areaStart[i] * kSector, areas[i].data(), areas[i].size());
        }
        if (!disc.rawSectors) return std::string(image.begin(), image.end());
        // Raw sectors: every 2048 bytes of user data behind a 12-byte header
        // and followed by 4 bytes, 2064 in all.
        std::string raw;
        for (size_t s = 0; s < image.size() / kSector; ++s) {
            raw.append(12, '\0');
            raw.append(reinterpret_cast<const char*>(image.data() + s * kSector), kSector);
            raw.append(4, '\0');
        }
        return raw;
    }

    // The part of an image from the master TOC on (what the fuzz target
    // takes as input; the sectors before it are never read).
    static std::string tailFromMasterToc(const std::string& image) {
        return image.substr(kMasterSector * kSector);
    }

    static void put16(uint8_t* p, uint32_t v) {
        p[0] = static_cast<uint8_t>(v >> 8);
        p[1] = static_cast<uint8_t>(v);
    }
    static void put32(uint8_t* p, uint32_t v) {
        p[0] = static_cast<uint8_t>(v >> 24);
        p[1] = static_cast<uint8_t>(v >> 16);
        p[2] = static_cast<uint8_t>(v >> 8);
        p[3] = static_cast<uint8_t>(v);
    }

  private:
    static std::vector<uint8_t> masterToc(const SacdDiscSpec& disc, const uint32_t areaStart[2],
                                          const std::vector<std::vector<uint8_t>>& areas) {
        std::vector<uint8_t> m(10 * kSector, 0);
        std::memcpy(m.data(), "SACDMTOC", 8);
        m[8] = disc.majorVersion;
        m[9] = disc.minorVersion;
        put16(&m[16], 1);
        put16(&m[18], 1);
        for (size_t i = 0; i < areas.size() && i < 2; ++i) {
            const auto& spec = disc.areas[i];
            uint32_t size = spec.sizeInMaster >= 0 ? static_cast<uint32_t>(spec.sizeInMaster)
                                                   : static_cast<uint32_t>(areas[i].size() / kSector);
            put32(&m[64 + 8 * i], areaStart[i]);
            put32(&m[68 + 8 * i], areaStart[i] + size + 2);
            put16(&m[84 + 2 * i], size);
        }
        put16(&m[120], 2003);
        m[128] = 1;  // one text channel
        m[136] = 'e';
        m[137] = 'n';
        m[138] = disc.characterSet;
        for (int s = 1; s <= 8; ++s) {
            if (s - 1 != disc.brokenTextSector) std::memcpy(&m[s * kSector], "SACDText", 8);
        }
        uint8_t* text = &m[kSector];
        size_t pos = 64;
        auto putText = [&](int field, const std::string& value) {
            if (value.empty()) return;
            put16(text + field, static_cast<uint32_t>(pos));
            std::memcpy(text + pos, value.data(), value.size());
            pos += value.size() + 1;
        };
        putText(16, disc.albumTitle);
        putText(18, disc.albumArtist);
        std::memcpy(&m[9 * kSector], "SACD_Man", 8);
        return m;
    }

    static std::vector<uint8_t> areaToc(const SacdAreaSpec& a) {
        std::vector<std::vector<uint8_t>> sectors;
        std::vector<uint8_t> head(kSector, 0);
        std::memcpy(head.data(), a.id ? a.id : (a.twoChannel ? "TWOCHTOC" : "MULCHTOC"), 8);
        head[8] = 1;
        head[9] = 20;
        head[32] = a.twoChannel ? 2 : 6;
        head[33] = a.twoChannel ? 0 : 3;
        head[69] = static_cast<uint8_t>(a.tracks.size());
        sectors.push_back(head);
        const size_t n = a.tracks.size();
        if (a.withText) {
            std::vector<uint8_t> t(kSector, 0);
            std::memcpy(t.data(), "SACDTTxt", 8);
            size_t pos = 8 + 2 * 256;
            for (size_t i = 0; i < n; ++i) {
                const std::string& title = a.tracks[i].title;
                if (title.empty() || pos + title.size() + 8 > kSector) continue;
                put16(&t[8 + 2 * i], static_cast<uint32_t>(pos));
                t[pos] = 1;  // one item
                size_t p = pos + 4;
                t[p] = 1;  // title
                std::memcpy(&t[p + 2], title.data(), title.size());
                pos = (p + 2 + title.size() + 1 + 3) & ~size_t(3);
            }
            sectors.push_back(t);
        }
        if (a.withGenres) {
            std::vector<uint8_t> g(2 * kSector, 0);
            std::memcpy(g.data(), "SACD_IGL", 8);
            for (size_t i = 0; i < n; ++i) {
                g[3072 + 4 * i] = a.tracks[i].genreTable;
                g[3072 + 4 * i + 3] = a.tracks[i].genre;
            }
            sectors.emplace_back(g.begin(), g.begin() + kSector);
            sectors.emplace_back(g.begin() + kSector, g.end());
        }
        if (a.withAccessList) {
            for (int s = 0; s < 32; ++s) {
                std::vector<uint8_t> acc(kSector, 0);
                if (s == 0) std::memcpy(acc.data(), "SACD_ACC", 8);
                sectors.push_back(acc);
            }
        }
        if (a.withTrackLists) {
            std::vector<uint8_t> l1(kSector, 0), l2(kSector, 0);
            std::memcpy(l1.data(), "SACDTRL1", 8);
            std::memcpy(l2.data(), "SACDTRL2", 8);
            uint32_t start = 3000;
            for (size_t i = 0; i < n; ++i) {
                const auto& t = a.tracks[i];
                uint32_t length = (t.minutes * 60u + t.seconds) * 75u * 14u + 1;
                put32(&l1[8 + 4 * i], start);
                put32(&l1[1028 + 4 * i], length);
                start += length;
                l2[1028 + 4 * i] = t.minutes;
                l2[1028 + 4 * i + 1] = t.seconds;
                l2[1028 + 4 * i + 2] = t.frames;
            }
            sectors.push_back(l1);
            sectors.push_back(l2);
        }
        uint32_t size = static_cast<uint32_t>(sectors.size());
        put16(&sectors[0][10], a.ownSize >= 0 ? static_cast<uint32_t>(a.ownSize) : size);
        std::vector<uint8_t> out;
        for (auto& s : sectors) out.insert(out.end(), s.begin(), s.end());
        return out;
    }
};

}  // namespace velto::testing
