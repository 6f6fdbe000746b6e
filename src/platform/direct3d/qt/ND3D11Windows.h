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
    // store (GUI thread only, made when the window is shown) and a frame presented on another thread, waiting
    // for the GUI thread to show it (processor::showFrame below).
    bool processor = false;
    QBackingStore* store = nullptr;
    // The backing store holds a whole frame of the window's present size (a frame of only some
    // changed parts may then go into it).
    bool storeWhole = false;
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

// The processor device's frames in windows (ND3D11Processor.h).
namespace processor {

// Shows a frame (rows of four-byte texels, red first or blue first) in the window: at once on the GUI
// thread, through the window's backing store; from another thread the frame is copied and shown on
// the GUI thread soon after. The frame is scaled to the window when their sizes differ. Called with
// the entry's lock held. False when the window cannot show anything (gone, not exposed).
// `changed` names the parts of the frame (rows from the top) that changed since the frame shown
// before; on the GUI thread, into a backing store that holds the window's whole last frame at the
// frame's size, only they are copied and flushed. Empty: the whole frame.
bool showFrame(const std::shared_ptr<WindowEntry>& entry, const uint8_t* texels, uint32_t pitch,
               uint32_t width, uint32_t height, bool blueFirst,
               const std::vector<ND3D11Rect>& changed = std::vector<ND3D11Rect>());
// Shows the last frame again in the part of the window that was exposed (GUI thread).
void showAgain(WindowEntry& entry);
// Gives a shown raster window its backing store at the window's size before a frame comes, and has
// the store's memory made ready on a thread of its own (GUI thread, the entry's lock held).
void prepareStore(WindowEntry& entry);
// Lets the window's backing store go (GUI thread, the window's surface goes).
void forgetWindow(WindowEntry& entry);

}  // namespace processor

}  // namespace nd3d11
