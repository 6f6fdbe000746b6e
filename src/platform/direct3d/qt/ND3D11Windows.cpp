#include "platform/direct3d/qt/ND3D11Windows.h"

#include <QEvent>
#include <QObject>
#include <QPlatformSurfaceEvent>
#include <QWindow>
#include <map>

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

}  // namespace

std::shared_ptr<WindowEntry> findWindow(NDXGIWindow handle) {
    Registry& shared = registry();
    std::lock_guard<std::mutex> hold(shared.lock);
    auto found = shared.windows.find(reinterpret_cast<uintptr_t>(handle));
    return found == shared.windows.end() ? nullptr : found->second.entry;
}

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
