// The portable base of the render contexts: the options record a context is created with and the
// context object that holds it. A context binds the render core to one window and one graphics API;
// the back-end contexts (Direct3D 11, Direct3D 9) derive from it and add the device, the swap chain
// and presenting. The render manager creates the state manager of a context's back end from the
// options (NGLStateManager::stateManagerForContext).
//
// Threading: a context is used on the thread of its view; `lock` and `unlock` bracket a frame (the
// base does nothing there, the back-end contexts take their own lock).
//
// Lifetime: reference counted; the state manager keeps its context retained.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"

// The graphics APIs. Only the two Direct3D back ends exist in this system; the other two numbers
// name state-manager classes that are never registered.
enum NGLContextBackend : int32_t {
    kNGLBackendOpenGL = 0,
    kNGLBackendDirect3D9 = 1,
    kNGLBackendDirect3D11 = 2,
    kNGLBackendMetal = 3,
};

// Results of the contexts' presenting and reset operations.
enum : int32_t {
    kNGLContextDeviceRemoved = -4000,
    kNGLContextDeviceReset = -4001,
    kNGLContextDeviceLost = -4002,
    kNGLContextWindowOccluded = -4003,
};

// Copied whole into the context at creation.
struct NGLContextOptions {
    int32_t backend = kNGLBackendOpenGL;  // an NGLContextBackend
    int32_t rasterizer = 0;               // 0 the hardware device, 1 a software rasteriser
    int32_t sampleCount = 1;              // reported by the context
    uint8_t depthBuffer = 0;              // an automatic depth buffer (Direct3D 9 only)
    uint8_t fullscreen = 0;               // 0: windowed swap chain
    uint8_t vsync = 0;                    // present on the vertical blank
    float screenScale = 1.0f;             // the three scale factors, kept with the options
    float interfaceScale = 1.0f;
    float contentScale = 1.0f;
};

class NGLContext : public NObject {
    N_OBJECT(NGLContext)
public:
    NGLContext() = default;
    explicit NGLContext(const NGLContextOptions& options) : options_(options) {}
    void* cast(const char* token) override;

    // ---- virtual operations, in this order ----
    // Copies the record.
    virtual void setOptions(const NGLContextOptions& options);
    // Around a frame; nothing here.
    virtual void lock();
    virtual void unlock();

    const NGLContextOptions& options() const { return options_; }
    int32_t backendType() const { return options_.backend; }

protected:
    ~NGLContext() override = default;

    NGLContextOptions options_;
};

// Holds a context's lock for a scope, and the context itself, so that every way out of a frame lets
// the lock go (a forgotten unlock on one return path would block the view's thread at its next frame).
// `unlock` leaves early, before calling out (an error report); a null context holds nothing.
class NGLContextLockGuard {
public:
    explicit NGLContextLockGuard(NGLContext* context) : context_(context) {
        if (context_) context_->lock();
    }
    ~NGLContextLockGuard() { unlock(); }
    NGLContextLockGuard(const NGLContextLockGuard&) = delete;
    NGLContextLockGuard& operator=(const NGLContextLockGuard&) = delete;

    void unlock() {
        if (!context_) return;
        NRef<NGLContext> context = std::move(context_);
        context->unlock();
    }
    bool holds() const { return bool(context_); }

private:
    NRef<NGLContext> context_;
};
