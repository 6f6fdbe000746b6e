#include "WindowDamageWatcher.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace viewerbench {

namespace {

// Xlib's error handler is one for the whole process; the watchers only count what they ignore.
std::atomic<int64_t> gIgnoredErrors{0};

int ignoreError(Display*, XErrorEvent*) {
    ++gIgnoredErrors;
    return 0;
}

// A channel of a pixel value through its visual's mask, scaled to 8 bits.
int channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (!(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    const unsigned long value = (pixel >> shift) & mask;
    return int(value * 255 / mask);
}

// Reads one row of the root window (from (x, y), `width` pixels): true when it differs from `last`,
// which then holds it.
bool rootRowChanged(Display* display, Window root, int x, int y, int width, std::vector<char>* last) {
    XImage* image = XGetImage(display, root, x, y, unsigned(width), 1, AllPlanes, ZPixmap);
    if (!image) return false;
    const size_t bytes = size_t(image->bytes_per_line);
    const bool changed = last->size() != bytes || std::memcmp(last->data(), image->data, bytes) != 0;
    last->assign(image->data, image->data + bytes);
    XDestroyImage(image);
    return changed;
}

}  // namespace

struct WindowDamageWatcher::State {
    struct Watched {
        Window window;
        Damage damage;
    };

    Display* display = nullptr;
    Window root = 0;
    Visual* visual = nullptr;
    int damageEventBase = 0;
    Atom netWmPid = 0;
    std::vector<long> pids;
    std::vector<Watched> windows;
    Window shown = 0;  // the window that showed the colour
    std::vector<char> lastRow;
    std::string lastLook = "no damage seen";

    ~State() {
        if (display) XCloseDisplay(display);
    }

