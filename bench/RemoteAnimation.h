// A full-screen animation on a remote X display for the viewer benchmarks, and how to read it back.
//
// The source (RemoteAnimation) is an X client of the benchmark's own: a thread that draws numbered
// frames over the whole root window of a display (a VNC server's) at a fixed rate, each with its
// number in a counter band. What a frame looks like is a pure function of its number (RemoteFrames),
// so a viewer's window can be read back and told apart: which frame it shows, and whether it shows
// that frame exactly.
//
// - Flat blocks: 80 x 80 blocks, each of one of eight colours, changing with every frame.
// - Pixel noise: every pixel one of eight colours, a new pattern with every frame (a picture no
//   encoder can shrink much).
// - Full change: smooth colour ramps that move with every frame, so every pixel changes in every
//   frame and the picture has many colours, as a video or a scrolled photo has: what an encoder
//   pays for a whole changing screen, which eight flat colours hide.
// The eight colours have every channel at 0 or 255, so they survive any pixel format a viewer may
// choose (16 or 8 bits a pixel) unchanged. The ramps change by at most a few steps from one pixel to
// the next, so a lossy encoding (JPEG) or a 16-bit pixel format keeps them well within the tolerance
// a frame is told apart by (40 a channel).
//
// The counter band lies below a viewer's toolbar (remote rows 160 to 223): two rows of 16 cells of
// 32 x 32 pixels, white for a set bit; the first row holds the frame number's low 16 bits, the second
// their complement, so a band read half old and half new does not pass as a number.
//
// Threading: the source draws on its own thread with its own display connection; start and stop on
// one thread. RemoteFrames is stateless.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace viewerbench {

enum class AnimationKind { FlatBlocks, PixelNoise, FullChange };

// The frames' definition.
class RemoteFrames {
public:
    static constexpr int kBlock = 80;
    static constexpr int kCell = 32;
    static constexpr int kCounterBits = 16;
    static constexpr int kCounterX = 64;
    static constexpr int kCounterY = 160;
    // Rows at the top a viewer's toolbar may cover: never read.
    static constexpr int kToolbarRows = 96;

    RemoteFrames(AnimationKind kind, int width, int height) : kind_(kind), width_(width), height_(height) {}

    AnimationKind kind() const { return kind_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // The colour (0xRRGGBB) of remote pixel (x, y) in frame `frame`.
    uint32_t pixel(int64_t frame, int x, int y) const;
    // Fills one row of a frame (`width` pixels of 0x00RRGGBB).
    void fillRow(int64_t frame, int y, uint32_t* row) const;

    // A remote pixel as a viewer shows it (0xRRGGBB), or a negative value when it cannot be read.
    using PixelAt = std::function<int64_t(int x, int y)>;
    // The number (low 16 bits) the counter band shows, or -1 when it shows none (a cell neither black
    // nor white, or the two rows disagree).
    int64_t readCounter(const PixelAt& at) const;
    // The remote rows whose pixels readCounter reads.
    int counterRow(int row) const { return kCounterY + row * kCell + kCell / 2; }
    // Whether the picture is exactly frame `frame` at every place looked at (every block's centre for
    // flat blocks; a spread of single pixels for noise and the ramps; the rows a toolbar may cover are
    // left out).
    // `why` gets the first place that differs.
    bool showsFrame(const PixelAt& at, int64_t frame, std::string* why) const;

private:
    bool inCounter(int x, int y) const;

    AnimationKind kind_;
    int width_;
    int height_;
};

// The source: draws frames 0, 1, 2, ... on the display's root window.
class RemoteAnimation {
public:
    RemoteAnimation(std::string display, RemoteFrames frames, double framesPerSecond);
    ~RemoteAnimation();
    RemoteAnimation(const RemoteAnimation&) = delete;
    RemoteAnimation& operator=(const RemoteAnimation&) = delete;

    // Connects and starts drawing; false with the reason when the display cannot be drawn on.
    bool start(std::string* error);
    void stop();
    // Frames drawn (and completed by the X server) so far.
    int64_t framesDrawn() const { return drawn_.load(); }

private:
    struct Connection;
    void run();

    std::string display_;
    RemoteFrames frames_;
    double framesPerSecond_;
    std::unique_ptr<Connection> connection_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<int64_t> drawn_{0};
};

}  // namespace viewerbench
