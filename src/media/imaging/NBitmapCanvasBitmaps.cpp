// The canvas's drawing of whole bitmaps: plain and converting copies, interpolated scaling in fixed
// point, the stretchable centre drawing of button images, blending, and rectangles taken out.
#include <cstring>
#include <vector>

#include "media/imaging/NBitmapCanvas.h"
#include "media/imaging/NBitmapCanvasRows.h"

using namespace ncanvas;
using namespace npixel;

namespace {

// Locks a bitmap's pixels for the scope.
class PixelLock {
public:
    explicit PixelLock(NBitmap* bitmap) : bitmap_(bitmap) {
        if (bitmap_) bitmap_->lockPixels();
    }
    ~PixelLock() {
        if (bitmap_) bitmap_->unlockPixels();
    }
    PixelLock(const PixelLock&) = delete;
    PixelLock& operator=(const PixelLock&) = delete;

private:
    NBitmap* bitmap_;
};

constexpr uint32_t kOne16 = 0x10000;  // 1.0 in 16.16 fixed point

// c0 × (1 − f) + c1 × f per 8-bit channel, f in 16-bit fixed point.
inline uint32_t blendChannels(uint32_t a, uint32_t b, uint32_t f) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t c0 = (a >> shift) & 0xFFu, c1 = (b >> shift) & 0xFFu;
        out |= ((c0 * (kOne16 - f) + c1 * f) >> 16) << shift;
    }
    return out;
}

// A source bitmap's pixel as 8-bit channels (16-bit formats widened), and back.
inline uint32_t loadWide(const Surface& s, const uint8_t* row, int64_t x) {
    if (!s.is16Bit()) return load32(row + 4 * x);
    uint16_t v = load16(row + 2 * x);
    return s.format == NBitmapFormatRGB555 ? from555(v) : from565(v);
}
inline void storeNarrow(const Surface& s, uint8_t* row, int64_t x, uint32_t wide) {
    if (!s.is16Bit())
        store32(row + 4 * x, wide);
    else
        store16(row + 2 * x, s.format == NBitmapFormatRGB555 ? to555(wide) : to565(wide));
}

}  // namespace

void NBitmapCanvas::drawBitmap(NBitmap* bitmap, NIntPoint point) {
    if (!bitmap) return;
    NIntSize size = bitmap->size();
    drawBitmapFromRect(bitmap, NIntRect{{0, 0}, size}, NIntRect{point, size});
}

void NBitmapCanvas::drawBitmapFromRect(NBitmap* bitmap, NIntRect source, NIntRect destination) {
    if (!bitmap || !bitmap_) return;
    bool sameSize =
        source.size.width == destination.size.width && source.size.height == destination.size.height;
    if (!sameSize) {
        if (bitmap->pixelFormat() == bitmap_->pixelFormat()) scaleBitmap(bitmap, source, destination);
        return;
    }
    PixelLock lock(bitmap);
    Surface from = Surface::of(bitmap);
    if (!from.valid()) return;
    // Only the part of the source inside its bitmap is read; the destination moves with the cut.
    Clip c = clipArea(source.origin, source.size, from.width, from.height);
    if (c.empty()) return;
    NIntSize size{c.width(), c.y1 - c.y0};
    NIntPoint at{saturatedAdd(destination.origin.x, c.x0 - source.origin.x),
                 saturatedAdd(destination.origin.y, c.y0 - source.origin.y)};
    const uint8_t* data = from.pixel(c.x0, c.y0);
    bool bottomUp = bitmap->flipped();
    switch (from.format) {
        case NBitmapFormatRGBA32:
            copyPixels32(data, size, from.bytesPerRow, at, bottomUp);
            break;
        case NBitmapFormatBGRA32:
            copyPixels32BGRA(data, size, from.bytesPerRow, at, bottomUp);
            break;
        case NBitmapFormatRGB555:
            copyPixels555(data, size, from.bytesPerRow, at, bottomUp);
            break;
        case NBitmapFormatRGB565:
            copyPixels565(data, size, from.bytesPerRow, at, bottomUp);
            break;
        default:
            break;  // a bitmap without a format has nothing to convert from
    }
}

