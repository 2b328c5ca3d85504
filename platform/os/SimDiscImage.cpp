/*
 * Copies the whole tree of an ISO 9660 image into a host folder by means of libcdio.
 * copyOutDiscImage() opens the image, takes its file size as the limit and hands the root to
 * copyFolder(), which calls itself for each subfolder. One Budget is passed by reference all the
 * way down, so its entry count covers the whole image. An error ends the copy with a reason in
 * *error, and what was written by then stays in the folder.
 */
#include "platform/os/SimDiscImage.h"

#include <cdio/iso9660.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace platform::simshell {
namespace {

struct ImageCloser {
    void operator()(iso9660_t* p) const { iso9660_close(p); }
};
struct ListFreer {
    void operator()(CdioISO9660FileList_t* p) const { iso9660_filelist_free(p); }
};

// The name the kernel shows: extension names as they are; plain ISO 9660
// names lowered and without their ";1" version.
std::string shownName(const iso9660_stat_t* st, uint8_t joliet) {
    std::string name = st->filename;
    if (st->rr.b3_rock == yep || name.find(';') == std::string::npos) return name;
    // One extra byte leaves room for the terminating NUL. Without Joliet, "README.TXT;1" comes out
    // as "readme.txt".
    std::vector<char> out(name.size() + 1);
    iso9660_name_translate_ext(name.c_str(), out.data(), joliet);
    return out.data();
}

// What a hostile image may ask for: no file longer than the image, and a
// bounded tree (folders can point back at their parents).
struct Budget {
    uint64_t imageBytes = 0;
    int entriesLeft = 20000;
};

bool fitsImage(iso9660_t* image, const std::string& path, const Budget& budget) {
    iso9660_stat_t* st = iso9660_ifs_stat(image, path.c_str());
    if (!st) return false;
    // The extra block allows for an image that ends in a partial one: with 5000 bytes the limit is
    // 7048, so 3 blocks (6144) pass and 4 (8192) do not.
    const bool fits = uint64_t(st->size) <= budget.imageBytes &&
                      uint64_t(st->secsize) * ISO_BLOCKSIZE <= budget.imageBytes + ISO_BLOCKSIZE;
    iso9660_stat_free(st);
    return fits;
}

bool copyFolder(iso9660_t* image, const std::string& path, const fs::path& to, int depth, Budget& budget,
                std::string* error) {
    // The root is depth 0, so folders up to 16 levels below it are copied.
    if (depth > 16) {
        *error = "folders nested too deep";
        return false;
    }
    // The library reads a folder whole: a hostile length must be refused first.
    if (!fitsImage(image, path, budget)) {
        *error = "the folder " + path + " is longer than the image";
        return false;
    }
    std::unique_ptr<CdioISO9660FileList_t, ListFreer> list(iso9660_ifs_readdir(image, path.c_str()));
    if (!list) {
        *error = "cannot read the folder " + path;
        return false;
    }
    const uint8_t joliet = iso9660_ifs_get_joliet_level(image);
    for (CdioListNode_t* node = _cdio_list_begin(list.get()); node; node = _cdio_list_node_next(node)) {
        const auto* st = static_cast<const iso9660_stat_t*>(_cdio_list_node_data(node));
        // Counted before names are filtered, so "." and ".." use up the budget too.
        if (--budget.entriesLeft < 0) {
            *error = "too many entries";
            return false;
        }
        std::string name = shownName(st, joliet);
        // Joined to the target, such names would mean the folder itself, its parent or a place
        // elsewhere.
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) continue;
        const fs::path target = to / name;
        std::error_code ec;
        if (st->type == iso9660_stat_s::_STAT_DIR) {
            fs::create_directory(target, ec);
            // The path inside the image grows by the name stored there, the host path by the shown
            // name.
            if (ec || !copyFolder(image, path + st->filename + "/", target, depth + 1, budget, error)) {
                // The text was cleared before the copy began, so if it is still empty the folder
                // could not be created.
                if (error->empty()) *error = "cannot make " + target.string();
                return false;
            }
            continue;
        }
        // Rounds up to whole blocks: 2049 bytes need 2. The size is checked before the buffer is
        // allocated.
        const uint64_t blocks = (uint64_t(st->size) + ISO_BLOCKSIZE - 1) / ISO_BLOCKSIZE;
        if (uint64_t(st->size) > budget.imageBytes) {
            *error = path + name + " is longer than the image";
            return false;
        }
        std::vector<char> data(size_t(blocks ? blocks : 1) * ISO_BLOCKSIZE);
        if (st->size > 0 && iso9660_iso_seek_read(image, data.data(), st->lsn,
                                                  long(data.size() / ISO_BLOCKSIZE)) < long(st->size)) {
            *error = "cannot read " + path + name;
            return false;
        }
        FILE* out = std::fopen(target.c_str(), "wb");
        if (!out || std::fwrite(data.data(), 1, st->size, out) != st->size) {
            if (out) std::fclose(out);
            *error = "cannot write " + target.string();
            return false;
        }
        std::fclose(out);
    }
    return true;
}

}  // namespace

bool copyOutDiscImage(const std::string& hostImage, const std::string& hostFolder, std::string* error) {
    std::unique_ptr<iso9660_t, ImageCloser> image(iso9660_open_ext(hostImage.c_str(), ISO_EXTENSION_ALL));
    if (!image) {
        *error = "not a disc image";
        return false;
    }
    error->clear();
    std::error_code ec;
    Budget budget;
    budget.imageBytes = fs::file_size(hostImage, ec);
    if (ec) {
        *error = ec.message();
        return false;
    }
    return copyFolder(image.get(), "/", hostFolder, 0, budget, error);
}

}  // namespace platform::simshell
