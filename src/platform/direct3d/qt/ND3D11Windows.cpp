// The windows swap chains present into, and the processor device's frames shown in them (through the
// window's backing store, or put straight into a window that is not a raster window).
#include "platform/direct3d/qt/ND3D11Windows.h"

#include <sys/mman.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QBackingStore>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QObject>
#include <QPaintDevice>
#include <QPainter>
#include <QPlatformSurfaceEvent>
#include <QRegion>
#include <QWindow>
#include <QX11Info>
#include <algorithm>
#include <map>

#include "foundation/thread/NSerialWorker.h"
#include "platform/direct3d/ND3D11CpuRaster.h"
#include "platform/direct3d/qt/ND3D11GL.h"
#include "platform/direct3d/qt/ND3D11Processor.h"
#include "platform/direct3d/qt/ND3D11System.h"

namespace nd3d11 {

namespace {

// Follows one window's events on the GUI thread.
class WindowWatcher : public QObject {
public:
    WindowWatcher(QWindow* window, std::shared_ptr<WindowEntry> entry)
        : window_(window), surface_(window), entry_(std::move(entry)) {
        window->installEventFilter(this);
        connect(window, &QObject::destroyed, this, [this] { forget(); });
    }
    ~WindowWatcher() override { forget(); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_) return false;
        switch (event->type()) {
            case QEvent::Expose:
                look();
                // A processor window shows its last frame again at once (the X server lost it).
                if (entry_->processor && window_ && window_->isExposed()) {
                    std::lock_guard<std::mutex> hold(entry_->lock);
                    processor::showAgain(*entry_);
                }
                break;
            case QEvent::Resize:
            case QEvent::Show:
                look();
                if (entry_->processor && window_ && window_->isVisible()) {
                    std::lock_guard<std::mutex> hold(entry_->lock);
                    processor::prepareStore(*entry_);
                }
                break;
            case QEvent::Hide:
                look();
                break;
            case QEvent::PlatformSurface:
                // The native window goes away after this event: nothing may show a frame in it.
                if (static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
                    QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed) {
                    gl::releaseWindow(surface_);
                    std::lock_guard<std::mutex> hold(entry_->lock);
                    entry_->exposed = false;
                    processor::forgetWindow(*entry_);
                }
                break;
            default:
                break;
        }
        return false;
    }

    void look() {
        if (!window_) return;
        QSize size = window_->size() * window_->devicePixelRatio();
        std::lock_guard<std::mutex> hold(entry_->lock);
        entry_->exposed = window_->isExposed();
        entry_->width = uint32_t(std::max(0, size.width()));
        entry_->height = uint32_t(std::max(0, size.height()));
    }