    // True when the window's _NET_WM_PID is the program's, or the window has none.
    bool belongsToProgram(Window window) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, netWmPid, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                               &after, &data) != Success)
            return false;
        bool mine = true;
        if (data && format == 32 && count == 1) {
            const long owner = long(*reinterpret_cast<unsigned long*>(data));
            mine = std::find(pids.begin(), pids.end(), owner) != pids.end();
        }
        if (data) XFree(data);
        return mine;
    }

    void forget(Window window, bool destroyed) {
        auto it = std::find_if(windows.begin(), windows.end(),
                               [&](const Watched& watched) { return watched.window == window; });
        if (it == windows.end()) return;
        if (!destroyed) XDamageDestroy(display, it->damage);
        windows.erase(it);
    }

    // Waits for events until at least one watched window was damaged (or newly watched: whatever it
    // drew before its damage object existed counts as damage too), reads every event already there, and
    // subtracts the damage of the windows it names. False when `deadline` came first.
    bool nextBatch(Clock::time_point deadline, std::vector<Window>* damaged) {
        damaged->clear();
        for (;;) {
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                handle(event, damaged);
            }
            if (!damaged->empty()) break;
            const auto now = Clock::now();
            if (now >= deadline) return false;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
            pollfd readable{ConnectionNumber(display), POLLIN, 0};
            poll(&readable, 1, int(std::min<long long>(left, 1000)));
        }
        for (Window window : *damaged)
            for (const Watched& watched : windows)
                if (watched.window == window) XDamageSubtract(display, watched.damage, 0, 0);
        return true;
    }

    void handle(const XEvent& event, std::vector<Window>* damaged) {
        auto note = [&](Window window) {
            if (std::find(damaged->begin(), damaged->end(), window) == damaged->end())
                damaged->push_back(window);
        };
        if (event.type == damageEventBase + XDamageNotify) {
            const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
            for (const Watched& watched : windows)
                if (watched.damage == notify.damage) note(watched.window);
            return;
        }
        switch (event.type) {
            case MapNotify:
                if (event.xmap.event != root || event.xmap.override_redirect) return;
                if (!belongsToProgram(event.xmap.window)) return;
                forget(event.xmap.window, false);
                windows.push_back(
                    {event.xmap.window, XDamageCreate(display, event.xmap.window, XDamageReportNonEmpty)});
                note(event.xmap.window);
                return;
            case UnmapNotify:
                if (event.xunmap.event == root) forget(event.xunmap.window, false);
                return;
            case DestroyNotify:
                if (event.xdestroywindow.event == root) forget(event.xdestroywindow.window, true);
                return;
            default:
                return;
        }
    }

    // The window's rectangle on the screen; false when it is gone or not fully on the screen.
    bool place(Window window, int* x, int* y, int* width, int* height) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
            return false;
        Window child = 0;
        if (!XTranslateCoordinates(display, window, root, 0, 0, x, y, &child)) return false;
        *width = attributes.width;
        *height = attributes.height;
        const Screen* screen = DefaultScreenOfDisplay(display);
        return *x >= 0 && *y >= 0 && *x + *width <= screen->width && *y + *height <= screen->height &&
               *width > 0 && *height > 0;
    }

    // Pixels are read from the root window, as the screen shows them (children of other depths
    // included), at the window's place.
    bool showsColour(Window window, uint32_t rgb, int tolerance) {
        int x = 0, y = 0, width = 0, height = 0;
        if (!place(window, &x, &y, &width, &height)) {
            lastLook = "window " + std::to_string(window) + " not viewable or not all on the screen";
            return false;
        }
        const int points[5][2] = {{width / 2, height / 2},
                                  {width / 4, height / 3},
                                  {width * 3 / 4, height / 3},
                                  {width / 4, height * 3 / 4},
                                  {width * 3 / 4, height * 3 / 4}};
        for (const auto& point : points) {
            XImage* image = XGetImage(display, root, x + point[0], y + point[1], 1, 1, AllPlanes, ZPixmap);
            if (!image) return false;
            const unsigned long pixel = XGetPixel(image, 0, 0);
            const int got[3] = {channel(pixel, visual->red_mask), channel(pixel, visual->green_mask),
                                channel(pixel, visual->blue_mask)};
            XDestroyImage(image);
            for (int c = 0; c < 3; ++c)
                if (std::abs(got[c] - int((rgb >> (16 - 8 * c)) & 0xff)) > tolerance) {
                    char seen[160];
                    snprintf(seen, sizeof(seen),
                             "window %lu (%dx%d at %d,%d) shows #%02x%02x%02x at (%d, %d)", window, width,
                             height, x, y, got[0], got[1], got[2], point[0], point[1]);
                    lastLook = seen;
                    return false;
                }
        }
        return true;
    }

    // A rectangle of the screen at the window's place, as the screen shows it, and where the remote
    // picture lies in the window (scaled to fit, centred).
    struct Picture {
        XImage* image = nullptr;
        int left = 0, top = 0;  // of the image, in the window
        double scale = 1, offsetX = 0, offsetY = 0;
        unsigned long redMask = 0, greenMask = 0, blueMask = 0;
        ~Picture() {
            if (image) XDestroyImage(image);
        }
        int64_t at(int remoteX, int remoteY) const {
            const int x = int(offsetX + (remoteX + 0.5) * scale) - left;
            const int y = int(offsetY + (remoteY + 0.5) * scale) - top;
            if (!image || x < 0 || y < 0 || x >= image->width || y >= image->height) return -1;
            const unsigned long pixel = XGetPixel(image, x, y);
            return int64_t(channel(pixel, redMask)) << 16 | int64_t(channel(pixel, greenMask)) << 8 |
                   channel(pixel, blueMask);
        }
    };
    // The window's rows `top` to `top + rows` (all of it for rows < 0).
    bool readPicture(Window window, const RemoteFrames& frames, int top, int rows, Picture* picture) {
        int x = 0, y = 0, width = 0, height = 0;
        if (!place(window, &x, &y, &width, &height)) return false;
        picture->scale = std::min(double(width) / frames.width(), double(height) / frames.height());
        picture->offsetX = (width - frames.width() * picture->scale) / 2;
        picture->offsetY = (height - frames.height() * picture->scale) / 2;
        if (rows < 0) {
            top = 0;
            rows = height;
        }
        top = std::max(0, std::min(top, height - 1));
        rows = std::max(1, std::min(rows, height - top));
        picture->top = top;
        picture->redMask = visual->red_mask;
        picture->greenMask = visual->green_mask;
        picture->blueMask = visual->blue_mask;
        picture->image =
            XGetImage(display, root, x, y + top, unsigned(width), unsigned(rows), AllPlanes, ZPixmap);
        return picture->image != nullptr;
    }
    // The window rows that hold the counter band.
    void counterRows(Window window, const RemoteFrames& frames, int* top, int* rows) {
        int x = 0, y = 0, width = 0, height = 0;
        if (!place(window, &x, &y, &width, &height)) {
            *top = 0;
            *rows = -1;
            return;
        }
        const double scale = std::min(double(width) / frames.width(), double(height) / frames.height());
        const double offsetY = (height - frames.height() * scale) / 2;
        *top = int(offsetY + RemoteFrames::kCounterY * scale) - 1;
        *rows = int(2 * RemoteFrames::kCell * scale) + 3;
    }

    // The number the window's counter band shows, reading only the band's two rows; -1 when it shows
    // none or the window is gone.
    int64_t readCounterRows(Window window, const RemoteFrames& frames) {
        int x = 0, y = 0, width = 0, height = 0;
        if (!place(window, &x, &y, &width, &height)) return -1;
        const double scale = std::min(double(width) / frames.width(), double(height) / frames.height());
        const double offsetX = (width - frames.width() * scale) / 2;
        const double offsetY = (height - frames.height() * scale) / 2;
        const int left = std::max(0, int(offsetX + RemoteFrames::kCounterX * scale));
        const int span =
            std::min(width - left, int(RemoteFrames::kCounterBits * RemoteFrames::kCell * scale) + 2);
        if (span <= 0) return -1;
        XImage* rows[2] = {nullptr, nullptr};
        int rowY[2];
        for (int r = 0; r < 2; ++r) {
            rowY[r] = frames.counterRow(r);
            const int windowY = int(offsetY + (rowY[r] + 0.5) * scale);
            if (windowY < 0 || windowY >= height) break;
            rows[r] = XGetImage(display, root, x + left, y + windowY, unsigned(span), 1, AllPlanes, ZPixmap);
        }
        int64_t value = -1;
        if (rows[0] && rows[1]) {
            value = frames.readCounter([&](int remoteX, int remoteY) -> int64_t {
                const int r = remoteY == rowY[0] ? 0 : remoteY == rowY[1] ? 1 : -1;
                const int column = int(offsetX + (remoteX + 0.5) * scale) - left;
                if (r < 0 || column < 0 || column >= rows[r]->width) return -1;
                const unsigned long pixel = XGetPixel(rows[r], column, 0);
                return int64_t(channel(pixel, visual->red_mask)) << 16 |
                       int64_t(channel(pixel, visual->green_mask)) << 8 | channel(pixel, visual->blue_mask);
            });
        }
        for (XImage* image : rows)
            if (image) XDestroyImage(image);
        return value;
    }

    // True when the window's middle row differs from the one read last time.
    bool middleRowChanged(Window window) {
        int x = 0, y = 0, width = 0, height = 0;
        if (!place(window, &x, &y, &width, &height)) return false;
        return rootRowChanged(display, root, x, y + height / 2, width, &lastRow);
    }
};

