#include "platform/rdpcontrol/NRdpFrameBuffer.h"

#include <algorithm>
#include <cstring>

namespace {

NRdpRect unite(const NRdpRect& a, const NRdpRect& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    int32_t left = std::min(a.x, b.x), top = std::min(a.y, b.y);
    int32_t right = std::max(a.x + a.width, b.x + b.width), bottom = std::max(a.y + a.height, b.y + b.height);
    return NRdpRect{left, top, right - left, bottom - top};
}

}  // namespace

bool NRdpFrameBuffer::resize(int32_t width, int32_t height) {
    if (width < 1 || height < 1 || width > 8192 || height > 8192) return false;
    std::lock_guard<std::mutex> hold(lock_);
    pixels_.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * kBytesPerPixel, 0);
    width_ = width;
    height_ = height;
    changed_ = NRdpRect{0, 0, width, height};
    ++updates_;
    return true;
}

bool NRdpFrameBuffer::copyFrom(const uint8_t* source, uint32_t stride, int32_t sourceWidth,
                               int32_t sourceHeight, const NRdpRect& rect) {
    if (!source) return false;
    std::lock_guard<std::mutex> hold(lock_);
    // Clip to both pictures.
    int32_t right = std::min({rect.x + rect.width, width_, sourceWidth});
    int32_t bottom = std::min({rect.y + rect.height, height_, sourceHeight});
    int32_t left = std::max(rect.x, 0), top = std::max(rect.y, 0);
    if (right <= left || bottom <= top) return false;
    if (stride < static_cast<uint32_t>(sourceWidth) * kBytesPerPixel) return false;
    const size_t rowBytes = static_cast<size_t>(right - left) * kBytesPerPixel;
    const size_t targetStride = static_cast<size_t>(width_) * kBytesPerPixel;
    const uint8_t* from =
        source + static_cast<size_t>(top) * stride + static_cast<size_t>(left) * kBytesPerPixel;
    uint8_t* to =
        pixels_.data() + static_cast<size_t>(top) * targetStride + static_cast<size_t>(left) * kBytesPerPixel;
    for (int32_t y = top; y < bottom; ++y, from += stride, to += targetStride)
        std::memcpy(to, from, rowBytes);
    bool wasClean = changed_.empty();
    changed_ = unite(changed_, NRdpRect{left, top, right - left, bottom - top});
    ++updates_;
    return wasClean;
}

NRdpRect NRdpFrameBuffer::takeChanges() {
    std::lock_guard<std::mutex> hold(lock_);
    NRdpRect changes = changed_;
    changed_ = NRdpRect{};
    return changes;
}

int32_t NRdpFrameBuffer::width() {
    std::lock_guard<std::mutex> hold(lock_);
    return width_;
}

int32_t NRdpFrameBuffer::height() {
    std::lock_guard<std::mutex> hold(lock_);
    return height_;
}

uint64_t NRdpFrameBuffer::updateCount() {
    std::lock_guard<std::mutex> hold(lock_);
    return updates_;
}

uint32_t NRdpFrameBuffer::pixel(int32_t x, int32_t y) {
    std::lock_guard<std::mutex> hold(lock_);
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    const uint8_t* p = pixels_.data() + (static_cast<size_t>(y) * width_ + x) * kBytesPerPixel;
    return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}
