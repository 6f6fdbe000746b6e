#include "RemoteAnimation.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace viewerbench {

namespace {

// Every channel all on or all off.
constexpr uint32_t kAnimationColours[8] = {0x000000, 0xff0000, 0x00ff00, 0x0000ff,
                                           0xffff00, 0xff00ff, 0x00ffff, 0xffffff};
constexpr int kAnimationTolerance = 40;
constexpr uint32_t kCounterOn = 0xffffff;
constexpr uint32_t kCounterOff = 0x000000;

uint32_t animationHash(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t h = a * 0x9E3779B1u ^ b * 0x85EBCA77u ^ c * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

bool animationClose(int64_t seen, uint32_t wanted) {
    if (seen < 0) return false;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int a = int((uint64_t(seen) >> shift) & 0xff), b = int((wanted >> shift) & 0xff);
        if (a - b > kAnimationTolerance || b - a > kAnimationTolerance) return false;
    }
    return true;
}

// A triangle wave of period 512 over 0 to 255: ramps up and down with no jump.
uint32_t rampValue(int64_t v) {
    const uint32_t phase = uint32_t(v) & 511u;
    return phase < 256 ? phase : 511u - phase;
}

// The moving ramps: each channel its own direction and speed, so no pixel keeps its colour from one
// frame to the next (a channel standing at a turn of its wave is passed by the others).
uint32_t rampPixel(int64_t frame, int x, int y) {
    const uint32_t r = rampValue(x + 7 * frame), g = rampValue(y + 5 * frame),
                   b = rampValue((x + y) / 2 + 11 * frame);
    return r << 16 | g << 8 | b;
}

std::string animationHex(int64_t colour) {
    char text[24];
    snprintf(text, sizeof text, "#%06llx", static_cast<unsigned long long>(colour & 0xffffff));
    return colour < 0 ? std::string("(unreadable)") : std::string(text);
}

}  // namespace

bool RemoteFrames::inCounter(int x, int y) const {
    return x >= kCounterX && x < kCounterX + kCounterBits * kCell && y >= kCounterY &&
           y < kCounterY + 2 * kCell;
}

uint32_t RemoteFrames::pixel(int64_t frame, int x, int y) const {
    if (inCounter(x, y)) {
        const int bit = kCounterBits - 1 - (x - kCounterX) / kCell;
        bool on = ((uint64_t(frame) >> bit) & 1) != 0;
        if (y >= kCounterY + kCell) on = !on;
        return on ? kCounterOn : kCounterOff;
    }
    if (kind_ == AnimationKind::FlatBlocks)
        return kAnimationColours[animationHash(uint32_t(frame), uint32_t(x / kBlock), uint32_t(y / kBlock)) &
                                 7];
    if (kind_ == AnimationKind::FullChange) return rampPixel(frame, x, y);
    return kAnimationColours[animationHash(uint32_t(frame), uint32_t(x), uint32_t(y)) >> 29];
}

void RemoteFrames::fillRow(int64_t frame, int y, uint32_t* row) const {
    if (kind_ == AnimationKind::FlatBlocks) {
        for (int x = 0; x < width_; x += kBlock) {
            const uint32_t colour =
                kAnimationColours[animationHash(uint32_t(frame), uint32_t(x / kBlock), uint32_t(y / kBlock)) &
                                  7];
            const int end = x + kBlock < width_ ? x + kBlock : width_;
            for (int i = x; i < end; ++i) row[i] = colour;
        }
    } else if (kind_ == AnimationKind::FullChange) {
        for (int x = 0; x < width_; ++x) row[x] = rampPixel(frame, x, y);
    } else {
        for (int x = 0; x < width_; ++x)
            row[x] = kAnimationColours[animationHash(uint32_t(frame), uint32_t(x), uint32_t(y)) >> 29];
    }
    if (y >= kCounterY && y < kCounterY + 2 * kCell)
        for (int x = kCounterX; x < kCounterX + kCounterBits * kCell && x < width_; ++x)
            row[x] = pixel(frame, x, y);
}

int64_t RemoteFrames::readCounter(const PixelAt& at) const {
    int64_t value = 0;
    for (int bit = 0; bit < kCounterBits; ++bit) {
        const int x = kCounterX + bit * kCell + kCell / 2;
        bool on[2];
        for (int row = 0; row < 2; ++row) {
            const int64_t seen = at(x, counterRow(row));
            if (animationClose(seen, kCounterOn))
                on[row] = true;
            else if (animationClose(seen, kCounterOff))
                on[row] = false;
            else
                return -1;
        }
        if (on[0] == on[1]) return -1;
        value = value << 1 | (on[0] ? 1 : 0);
    }
    return value;
}