WindowDamageWatcher::WindowDamageWatcher() : state_(new State) {}

WindowDamageWatcher::~WindowDamageWatcher() = default;

bool WindowDamageWatcher::open(const std::string& display, std::string* error) {
    XSetErrorHandler(ignoreError);
    state_->display = XOpenDisplay(display.c_str());
    if (!state_->display) {
        *error = "cannot connect to " + display;
        return false;
    }
    int damageError = 0;
    if (!XDamageQueryExtension(state_->display, &state_->damageEventBase, &damageError)) {
        *error = "no DAMAGE extension on " + display;
        return false;
    }
    int major = 0, minor = 0;
    XDamageQueryVersion(state_->display, &major, &minor);
    state_->root = DefaultRootWindow(state_->display);
    state_->visual = DefaultVisual(state_->display, DefaultScreen(state_->display));
    state_->netWmPid = XInternAtom(state_->display, "_NET_WM_PID", False);
    XSelectInput(state_->display, state_->root, SubstructureNotifyMask);
    XSync(state_->display, False);
    return true;
}

void WindowDamageWatcher::watch(pid_t pid) {
    watchAll({pid});
}

void WindowDamageWatcher::watchAll(const std::vector<pid_t>& pids) {
    for (const State::Watched& watched : state_->windows) XDamageDestroy(state_->display, watched.damage);
    state_->windows.clear();
    state_->shown = 0;
    state_->lastRow.clear();
    state_->lastLook = "no damage seen";
    state_->pids.assign(pids.begin(), pids.end());
    XSync(state_->display, False);
}

