// The render loop of a render view (the viewer's remote screen, the multi-viewer's grid): one frame
// drawn on a window context and presented, and the device's troubles around it: a device that is lost
// (waited for, reset once it is ready), removed or reset (the context made anew on a new device and
// the scene's resources with it), a window that cannot be seen (no frame shown, none reported as a
// failure, and everything drawn again once it shows), and a failure the view must report.
//
// The view keeps its scene, its timers and its error reports; the loop calls the scene back for the
// drawing and the resources (MQDRenderLoopScene) and answers each frame with what became of it, so
// that the view reports a failure, or runs its work after a shown frame, with the context's lock left.
//
// Threading: the thread that draws (the GUI thread); `renderFrame` holds the context's lock for the
// frame and leaves it before it returns. Lifetime: a value member of its view; the scene outlives it.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/core/NResult.h"

class NGLWindowsContext;

// What the loop asks of the view's scene. Each call comes with the context's lock held.
class MQDRenderLoopScene {
public:
    // Draws the frame; false when there was nothing to draw.
    virtual bool drawRenderLoopFrame() = 0;
    // Shows the frame drawn (all of it, or the parts that changed).
    virtual NResult presentRenderLoopFrame(NGLWindowsContext* context) = 0;
    // The next frame draws everything: what the window shows is lost or stale.
    virtual void redrawRenderLoopScene() = 0;
    // Around a reset of the device: the resources bound to it let go of it, then come back.
    virtual void prepareRenderLoopReset() = 0;
    virtual void restoreRenderLoopReset() = 0;
    // The context was made anew on a new device: the scene's resources are made again on it.
    virtual NResult recreateRenderLoopResources() = 0;

protected:
    ~MQDRenderLoopScene() = default;
};

class QDRenderLoop {
public:
    enum class Frame {
        kNothingDrawn,  // the scene had nothing new
        kPresented,     // a frame reached the window
        kNotShown,      // the device or the window is in trouble: no frame now, later ones will try
        kFailed,        // the device cannot go on: the view reports it
    };

    struct Options {
        // The view's log tag and the object its lines name.
        const char* logTag = "RenderLoop";
        const void* logObject = nullptr;
        // A device lost for longer than this (seconds) is a failure; 0: it may stay lost.
        double lostDeviceLimit = 0;
        // A context left broken by a failed recreation is reset on each frame (else no frame is drawn
        // on it any more).
        bool resetWhenBroken = false;
    };
    // Seconds on a monotonic clock (the lost device's timing).
    using Clock = std::function<double()>;

    QDRenderLoop(MQDRenderLoopScene* scene, Options options, Clock clock = Clock());

    // A new context: no trouble known yet, no frame shown on it yet.
    void contextMade();
    // One frame on the context, under its lock.
    Frame renderFrame(NGLWindowsContext* context);
    // Resets the context's device (the caller holds the context's lock): 0, the context's result.
    int32_t resetDevice(NGLWindowsContext* context);

    bool deviceLost() const { return deviceLost_; }
    bool contentOccluded() const { return contentOccluded_; }
    // False once a recreation of the context failed.
    bool contextUsable() const { return contextUsable_; }

private:
    Frame troubledDevice(NGLWindowsContext* context);
    Frame presentFailed(NGLWindowsContext* context, int32_t presented);
    Frame recreate(NGLWindowsContext* context);
    double now() const;

    MQDRenderLoopScene* scene_;
    Options options_;
    Clock clock_;
    bool deviceLost_ = false;
    bool contentOccluded_ = false;
    bool contextUsable_ = true;
    bool lostLimitLogged_ = false;
    double lostSince_ = 0;
    int64_t framesShown_ = 0;
};
