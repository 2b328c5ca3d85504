// Separable resampling: a box filter with fractional edge weights when a
// side shrinks (every source pixel counts, in proportion to its overlap),
// a tent filter when it grows. Channels are weighted by alpha so a
// transparent pixel's colour bytes never bleed into its neighbours.
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/imaging/ImageCodec.h"

namespace platform {

namespace {

struct Taps {
    std::vector<int> first;     // first source index per output index
    std::vector<int> count;     // number of taps per output index
    std::vector<float> weight;  // count[i] weights per output, concatenated
    std::vector<int> start;     // offset of output i's weights
};

Taps makeTaps(int srcSize, int dstSize) {
    Taps t;
    t.first.resize(dstSize);
    t.count.resize(dstSize);
    t.start.resize(dstSize);
    double ratio = double(srcSize) / dstSize;
    for (int o = 0; o < dstSize; ++o) {
        t.start[o] = int(t.weight.size());
        if (ratio >= 1.0) {
            double a = o * ratio, b = (o + 1) * ratio;
            int i0 = int(std::floor(a)), i1 = std::min(srcSize, int(std::ceil(b)));
            t.first[o] = i0;
            for (int i = i0; i < i1; ++i) {
                double lo = std::max(a, double(i)), hi = std::min(b, double(i + 1));
                t.weight.push_back(float((hi - lo) / ratio));
            }
            t.count[o] = i1 - i0;
        } else {
            double centre = (o + 0.5) * ratio - 0.5;
            int i0 = int(std::floor(centre));
            double f = centre - i0;
            int a = std::clamp(i0, 0, srcSize - 1), b = std::clamp(i0 + 1, 0, srcSize - 1);
            t.first[o] = a;
            if (b == a) {
                t.weight.push_back(1.0f);
                t.count[o] = 1;
            } else {
                t.weight.push_back(float(1.0 - f));
                t.weight.push_back(float(f));
                t.count[o] = 2;
            }
        }
    }
    return t;
}

inline uint32_t packPremultiplied(const float* v) {
    float a = v[3];
    if (a <= 0.5f) return 0;
    auto channel = [a](float c) {
        int x = int(c * 255.0f / a + 0.5f);
        return uint32_t(std::clamp(x, 0, 255));
    };
    uint32_t alpha = uint32_t(std::clamp(int(a + 0.5f), 0, 255));
    return alpha << 24 | channel(v[2]) << 16 | channel(v[1]) << 8 | channel(v[0]);
}

}  // namespace

void scalePixels(const uint32_t* src, int sw, int sh, int srcStride, uint32_t* dst, int dstStride, int dx,
                 int dy, int dw, int dh) {
    if (!src || !dst || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    if (sw == dw && sh == dh) {
        for (int y = 0; y < sh; ++y)
            std::copy_n(src + size_t(y) * srcStride, sw, dst + size_t(dy + y) * dstStride + dx);
        return;
    }
    Taps hx = makeTaps(sw, dw), vy = makeTaps(sh, dh);
    // Horizontal pass into premultiplied floats: B, G, R, A per pixel.
    std::vector<float> mid(size_t(dw) * sh * 4);
    for (int y = 0; y < sh; ++y) {
        const uint32_t* row = src + size_t(y) * srcStride;
        float* out = mid.data() + size_t(y) * dw * 4;
        for (int o = 0; o < dw; ++o) {
            float b = 0, g = 0, r = 0, a = 0;
            const float* w = hx.weight.data() + hx.start[o];
            for (int k = 0; k < hx.count[o]; ++k) {
                uint32_t p = row[hx.first[o] + k];
                float pa = float(p >> 24) * w[k] * (1.0f / 255.0f);
                b += float(p & 0xff) * pa;
                g += float((p >> 8) & 0xff) * pa;
                r += float((p >> 16) & 0xff) * pa;
                a += pa * 255.0f;
            }
            out[o * 4 + 0] = b;
            out[o * 4 + 1] = g;
            out[o * 4 + 2] = r;
            out[o * 4 + 3] = a;
        }
    }
    std::vector<float> acc(size_t(dw) * 4);
    for (int o = 0; o < dh; ++o) {
        std::fill(acc.begin(), acc.end(), 0.0f);
        const float* w = vy.weight.data() + vy.start[o];
        for (int k = 0; k < vy.count[o]; ++k) {
            const float* row = mid.data() + size_t(vy.first[o] + k) * dw * 4;
            float wk = w[k];
            for (int i = 0; i < dw * 4; ++i) acc[i] += row[i] * wk;
        }
        uint32_t* out = dst + size_t(dy + o) * dstStride + dx;
        for (int x = 0; x < dw; ++x) out[x] = packPremultiplied(&acc[size_t(x) * 4]);
    }
}

}  // namespace platform
