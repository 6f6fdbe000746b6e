// The picture of the remote desktop that the RDP control shows: 32-bit pixels, bytes blue, green, red
// and an unused fourth (the layout of a little-endian 0xffRRGGBB word), rows top first.
//
// The connection's thread copies each finished update into it (`copyFrom`); the GUI thread takes the
// changed area (`takeChanges`) and draws from the pixels while it holds the lock. Its own mutex guards
// the pixels, the size and the changed area; nobody calls out while holding it. Shared by the control
// and its connection through std::shared_ptr.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

struct NRdpRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
    bool operator==(const NRdpRect& other) const {
        return x == other.x && y == other.y && width == other.width && height == other.height;
    }
};

class NRdpFrameBuffer {
public:
    static constexpr int kBytesPerPixel = 4;

    // Holds the lock while it lives; the pixels and size may be read through it.
    class Access {
    public:
        explicit Access(NRdpFrameBuffer& buffer) : buffer_(buffer), hold_(buffer.lock_) {}
        const uint8_t* pixels() const { return buffer_.pixels_.data(); }
        int32_t width() const { return buffer_.width_; }
        int32_t height() const { return buffer_.height_; }
        int32_t bytesPerRow() const { return buffer_.width_ * kBytesPerPixel; }

    private:
        NRdpFrameBuffer& buffer_;
        std::lock_guard<std::mutex> hold_;
    };

    // A new size: the pixels become black and the whole picture counts as changed. Sizes outside
    // 1 to 8192 are refused (false).
    bool resize(int32_t width, int32_t height);
    // Copies the rectangle from a picture of the same size laid out as this one (`stride` bytes a
    // row), clipped to the picture, and adds it to the changed area. Answers true when the changed area
    // was empty before: the reader has to be told once.
    bool copyFrom(const uint8_t* source, uint32_t stride, int32_t sourceWidth, int32_t sourceHeight,
                  const NRdpRect& rect);
    // The area changed since the last call (its bounding rectangle; empty when nothing changed), which
    // becomes empty.
    NRdpRect takeChanges();

    int32_t width();
    int32_t height();
    // Updates copied in so far (for tests and benchmarks).
    uint64_t updateCount();
    // The pixel as 0xRRGGBB (0 outside the picture).
    uint32_t pixel(int32_t x, int32_t y);

private:
    std::mutex lock_;
    std::vector<uint8_t> pixels_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    NRdpRect changed_;
    uint64_t updates_ = 0;
};
