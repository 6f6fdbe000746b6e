// The windows that swap chains present into, by handle. A window's exposure and size are followed on
// the GUI thread (its events) and read under the entry's lock by any thread; the lock is held while
// a frame is shown in the window, and the window's surface is not destroyed under it. Private to
// the Direct3D 11 stand-in.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <QImage>

#include "platform/direct3d/ND3D11Api.h"

class QBackingStore;
class QWindow;

namespace nd3d11 {

struct WindowEntry {
    std::mutex lock;
    QWindow* window = nullptr;  // null once the window (or its surface) is gone
    bool exposed = false;
    uint32_t width = 0;
    uint32_t height = 0;
    // A window the processor device shows frames in (a raster window, no GL surface): its backing
    // store (GUI thread only, made at the first frame) and a frame presented on another thread, waiting
    // for the GUI thread to show it (ND3D11Processor.h).
    bool processor = false;
    QBackingStore* store = nullptr;
    std::vector<uint8_t> waiting;  // rows of four bytes, blue first, width × height
    uint32_t waitingWidth = 0;
    uint32_t waitingHeight = 0;
    bool showPosted = false;
    // A window that is not a raster window gets the frames put straight into it: the last one (for
    // its exposes) and the X graphics context the puts use.
    QImage putFrame;
    uint32_t putContext = 0;
};

// The entry of a registered handle, or null.
std::shared_ptr<WindowEntry> findWindow(NDXGIWindow handle);

}  // namespace nd3d11