    void forget() {
        if (!window_) return;
        gl::releaseWindow(surface_);
        window_->removeEventFilter(this);
        window_ = nullptr;
        std::lock_guard<std::mutex> hold(entry_->lock);
        entry_->window = nullptr;
        entry_->exposed = false;
        processor::forgetWindow(*entry_);
    }

private:
    QWindow* window_;
    const QSurface* surface_;  // the window as a surface, taken while it lives (compared only)
    std::shared_ptr<WindowEntry> entry_;
};

struct Registered {
    std::shared_ptr<WindowEntry> entry;
    WindowWatcher* watcher = nullptr;
};

struct Registry {
    std::mutex lock;
    uintptr_t next = 0x3D110000;
    std::map<uintptr_t, Registered> windows;
};

Registry& registry() {
    static Registry* shared = new Registry;  // kept for the whole process
    return *shared;
}

// ---- frames in windows ----

// Writes the frame into the image (four bytes a texel, blue first), scaled by nearest texels when the
// sizes differ.
void processorCopyFrame(QImage& image, const uint8_t* texels, uint32_t pitch, uint32_t width, uint32_t height,
                        bool blueFirst) {
    const int imageWidth = image.width(), imageHeight = image.height();
    if (imageWidth <= 0 || imageHeight <= 0 || width == 0 || height == 0) return;
    const bool sameWidth = uint32_t(imageWidth) == width;
    std::vector<uint32_t> columns;
    if (!sameWidth) {
        columns.resize(size_t(imageWidth));
        for (int x = 0; x < imageWidth; ++x)
            columns[size_t(x)] = uint32_t(uint64_t(x) * width / uint32_t(imageWidth));
    }
    for (int y = 0; y < imageHeight; ++y) {
        const uint32_t sourceRow = uint32_t(uint64_t(y) * height / uint32_t(imageHeight));
        const uint32_t* from = reinterpret_cast<const uint32_t*>(texels + size_t(sourceRow) * pitch);
        uint32_t* to = reinterpret_cast<uint32_t*>(image.scanLine(y));
        if (sameWidth) {
            nd3d11CpuCopyOpaqueRow(to, from, imageWidth, !blueFirst);
        } else {
            for (int x = 0; x < imageWidth; ++x) {
                const uint32_t v = from[columns[size_t(x)]];
                to[x] = blueFirst ? (v | 0xFF000000u)
                                  : 0xFF000000u | (v & 0x0000FF00u) | (v & 0xFFu) << 16 | (v >> 16 & 0xFFu);
            }
        }
    }
}

// The frame put into a window that is not a raster window (an OpenGL surface: a window registered
// for the GL whose device fell back to the processor), straight through the X server in bands of rows
// (Qt's backing store flushes raster windows only). The frame is kept for the window's exposes.
bool processorPutIntoWindow(WindowEntry& entry, const uint8_t* texels, uint32_t pitch, uint32_t width,
                            uint32_t height, bool blueFirst) {
    xcb_connection_t* connection = QX11Info::connection();
    QWindow* window = entry.window;
    if (!connection || !window) return false;
    const QSize size = window->size() * window->devicePixelRatio();
    if (size.isEmpty()) return false;
    if (texels) {
        QImage frame(size, QImage::Format_RGB32);
        processorCopyFrame(frame, texels, pitch, width, height, blueFirst);
        entry.putFrame = std::move(frame);
    }
    if (entry.putFrame.isNull()) return false;
    const xcb_window_t id = xcb_window_t(window->winId());
    if (entry.putContext == 0) {
        entry.putContext = xcb_generate_id(connection);
        xcb_create_gc(connection, entry.putContext, id, 0, nullptr);
    }
    const QImage& frame = entry.putFrame;
    const uint32_t rowBytes = uint32_t(frame.bytesPerLine());
    // Requests well within what the server takes (its maximum is in 4-byte units).
    const uint64_t maximum = uint64_t(xcb_get_maximum_request_length(connection)) * 4 / 2;
    const int band = int(std::max<uint64_t>(1, maximum / rowBytes));
    for (int y = 0; y < frame.height(); y += band) {
        const int rows = std::min(band, frame.height() - y);
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, id, entry.putContext, uint16_t(frame.width()),
                      uint16_t(rows), 0, int16_t(y), 0, 24, rowBytes * uint32_t(rows),
                      frame.constScanLine(y));
    }
    xcb_flush(connection);
    return true;
}

// The parts of a frame of the window's size as one region of the window, each cut to it; an empty
// region when a part is outside the frame or the frame is not the window's size (the whole frame is
// shown then).
QRegion processorChangedRegion(const std::vector<ND3D11Rect>& changed, const QSize& window, uint32_t width,
                               uint32_t height) {
    QRegion region;
    if (changed.empty() || window.width() != int(width) || window.height() != int(height)) return region;
    const QRect whole(QPoint(0, 0), window);
    for (const ND3D11Rect& rect : changed) {
        const QRect part = QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top) & whole;
        if (!part.isEmpty()) region += part;
    }
    return region;
}

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels refuse it, and the pages come at first use
#endif

// Has the pages of the memory mapped writable on the worker's thread, as a first write would, without
// writing to them (a frame written meanwhile is not disturbed). The kernel clears each new page at its
// first write: for a backing store of a large window, a few milliseconds that the first frame's copy
// would otherwise spend on the GUI thread. Memory let go meanwhile is only refused (or, reused,
// populated): nothing is written either way.
void populateLater(const void* start, size_t length) {
    static NSerialWorker* worker = new NSerialWorker("frame memory");  // kept for the whole process
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    if (!start || length == 0 || page == 0 || (page & (page - 1)) != 0) return;
    const uintptr_t begin = uintptr_t(start) & ~(page - 1);
    const uintptr_t end = uintptr_t(start) + length;
    worker->post(
        [begin, end] { (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE); });
}

