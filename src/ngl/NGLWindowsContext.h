// The base of the render contexts that draw into a window of the platform's window system through
// Direct3D (the Direct3D 11 and Direct3D 9 contexts): a lock around each frame and the window handle,
// and the operations every such back end implements: presenting (and asking whether presenting
// would show anything), the device's state after a loss, resizing the buffers with the window, and
// building the device again after it was removed.
//
// Results of the presenting and reset operations are 0, −1 for a failure, or the context results of
// NGLContext.h (device removed, reset, lost; window occluded).
//
// Threading: the context is used on its view's thread; the view holds `lock` around each frame. The
// lock is re-entrant. Lifetime: reference counted.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/containers/NGeometry.h"
#include "foundation/core/NLock.h"
#include "foundation/core/NResult.h"
#include "ngl/NGLContext.h"

// The states `deviceState` answers.
enum : int32_t {
    kNGLDeviceUsable = 0,
    kNGLDeviceLost = 1,          // wait
    kNGLDeviceReadyToReset = 2,  // call resetDevice
    kNGLDeviceFailed = 3,
};

// A feature level as its two numbers: (0, 11) for 11_0.
struct NGLFeatureLevel {
    int32_t minor = 0;
    int32_t major = 0;
};

class NGLWindowsContext : public NGLContext {
    N_OBJECT(NGLWindowsContext)
public:
    void* cast(const char* token) override;

    // Enter and leave the context's lock.
    void lock() override;
    void unlock() override;

    // ---- the operations of every back end, in this order ----
    // Releases the device and everything made with it.
    virtual void releaseDevice() = 0;
    // Shows the frame.
    virtual NResult swapBuffers() = 0;
    // Shows the frame, told which parts of it (back-buffer pixels, rows from the top) changed since
    // the frame shown before; an empty list, or a back end that cannot take the parts, shows it whole.
    virtual NResult swapBuffersChanged(const std::vector<NIntRect>& changed) {
        (void)changed;
        return swapBuffers();
    }
    virtual bool activate() = 0;
    virtual void deactivate() = 0;
    // What swapBuffers would answer now, showing nothing.
    virtual NResult checkPresent() = 0;
    virtual void setupDefaultStates() = 0;
    virtual int32_t deviceState() = 0;
    virtual int32_t sampleCount() = 0;
    virtual bool isValid() = 0;
    virtual NGLFeatureLevel featureLevel() = 0;
    virtual bool isLegacyDevice() = 0;
    virtual bool supportsShaderModel3() = 0;
    // The back buffer and the depth buffer at the new size, in pixels.
    virtual NResult resizeBuffers(int32_t width, int32_t height) = 0;
    virtual NResult resetDevice() = 0;
    // releaseDevice, then the whole initialisation again for the same window and options.
    virtual NResult recreate() = 0;
    virtual NResult setMultithreadProtected(bool on) = 0;

    // The window presenting draws into (the platform's handle).
    void* window() const { return window_; }

protected:
    explicit NGLWindowsContext(const NGLContextOptions& options) : NGLContext(options) {}
    ~NGLWindowsContext() override = default;

    void setWindow(void* window) { window_ = window; }

private:
    NRecursiveLock lock_;
    void* window_ = nullptr;
};