bool WindowDamageWatcher::waitForColour(uint32_t rgb, int tolerance, Clock::time_point deadline,
                                        Clock::time_point* shown) {
    std::vector<Window> damaged;
    while (state_->nextBatch(deadline, &damaged)) {
        const auto read = Clock::now();
        for (Window window : damaged)
            if (state_->showsColour(window, rgb, tolerance)) {
                state_->shown = window;
                *shown = read;
                return true;
            }
    }
    return false;
}

WindowDamageWatcher::FrameCount WindowDamageWatcher::countFrames(double seconds, bool count) {
    FrameCount frames;
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // The picture before the count is the one the first change is measured against.
    if (count && state_->shown != 0) state_->middleRowChanged(state_->shown);
    std::vector<Window> damaged;
    while (state_->nextBatch(deadline, &damaged)) {
        if (!count || state_->shown == 0 ||
            std::find(damaged.begin(), damaged.end(), state_->shown) == damaged.end())
            continue;
        ++frames.damageBatches;
        if (state_->middleRowChanged(state_->shown)) ++frames.changedPictures;
    }
    return frames;
}

WindowDamageWatcher::FrameCount WindowDamageWatcher::countScreenFrames(double seconds) {
    FrameCount frames;
    Display* display = state_->display;
    const Window root = state_->root;
    const int width = DisplayWidth(display, DefaultScreen(display));
    const int middle = DisplayHeight(display, DefaultScreen(display)) / 2;
    std::vector<char> lastRow;
    auto rowChanged = [&] { return rootRowChanged(display, root, 0, middle, width, &lastRow); };
    const Damage damage = XDamageCreate(display, root, XDamageReportNonEmpty);
    XSync(display, False);
    // The picture before the count is the one the first change is measured against.
    (void)rowChanged();
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (;;) {
        bool damaged = false;
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == state_->damageEventBase + XDamageNotify &&
                reinterpret_cast<const XDamageNotifyEvent&>(event).damage == damage)
                damaged = true;
        }
        const auto now = Clock::now();
        if (now >= deadline) break;
        if (!damaged) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
            pollfd readable{ConnectionNumber(display), POLLIN, 0};
            poll(&readable, 1, int(std::min<long long>(left, 1000)));
            continue;
        }
        XDamageSubtract(display, damage, 0, 0);
        ++frames.damageBatches;
        if (rowChanged()) ++frames.changedPictures;
    }
    XDamageDestroy(display, damage);
    XSync(display, False);
    return frames;
}

bool WindowDamageWatcher::waitForQuiet(double quietSeconds, Clock::time_point deadline) {
    std::vector<Window> damaged;
    const auto quiet =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(quietSeconds));
    while (Clock::now() < deadline)
        if (!state_->nextBatch(std::min(deadline, Clock::now() + quiet), &damaged))
            return Clock::now() < deadline;
    return false;
}

bool WindowDamageWatcher::waitForFirstWindow(Clock::time_point deadline, Clock::time_point* shown) {
    std::vector<Window> damaged;
    if (!state_->nextBatch(deadline, &damaged)) return false;
    *shown = Clock::now();
    return true;
}