// Interpolated scaling of equal formats: 16.16 fixed-point columns, 8.8 fixed-point rows; the first
// and last destination columns and rows land on the first and last source ones. Only destination
// pixels inside the bitmap are computed; the geometry is that of the whole destination rectangle.
void NBitmapCanvas::scaleBitmap(NBitmap* bitmap, NIntRect source, NIntRect destination) {
    PixelLock lock(bitmap);
    Surface from = Surface::of(bitmap), to = Surface::of(bitmap_.get());
    if (!from.valid() || !to.valid() || from.bytesPerPixel != to.bytesPerPixel) return;
    int64_t sw = source.size.width, sh = source.size.height, dw = destination.size.width,
            dh = destination.size.height;
    if (sw <= 0 || sh <= 0 || source.origin.x < 0 || source.origin.y < 0 ||
        sw > from.width - source.origin.x || sh > from.height - source.origin.y)
        return;
    if (!sourceShapeValid(destination.origin, destination.size, 0, 0)) return;
    Clip c = clipToSurface(to, destination);
    if (c.empty()) return;
    int64_t step = dw < 2 ? 0 : ((sw << 16) - kOne16) / (dw - 1);
    int64_t lastColumn = source.origin.x + (((dw - 1) * step) >> 16);
    for (int64_t y = c.y0; y < c.y1; ++y) {
        int64_t v = dh < 2 ? 0 : (y - destination.origin.y) * (sh * 256 - 256) / (dh - 1);
        int64_t t = (v + source.origin.y * 256) >> 8;
        if (t >= from.height) continue;
        uint32_t weight = uint32_t(v & 0xFF) << 8;
        const uint8_t* top = from.row(t);
        const uint8_t* bottom = t + 1 < from.height ? from.row(t + 1) : nullptr;
        uint8_t* out = to.row(y);
        for (int64_t x = c.x0; x < c.x1; ++x) {
            int64_t i = x - destination.origin.x;
            uint32_t h;
            if (i == dw - 1) {
                h = loadWide(from, top, lastColumn);
                if (bottom) h = blendChannels(h, loadWide(from, bottom, lastColumn), weight);
            } else {
                int64_t xi = i * step;
                int64_t column = source.origin.x + (xi >> 16);
                uint32_t f = uint32_t(xi & 0xFFFF);
                h = blendChannels(loadWide(from, top, column), loadWide(from, top, column + 1), f);
                if (bottom) {
                    uint32_t hb =
                        blendChannels(loadWide(from, bottom, column), loadWide(from, bottom, column + 1), f);
                    h = blendChannels(h, hb, weight);
                }
            }
            storeNarrow(to, out, x, h);
        }
    }
}

namespace {

// The source index of each target index along one axis: `cap` first ones 1:1, then the `centre`
// ones repeated, the rest 1:1 up to the source's last.
std::vector<int64_t> stretchMap(int64_t sourceLength, int64_t targetLength, double centreStart,
                                double centreLength) {
    auto clampUnit = [](double d) { return d >= 0 && d <= 1 ? d : (d > 1 ? 1.0 : 0.0); };
    int64_t cap = int64_t(double(sourceLength) * clampUnit(centreStart));
    if (cap > sourceLength - 1) cap = sourceLength - 1;
    int64_t centre = std::max<int64_t>(1, int64_t(double(sourceLength) * clampUnit(centreLength)));
    if (centre > sourceLength - cap) centre = sourceLength - cap;
    int64_t tail = sourceLength - cap - centre;
    std::vector<int64_t> map(static_cast<size_t>(targetLength));
    for (int64_t t = 0; t < targetLength; ++t) {
        if (t < cap)
            map[size_t(t)] = t;
        else if (t >= targetLength - tail)
            map[size_t(t)] = sourceLength - (targetLength - t);
        else
            map[size_t(t)] = cap + (t - cap) % centre;
    }
    return map;
}

}  // namespace