// A raster window, or one that is raster and GL both (what a window container makes of the window it
// embeds, as Qt's own widgets are) takes a backing store; only an OpenGL surface does not, on X: its
// frames are put straight into it (processorPutIntoWindow).
bool takesBackingStore(const QWindow* window) {
    const QSurface::SurfaceType type = window->surfaceType();
    return type == QSurface::RasterSurface || type == QSurface::RasterGLSurface || !QX11Info::isPlatformX11();
}

// The entry's backing store, made if need be and sized to its window (a window that takes one and has
// a size). `resized`: whether it was made or resized now, so that its memory is new. The entry's lock
// held.
bool storeAtWindowSize(WindowEntry& entry, bool* resized = nullptr) {
    QWindow* window = entry.window;
    const QSize size = window->size();
    if (size.isEmpty()) return false;
    if (!entry.store) entry.store = new QBackingStore(window);
    const bool changes = entry.store->size() != size;
    if (changes) {
        entry.store->resize(size);
        entry.storeWhole = false;
    }
    if (resized) *resized = changes;
    return true;
}

// GUI thread, the entry's lock held.
bool processorShowNow(WindowEntry& entry, const uint8_t* texels, uint32_t pitch, uint32_t width,
                      uint32_t height, bool blueFirst, const std::vector<ND3D11Rect>& changed) {
    QWindow* window = entry.window;
    if (!window || !window->handle()) return false;
    if (!takesBackingStore(window))
        return processorPutIntoWindow(entry, texels, pitch, width, height, blueFirst);
    if (!storeAtWindowSize(entry)) return false;
    const QSize size = window->size();
    const QRegion whole(QRect(QPoint(0, 0), size));
    // Only the changed parts, where the store already holds the rest of the frame (a window with a
    // device pixel ratio of 1: the store's pixels are the frame's).
    QRegion region;
    if (entry.storeWhole && window->devicePixelRatio() == 1.0)
        region = processorChangedRegion(changed, size, width, height);
    const bool partial = !region.isEmpty();
    if (!partial) region = whole;
    entry.store->beginPaint(region);
    QPaintDevice* device = entry.store->paintDevice();
    bool drawn = false;
    if (device && device->devType() == QInternal::Image) {
        QImage& image = *static_cast<QImage*>(device);
        const QImage::Format format = image.format();
        if (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
            format == QImage::Format_ARGB32_Premultiplied) {
            if (partial && image.size() == size) {
                for (const QRect& part : region) {
                    for (int y = part.top(); y <= part.bottom(); ++y) {
                        const uint32_t* from =
                            reinterpret_cast<const uint32_t*>(texels + size_t(y) * pitch) + part.left();
                        uint32_t* to = reinterpret_cast<uint32_t*>(image.scanLine(y)) + part.left();
                        nd3d11CpuCopyOpaqueRow(to, from, part.width(), !blueFirst);
                    }
                }
            } else {
                region = whole;
                processorCopyFrame(image, texels, pitch, width, height, blueFirst);
            }
            drawn = true;
        }
    }
    if (!drawn && device) {
        // Another kind of backing store: Qt converts.
        region = whole;
        const QImage frame(texels, int(width), int(height), int(pitch),
                           blueFirst ? QImage::Format_RGB32 : QImage::Format_RGBX8888);
        QPainter painter(device);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QRect(QPoint(0, 0), size), frame);
    }
    entry.store->endPaint();
    entry.store->flush(region);
    entry.storeWhole = drawn || device;
    return true;
}

}  // namespace

std::shared_ptr<WindowEntry> findWindow(NDXGIWindow handle) {
    Registry& shared = registry();
    std::lock_guard<std::mutex> hold(shared.lock);
    auto found = shared.windows.find(reinterpret_cast<uintptr_t>(handle));
    return found == shared.windows.end() ? nullptr : found->second.entry;
}