bool WindowDamageWatcher::waitForExactFrame(const RemoteFrames& frames,
                                            const std::function<int64_t(int64_t)>& fullFrame,
                                            Clock::time_point deadline, Clock::time_point* shown,
                                            int64_t* frame) {
    std::vector<Window> damaged;
    while (state_->nextBatch(deadline, &damaged)) {
        const auto read = Clock::now();
        for (Window window : damaged) {
            State::Picture picture;
            if (!state_->readPicture(window, frames, 0, -1, &picture)) {
                state_->lastLook =
                    "window " + std::to_string(window) + " not viewable or not all on the screen";
                continue;
            }
            const auto at = [&](int x, int y) { return picture.at(x, y); };
            const int64_t counter = frames.readCounter(at);
            if (counter < 0) {
                state_->lastLook = "window " + std::to_string(window) + ": no frame number readable";
                continue;
            }
            const int64_t number = fullFrame(counter);
            std::string why;
            if (!frames.showsFrame(at, number, &why)) {
                state_->lastLook = "window " + std::to_string(window) + ": " + why;
                continue;
            }
            state_->shown = window;
            *shown = read;
            *frame = number;
            return true;
        }
    }
    return false;
}

WindowDamageWatcher::ShownFrames WindowDamageWatcher::countShownFrames(const RemoteFrames& frames,
                                                                       double seconds) {
    ShownFrames shown;
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // The counter band as the window shows it now; -1 when it cannot be read.
    auto readCounter = [&]() -> int64_t {
        int top = 0, rows = 0;
        state_->counterRows(state_->shown, frames, &top, &rows);
        State::Picture picture;
        if (rows < 0 || !state_->readPicture(state_->shown, frames, top, rows, &picture)) return -1;
        return frames.readCounter([&](int x, int y) { return picture.at(x, y); });
    };
    if (state_->shown == 0) return shown;
    // The frame shown before the count is the one the first change is measured against.
    int64_t last = readCounter();
    std::vector<Window> damaged;
    while (state_->nextBatch(deadline, &damaged)) {
        if (std::find(damaged.begin(), damaged.end(), state_->shown) == damaged.end()) continue;
        ++shown.damageBatches;
        const int64_t counter = readCounter();
        if (counter < 0) {
            ++shown.unreadable;
            continue;
        }
        if (counter != last) ++shown.frames;
        last = counter;
    }
    return shown;
}

WindowDamageWatcher::PolledFrames WindowDamageWatcher::countPolledFrames(const RemoteFrames& frames,
                                                                         double seconds, double interval) {
    PolledFrames polled;
    if (state_->shown == 0) return polled;
    const auto start = Clock::now();
    const auto deadline =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    const auto step = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(interval));
    // The frame shown before the count is the one the first change is measured against.
    int64_t last = state_->readCounterRows(state_->shown, frames);
    std::vector<Window> damaged;
    for (auto next = start + step; next < deadline; next += step) {
        while (XPending(state_->display) > 0) {
            XEvent event;
            XNextEvent(state_->display, &event);
            state_->handle(event, &damaged);
        }
        for (Window window : damaged)
            for (const State::Watched& watched : state_->windows)
                if (watched.window == window) XDamageSubtract(state_->display, watched.damage, 0, 0);
        damaged.clear();
        std::this_thread::sleep_until(next);
        ++polled.reads;
        const int64_t counter = state_->readCounterRows(state_->shown, frames);
        if (counter < 0) {
            ++polled.unreadable;
            continue;
        }
        if (counter != last) ++polled.frames;
        last = counter;
    }
    return polled;
}