bool RemoteFrames::showsFrame(const PixelAt& at, int64_t frame, std::string* why) const {
    auto check = [&](int x, int y) {
        if (y < kToolbarRows || inCounter(x, y)) return true;
        // A lossy encoding blurs the band's black and white a few pixels into the ramps around it.
        constexpr int kBlur = 8;
        if (kind_ == AnimationKind::FullChange && x >= kCounterX - kBlur &&
            x < kCounterX + kCounterBits * kCell + kBlur && y >= kCounterY - kBlur &&
            y < kCounterY + 2 * kCell + kBlur)
            return true;
        const int64_t seen = at(x, y);
        const uint32_t wanted = pixel(frame, x, y);
        if (animationClose(seen, wanted)) return true;
        if (why)
            *why = "frame " + std::to_string(frame) + ": (" + std::to_string(x) + ", " + std::to_string(y) +
                   ") shows " + animationHex(seen) + " for " + animationHex(wanted);
        return false;
    };
    if (kind_ == AnimationKind::FlatBlocks) {
        for (int y = kBlock / 2; y < height_; y += kBlock)
            for (int x = kBlock / 2; x < width_; x += kBlock)
                if (!check(x, y)) return false;
        return true;
    }
    // Single pixels spread over the picture, off any grid an encoder might use (away from the counter
    // band's edges, where a lossy encoding blurs black and white into the ramps).
    for (int y = 101; y < height_; y += 37)
        for (int x = 3; x < width_; x += 53)
            if (!check(x, y)) return false;
    return true;
}

struct RemoteAnimation::Connection {
    Display* display = nullptr;
    XImage* image = nullptr;
    XShmSegmentInfo shm{};
    GC gc = nullptr;
    Window root = 0;

    ~Connection() {
        if (image) {
            XShmDetach(display, &shm);
            XDestroyImage(image);
            shmdt(shm.shmaddr);
        }
        if (gc) XFreeGC(display, gc);
        if (display) XCloseDisplay(display);
    }
};

RemoteAnimation::RemoteAnimation(std::string display, RemoteFrames frames, double framesPerSecond)
    : display_(std::move(display)), frames_(frames), framesPerSecond_(framesPerSecond) {}

RemoteAnimation::~RemoteAnimation() {
    stop();
}

bool RemoteAnimation::start(std::string* error) {
    stop();
    auto connection = std::make_unique<Connection>();
    connection->display = XOpenDisplay(display_.c_str());
    if (!connection->display) {
        *error = "the animation cannot connect to " + display_;
        return false;
    }
    Display* display = connection->display;
    const int screen = DefaultScreen(display);
    if (!XShmQueryExtension(display) || DefaultDepth(display, screen) != 24) {
        *error = "the animation needs MIT-SHM and a 24-bit screen on " + display_;
        return false;
    }
    connection->root = RootWindow(display, screen);
    connection->image =
        XShmCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, nullptr, &connection->shm,
                        unsigned(frames_.width()), unsigned(frames_.height()));
    if (!connection->image || connection->image->bits_per_pixel != 32) {
        *error = "the animation cannot make its picture";
        return false;
    }
    connection->shm.shmid = shmget(
        IPC_PRIVATE, size_t(connection->image->bytes_per_line) * size_t(frames_.height()), IPC_CREAT | 0600);
    connection->shm.shmaddr = connection->image->data =
        static_cast<char*>(shmat(connection->shm.shmid, nullptr, 0));
    connection->shm.readOnly = False;
    if (connection->shm.shmaddr == reinterpret_cast<char*>(-1) || !XShmAttach(display, &connection->shm)) {
        *error = "the animation cannot share its picture with the X server";
        return false;
    }
    XSync(display, False);
    shmctl(connection->shm.shmid, IPC_RMID, nullptr);  // gone once both sides let go
    connection->gc = XCreateGC(display, connection->root, 0, nullptr);
    connection_ = std::move(connection);
    stopping_ = false;
    drawn_ = 0;
    thread_ = std::thread([this] { run(); });
    return true;
}

void RemoteAnimation::stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    connection_.reset();
}

void RemoteAnimation::run() {
    using Clock = std::chrono::steady_clock;
    Connection& c = *connection_;
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / framesPerSecond_));
    auto next = Clock::now();
    for (int64_t frame = 0; !stopping_; ++frame) {
        for (int y = 0; y < frames_.height(); ++y)
            frames_.fillRow(
                frame, y,
                reinterpret_cast<uint32_t*>(c.image->data + size_t(y) * size_t(c.image->bytes_per_line)));
        XShmPutImage(c.display, c.root, c.gc, c.image, 0, 0, 0, 0, unsigned(frames_.width()),
                     unsigned(frames_.height()), False);
        XSync(c.display, False);  // the server has the picture: the memory may be written again
        drawn_ = frame + 1;
        // Paced: a source that falls behind draws at once and keeps its numbering.
        next += period;
        const auto now = Clock::now();
        if (next > now)
            std::this_thread::sleep_until(next);
        else
            next = now;
    }
}

}  // namespace viewerbench