namespace processor {

bool showFrame(const std::shared_ptr<WindowEntry>& entry, const uint8_t* texels, uint32_t pitch,
               uint32_t width, uint32_t height, bool blueFirst, const std::vector<ND3D11Rect>& changed) {
    WindowEntry& e = *entry;
    if (!e.window || !e.exposed) return false;
    if (gl::isGuiThread()) return processorShowNow(e, texels, pitch, width, height, blueFirst, changed);
    // Another thread: the frame waits, converted, for the GUI thread, which shows the latest one.
    e.waiting.resize(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t* from = reinterpret_cast<const uint32_t*>(texels + size_t(y) * pitch);
        uint32_t* to = reinterpret_cast<uint32_t*>(e.waiting.data() + size_t(y) * width * 4);
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t v = from[x];
            to[x] = blueFirst ? v : (v & 0xFF00FF00u) | (v & 0xFFu) << 16 | (v >> 16 & 0xFFu);
        }
    }
    e.waitingWidth = width;
    e.waitingHeight = height;
    if (!e.showPosted) {
        e.showPosted = true;
        std::weak_ptr<WindowEntry> weak = entry;
        QMetaObject::invokeMethod(
            e.window,
            [weak] {
                std::shared_ptr<WindowEntry> held = weak.lock();
                if (!held) return;
                std::lock_guard<std::mutex> hold(held->lock);
                held->showPosted = false;
                if (held->window && held->exposed && !held->waiting.empty())
                    (void)processorShowNow(*held, held->waiting.data(), held->waitingWidth * 4,
                                           held->waitingWidth, held->waitingHeight, true, {});
            },
            Qt::QueuedConnection);
    }
    return true;
}

void prepareStore(WindowEntry& entry) {
    QWindow* window = entry.window;
    if (!window || !window->handle() || !takesBackingStore(window)) return;
    bool resized = false;
    if (!storeAtWindowSize(entry, &resized) || !resized) return;
    QPaintDevice* device = entry.store->paintDevice();
    if (!device || device->devType() != QInternal::Image) return;
    const QImage& image = *static_cast<const QImage*>(device);
    populateLater(image.constBits(), size_t(image.sizeInBytes()));
}

void showAgain(WindowEntry& entry) {
    if (!entry.window || !entry.window->handle()) return;
    if (!entry.putFrame.isNull()) {
        (void)processorPutIntoWindow(entry, nullptr, 0, 0, 0, true);
        return;
    }
    if (!entry.store) return;
    entry.store->flush(QRegion(QRect(QPoint(0, 0), entry.window->size())));
}

void forgetWindow(WindowEntry& entry) {
    delete entry.store;
    entry.store = nullptr;
    entry.storeWhole = false;
    if (entry.putContext != 0) {
        if (xcb_connection_t* connection = QX11Info::connection()) xcb_free_gc(connection, entry.putContext);
        entry.putContext = 0;
    }
    entry.putFrame = QImage();
    entry.waiting.clear();
    entry.waiting.shrink_to_fit();
}

}  // namespace processor

}  // namespace nd3d11

using namespace nd3d11;

NDXGIWindow nd3d11RegisterWindow(QWindow* window) {
    if (!window || !gl::isGuiThread()) return nullptr;
    // The processor shows frames through the window's backing store: a raster window, and no GL is
    // loaded for it.
    const bool processor = processor::replacesGL();
    if (!window->handle() && !processor) {
        window->setSurfaceType(QSurface::OpenGLSurface);
        if (gl::prepare()) window->setFormat(gl::surfaceFormat());
    }
    auto entry = std::make_shared<WindowEntry>();
    entry->window = window;
    entry->processor = processor;
    auto* watcher = new WindowWatcher(window, entry);
    watcher->look();
    Registry& shared = registry();
    std::lock_guard<std::mutex> hold(shared.lock);
    uintptr_t handle = ++shared.next;
    shared.windows[handle] = Registered{entry, watcher};
    return reinterpret_cast<NDXGIWindow>(handle);
}

void nd3d11UnregisterWindow(NDXGIWindow handle) {
    Registered gone;
    {
        Registry& shared = registry();
        std::lock_guard<std::mutex> hold(shared.lock);
        auto found = shared.windows.find(reinterpret_cast<uintptr_t>(handle));
        if (found == shared.windows.end()) return;
        gone = found->second;
        shared.windows.erase(found);
    }
    delete gone.watcher;  // the GUI thread's: it marks the entry gone
}

bool nd3d11WindowPixelSize(NDXGIWindow handle, uint32_t* width, uint32_t* height) {
    std::shared_ptr<WindowEntry> entry = findWindow(handle);
    if (!entry) return false;
    std::lock_guard<std::mutex> hold(entry->lock);
    if (!entry->window) return false;
    if (width) *width = entry->width;
    if (height) *height = entry->height;
    return true;
}
