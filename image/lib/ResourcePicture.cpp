#include "image/lib/ResourcePicture.h"

namespace velto::image {

bool readResourcePicture(const ResourceFile& file, int id, Pixels& out) {
    int w = 0, h = 0;
    if (!file.pictureSize(id, &w, &h)) return false;
    out.width = w;
    out.height = h;
    // The reader measures the capacity against the whole entry (3 header words too).
    out.argb.assign(static_cast<size_t>(w) * h + 3, 0);
    uint32_t header[3];
    bool ok = file.readPicture(id, header, out.argb.data(), static_cast<int>(out.argb.size() * 4)) > 0;
    out.argb.resize(static_cast<size_t>(w) * h);
    return ok;
}

}  // namespace velto::image