void NBitmapCanvas::drawBitmapStretched(NBitmap* bitmap, NRect centre) {
    if (!bitmap || !bitmap_ || bitmap->pixelFormat() != bitmap_->pixelFormat()) return;
    PixelLock lock(bitmap);
    Surface from = Surface::of(bitmap), to = Surface::of(bitmap_.get());
    if (!from.valid() || !to.valid() || from.bytesPerPixel != to.bytesPerPixel) return;
    std::vector<int64_t> columns = stretchMap(from.width, to.width, centre.origin.x, centre.size.width);
    std::vector<int64_t> rows = stretchMap(from.height, to.height, centre.origin.y, centre.size.height);
    size_t bpp = size_t(to.bytesPerPixel);
    for (int64_t y = 0; y < to.height; ++y) {
        const uint8_t* in = from.row(rows[size_t(y)]);
        uint8_t* out = to.row(y);
        for (int64_t x = 0; x < to.width; ++x)
            std::memcpy(out + x * to.bytesPerPixel, in + columns[size_t(x)] * bpp, bpp);
    }
}

void NBitmapCanvas::drawBitmapBlended(NBitmap* bitmap, NIntPoint point, bool premultiplied) {
    if (!bitmap) return;
    PixelLock lock(bitmap);
    Surface from = Surface::of(bitmap), to = Surface::of(bitmap_.get());
    if (!from.valid() || !to.valid() || !sourceShapeValid(point, NIntSize{from.width, from.height}, 0, 0))
        return;
    Clip c = clipArea(point, NIntSize{from.width, from.height}, to.width, to.height);
    int64_t bytes = std::min(from.bytesPerPixel, to.bytesPerPixel);
    for (int64_t y = c.y0; y < c.y1; ++y) {
        for (int64_t x = c.x0; x < c.x1; ++x) {
            const uint8_t* s = from.pixel(x - point.x, y - point.y);
            uint8_t* d = to.pixel(x, y);
            // With w = alpha ÷ 255: s + d × (1 − w), or s × w + d × (1 − w), in exact integers.
            uint32_t a = from.is16Bit() ? 255 : s[3];
            for (int64_t b = 0; b < bytes; ++b) {
                uint32_t value = premultiplied ? (s[b] * 255u + d[b] * (255u - a)) / 255u
                                               : (s[b] * a + d[b] * (255u - a)) / 255u;
                d[b] = uint8_t(value < 255u ? value : 255u);
            }
        }
    }
}

void NBitmapCanvas::setAlphaFromMask(const void* bits, int64_t bytesPerRow, NIntSize size) {
    Surface s = Surface::of(bitmap_.get());
    NIntPoint origin{0, 0};
    if (!s.valid() || s.is16Bit() || !bits || !sourceShapeValid(origin, size, bytesPerRow, 1)) return;
    forEachVisibleRow(s, static_cast<const uint8_t*>(bits), size, bytesPerRow, origin, false,
                      [](uint8_t* target, const uint8_t* source, int64_t count, int64_t) {
                          for (int64_t x = 0; x < count; ++x)
                              target[4 * x + 3] = ((source[x >> 3] >> (7 - (x & 7))) & 1) ? 0xFF : 0;
                      });
}

NRef<NBitmap> NBitmapCanvas::bitmapFromRect(NIntRect rect) {
    if (!bitmap_) return nullptr;
    NRef<NBitmapGeneric> result = NBitmapGeneric::bitmapWithFormat(bitmap_->pixelFormat());
    result->setSize(rect.size);
    Surface out = Surface::of(result.get());
    if (!out.valid()) return result;
    std::memset(out.base, 0, size_t(out.bytesPerRow * out.height));
    Surface in = Surface::of(bitmap_.get());
    Clip c = clipToSurface(in, rect);
    for (int64_t y = c.y0; y < c.y1; ++y)
        std::memcpy(out.pixel(c.x0 - rect.origin.x, y - rect.origin.y), in.pixel(c.x0, y),
                    size_t(c.width() * in.bytesPerPixel));
    return result;
}