namespace {

// Whether a pixel is one of the animation's saturated colours: every channel at 0 or 255 (within a
// rounding's reach), not all three alike (black and white are left out: frames and text show them).
bool saturated(int r, int g, int b) {
    auto extreme = [](int v) { return v <= 6 || v >= 249; };
    if (!extreme(r) || !extreme(g) || !extreme(b)) return false;
    const bool high[3] = {r >= 249, g >= 249, b >= 249};
    return !(high[0] == high[1] && high[1] == high[2]);
}

// Runs of set entries, each [first, last], with gaps of at least `gap` between them.
std::vector<std::pair<int, int>> runsOf(const std::vector<char>& set, int gap) {
    std::vector<std::pair<int, int>> runs;
    for (int i = 0; i < int(set.size()); ++i) {
        if (!set[size_t(i)]) continue;
        if (!runs.empty() && i - runs.back().second <= gap)
            runs.back().second = i;
        else
            runs.emplace_back(i, i);
    }
    return runs;
}

}  // namespace

bool WindowDamageWatcher::findPictures(const RemoteFrames& frames, size_t expected, double seconds,
                                       std::vector<PicturePlace>* places) {
    places->clear();
    Display* display = state_->display;
    const int screenWidth = DisplayWidth(display, DefaultScreen(display));
    const int screenHeight = DisplayHeight(display, DefaultScreen(display));
    std::vector<char> marks(size_t(screenWidth) * size_t(screenHeight), 0);
    const Visual* visual = state_->visual;
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // Each window is read at most every tenth of a second: a reading of a whole window takes a while,
    // and the damage keeps coming meanwhile.
    std::vector<std::pair<Window, Clock::time_point>> lastRead;
    std::vector<Window> damaged;
    while (Clock::now() < deadline && state_->nextBatch(deadline, &damaged)) {
        for (Window window : damaged) {
            auto read = std::find_if(
                lastRead.begin(), lastRead.end(),
                [&](const std::pair<Window, Clock::time_point>& entry) { return entry.first == window; });
            if (read != lastRead.end() && Clock::now() - read->second < std::chrono::milliseconds(100))
                continue;
            if (read == lastRead.end()) read = lastRead.insert(lastRead.end(), {window, Clock::now()});
            read->second = Clock::now();
            int x = 0, y = 0, width = 0, height = 0;
            if (!state_->place(window, &x, &y, &width, &height)) continue;
            XImage* image =
                XGetImage(display, state_->root, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
            if (!image) continue;
            // The screen's usual form (32 bits, blue first) is read straight from the image's rows.
            const bool plain = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                               visual->red_mask == 0xff0000 && visual->green_mask == 0xff00 &&
                               visual->blue_mask == 0xff;
            for (int row = 0; row < height; ++row) {
                const auto* words = reinterpret_cast<const uint32_t*>(
                    image->data + size_t(row) * size_t(image->bytes_per_line));
                for (int column = 0; column < width; ++column) {
                    const unsigned long pixel = plain ? words[column] : XGetPixel(image, column, row);
                    if (saturated(channel(pixel, visual->red_mask), channel(pixel, visual->green_mask),
                                  channel(pixel, visual->blue_mask)))
                        marks[size_t(y + row) * size_t(screenWidth) + size_t(x + column)] = 1;
                }
            }
            XDestroyImage(image);
        }
    }
    std::vector<char> columns(size_t(screenWidth), 0), rows(size_t(screenHeight), 0);
    for (int y = 0; y < screenHeight; ++y)
        for (int x = 0; x < screenWidth; ++x)
            if (marks[size_t(y) * size_t(screenWidth) + size_t(x)]) columns[size_t(x)] = rows[size_t(y)] = 1;
    // Pictures lie at least a few pixels apart; inside one, the bilinear edges between blocks of
    // different colours leave no column or row unmarked for longer than a block's scaled edge.
    constexpr int kGap = 3;
    const auto columnRuns = runsOf(columns, kGap), rowRuns = runsOf(rows, kGap);
    const double shape = double(frames.height()) / double(frames.width());
    for (const auto& rowRun : rowRuns)
        for (const auto& columnRun : columnRuns) {
            int left = screenWidth, right = -1, top = screenHeight, bottom = -1;
            for (int y = rowRun.first; y <= rowRun.second; ++y)
                for (int x = columnRun.first; x <= columnRun.second; ++x)
                    if (marks[size_t(y) * size_t(screenWidth) + size_t(x)]) {
                        left = std::min(left, x), right = std::max(right, x);
                        top = std::min(top, y), bottom = std::max(bottom, y);
                    }
            if (right < left) continue;
            PicturePlace place{left, top, right - left + 1, bottom - top + 1};
            const double seen = double(place.height) / double(place.width);
            if (std::abs(seen - shape) > 0.03 * shape) {
                char look[160];
                snprintf(look, sizeof look, "a marked area of %dx%d at %d,%d is not of the pictures' shape",
                         place.width, place.height, place.x, place.y);
                state_->lastLook = look;
                places->clear();
                return false;
            }
            places->push_back(place);
        }
    if (places->size() != expected) {
        state_->lastLook =
            std::to_string(places->size()) + " pictures found, " + std::to_string(expected) + " expected";
        return false;
    }
    return true;
}

std::vector<WindowDamageWatcher::ShownFrames> WindowDamageWatcher::countPictureFrames(
    const RemoteFrames& frames, const std::vector<PicturePlace>& places, double seconds) {
    std::vector<ShownFrames> shown(places.size());
    Display* display = state_->display;
    const Visual* visual = state_->visual;
    // The counter band of a picture as the screen shows it now; -1 when it cannot be read.
    auto readCounter = [&](const PicturePlace& place) -> int64_t {
        const double sx = double(place.width) / frames.width(), sy = double(place.height) / frames.height();
        const int top = int(place.y + RemoteFrames::kCounterY * sy) - 1;
        const int rows = int(2 * RemoteFrames::kCell * sy) + 3;
        XImage* image = XGetImage(display, state_->root, place.x, top, unsigned(place.width), unsigned(rows),
                                  AllPlanes, ZPixmap);
        if (!image) return -1;
        const int64_t counter = frames.readCounter([&](int remoteX, int remoteY) -> int64_t {
            const int x = int((remoteX + 0.5) * sx);
            const int y = int(place.y + (remoteY + 0.5) * sy) - top;
            if (x < 0 || y < 0 || x >= image->width || y >= image->height) return -1;
            const unsigned long pixel = XGetPixel(image, x, y);
            return int64_t(channel(pixel, visual->red_mask)) << 16 |
                   int64_t(channel(pixel, visual->green_mask)) << 8 | channel(pixel, visual->blue_mask);
        });
        XDestroyImage(image);
        return counter;
    };
    // Which watched window holds a picture (its centre).
    auto windowOf = [&](const PicturePlace& place) -> Window {
        for (const State::Watched& watched : state_->windows) {
            int x = 0, y = 0, width = 0, height = 0;
            if (!state_->place(watched.window, &x, &y, &width, &height)) continue;
            const int cx = place.x + place.width / 2, cy = place.y + place.height / 2;
            if (cx >= x && cx < x + width && cy >= y && cy < y + height) return watched.window;
        }
        return 0;
    };
    std::vector<Window> holders;
    std::vector<int64_t> last;
    for (const PicturePlace& place : places) {
        holders.push_back(windowOf(place));
        last.push_back(readCounter(place));  // the frame each change is measured against
    }
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<Window> damaged;
    while (Clock::now() < deadline && state_->nextBatch(deadline, &damaged)) {
        for (size_t i = 0; i < places.size(); ++i) {
            if (std::find(damaged.begin(), damaged.end(), holders[i]) == damaged.end()) continue;
            ++shown[i].damageBatches;
            const int64_t counter = readCounter(places[i]);
            if (counter < 0) {
                ++shown[i].unreadable;
                continue;
            }
            if (counter != last[i]) ++shown[i].frames;
            last[i] = counter;
        }
    }
    return shown;
}

std::string WindowDamageWatcher::lastLook() const {
    return std::to_string(state_->windows.size()) + " window(s) watched; " + state_->lastLook;
}

int64_t WindowDamageWatcher::errors() const {
    return gIgnoredErrors.load();
}

}  // namespace viewerbench
