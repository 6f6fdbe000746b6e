#include "renderer/QDRenderLoop.h"

#include <chrono>
#include <utility>

#include "foundation/core/NLog.h"
#include "ngl/NGLContext.h"
#include "ngl/NGLWindowsContext.h"

QDRenderLoop::QDRenderLoop(MQDRenderLoopScene* scene, Options options, Clock clock)
    : scene_(scene), options_(options), clock_(std::move(clock)) {}

double QDRenderLoop::now() const {
    if (clock_) return clock_();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void QDRenderLoop::contextMade() {
    deviceLost_ = false;
    contentOccluded_ = false;
    contextUsable_ = true;
    lostLimitLogged_ = false;
    lostSince_ = 0;
    framesShown_ = 0;
}

QDRenderLoop::Frame QDRenderLoop::renderFrame(NGLWindowsContext* context) {
    if (!context) return Frame::kNothingDrawn;
    NGLContextLockGuard hold(context);
    if (!contextUsable_) {
        if (!options_.resetWhenBroken) return Frame::kNothingDrawn;
        if (resetDevice(context) == -1) {
            nlog(options_.logTag, options_.logObject, kNLogLevelWarn, "failed to reset device, error.");
            return Frame::kFailed;
        }
        return Frame::kNotShown;
    }
    if (deviceLost_) {
        const Frame troubled = troubledDevice(context);
        if (troubled != Frame::kPresented) return troubled;
    } else if (contentOccluded_) {
        const int32_t result = context->checkPresent().code();
        if (result == kNGLContextWindowOccluded) return Frame::kNotShown;
        if (result == 0) nlog(options_.logTag, options_.logObject, kNLogLevelDebug, "can render to device.");
        contentOccluded_ = false;
        // The frame that could not be shown while the window was hidden is drawn again now, even when
        // nothing changed since (otherwise the window stays blank until the picture changes).
        scene_->redrawRenderLoopScene();
    } else if (framesShown_ == 0 && context->checkPresent().code() == kNGLContextWindowOccluded) {
        // A window not on the screen yet gets no frame (it could not show it): the first frame is
        // drawn when the window shows, with all that arrived meanwhile.
        contentOccluded_ = true;
        return Frame::kNotShown;
    }

    if (!scene_->drawRenderLoopFrame()) return Frame::kNothingDrawn;
    const int32_t presented = scene_->presentRenderLoopFrame(context).code();
    if (presented == 0) {
        ++framesShown_;
        return Frame::kPresented;
    }
    return presentFailed(context, presented);
}

// A lost device: waits while it is lost, resets it once it can be; kPresented when the frame may be
// drawn.
QDRenderLoop::Frame QDRenderLoop::troubledDevice(NGLWindowsContext* context) {
    if (options_.lostDeviceLimit > 0 && now() - lostSince_ > options_.lostDeviceLimit) {
        if (!lostLimitLogged_)
            nlog(options_.logTag, options_.logObject, kNLogLevelWarn,
                 "device is lost for a second already, error.");
        lostLimitLogged_ = true;
        return Frame::kFailed;
    }
    switch (context->deviceState()) {
        case kNGLDeviceLost:
            return Frame::kNotShown;
        case kNGLDeviceReadyToReset: {
            const int32_t result = resetDevice(context);
            if (result == kNGLContextDeviceLost) return Frame::kNotShown;
            if (result == -1) {
                nlog(options_.logTag, options_.logObject, kNLogLevelWarn, "reset failed, error.");
                return Frame::kFailed;
            }
            if (result == 0) {
                nlog(options_.logTag, options_.logObject, kNLogLevelInfo,
                     "device restored after lost state.");
                deviceLost_ = false;
                lostLimitLogged_ = false;
            }
            return Frame::kPresented;
        }
        case kNGLDeviceFailed:
            nlog(options_.logTag, options_.logObject, kNLogLevelWarn, "device is in incorrect state, error.");
            return Frame::kFailed;
        default:
            return Frame::kPresented;
    }
}

QDRenderLoop::Frame QDRenderLoop::presentFailed(NGLWindowsContext* context, int32_t presented) {
    // What this frame drew was not shown: the next frame shows everything.
    scene_->redrawRenderLoopScene();
    // A window off the screen (minimised, covered, not yet shown) answers occluded: no failure, the
    // frame is drawn again when it shows.
    if (presented != kNGLContextWindowOccluded)
        nlog(options_.logTag, options_.logObject, kNLogLevelWarn, "failed to swap buffers.");
    switch (presented) {
        case kNGLContextDeviceRemoved:
        case kNGLContextDeviceReset:
            return recreate(context);
        case kNGLContextDeviceLost:
            nlog(options_.logTag, options_.logObject, kNLogLevelWarn, "device is lost.");
            deviceLost_ = true;
            lostSince_ = now();
            return Frame::kNotShown;
        case kNGLContextWindowOccluded:
            nlog(options_.logTag, options_.logObject, kNLogLevelDebug, "window content is not visible.");
            contentOccluded_ = true;
            deviceLost_ = false;
            lostSince_ = 0;
            return Frame::kNotShown;
        default:
            nlog(options_.logTag, options_.logObject, kNLogLevelWarn, "unknown swap buffers error, error.");
            return Frame::kFailed;
    }
}

QDRenderLoop::Frame QDRenderLoop::recreate(NGLWindowsContext* context) {
    nlog(options_.logTag, options_.logObject, kNLogLevelWarn,
         "device was removed or reset, recreating context.");
    contextUsable_ = false;
    if (context->recreate().failed()) {
        nlog(options_.logTag, options_.logObject, kNLogLevelWarn, "failed to recreate context.");
        return Frame::kFailed;
    }
    (void)context->setMultithreadProtected(true);
    context->setupDefaultStates();
    nlog(options_.logTag, options_.logObject, kNLogLevelInfo, "reloading assets.");
    const NResult reloaded = scene_->recreateRenderLoopResources();
    if (reloaded.failed()) {
        nlog(options_.logTag, options_.logObject, kNLogLevelWarn, "assets reload failed with result [%d].",
             int(reloaded.code()));
        return Frame::kFailed;
    }
    nlog(options_.logTag, options_.logObject, kNLogLevelInfo, "context recreated.");
    contextUsable_ = true;
    deviceLost_ = false;
    contentOccluded_ = false;
    lostSince_ = 0;
    scene_->redrawRenderLoopScene();
    return Frame::kNotShown;
}

int32_t QDRenderLoop::resetDevice(NGLWindowsContext* context) {
    if (!context) return -1;
    nlog(options_.logTag, options_.logObject, kNLogLevelDebug, "resetting context.");
    // The resources bound to the device let go of it before the reset and come back after it.
    scene_->prepareRenderLoopReset();
    const int32_t result = context->resetDevice().code();
    if (result != 0) {
        deviceLost_ = result == kNGLContextDeviceLost;
        if (deviceLost_) lostSince_ = now();
        nlog(options_.logTag, options_.logObject, kNLogLevelWarn, "device reset failed with error [%d].",
             result);
        return result;
    }
    nlog(options_.logTag, options_.logObject, kNLogLevelDebug, "device reset successful.");
    scene_->restoreRenderLoopReset();
    context->setupDefaultStates();
    scene_->redrawRenderLoopScene();
    return 0;
}
