// The GL under the Direct3D 11 stand-in: one share group for the process, made on the GUI thread
// (a root context and an offscreen surface that every context of the group is made current on;
// rendering only ever goes to framebuffer objects), a GL context per thread that calls a device,
// and fences between those contexts. Private to the stand-in.
//
// The share group lives until nd3d11ShutdownGL or until it is lost (the GL reports a reset, or a
// context cannot be made current any more); the next preparation on the GUI thread then makes a new
// one with a new generation number, and everything made in the old one answers "device removed".
#pragma once

#include <QOpenGLFunctions_3_3_Core>
#include <QSurfaceFormat>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/direct3d/ND3D11Api.h"

class QOpenGLContext;
class QOffscreenSurface;
class QSurface;

namespace nd3d11 {

// A GL sync object of one context; deleted (in a context of its group) with its last holder.
struct Fence {
    GLsync sync = nullptr;
    uint64_t contextId = 0;
    uint64_t generation = 0;
    ~Fence();
};
using FencePtr = std::shared_ptr<Fence>;

// What one GL context has applied, so that a repeated state costs no GL call. Serials name the state
// objects (1, 2, 3: the defaults); 0 is "unknown, apply again".
struct AppliedState {
    uint64_t blend = 0;
    float blendFactor[4] = {-1, -1, -1, -1};
    uint64_t depthStencil = 0;
    uint32_t stencilRef = 0xFFFFFFFFu;
    uint64_t rasterizer = 0;
    bool viewportKnown = false;
    ND3D11Viewport viewport;
    bool scissorKnown = false;
    ND3D11Rect scissor;
    uint64_t attachments[9] = {};  // the draw framebuffer's colour targets and depth (texture serials)
    bool attachmentsKnown = false;
    void forget() { *this = AppliedState(); }
};

// The GL context of one thread.
class ThreadGL {
public:
    QOpenGLContext* context = nullptr;
    QOpenGLFunctions_3_3_Core* gl = nullptr;
    QOffscreenSurface* surface = nullptr;
    uint64_t id = 0;
    uint64_t generation = 0;
    // Framebuffers: the draw target of the pipeline, and two for clears, copies and read-back.
    GLuint drawFramebuffer = 0;
    GLuint readFramebuffer = 0;
    GLuint writeFramebuffer = 0;
    GLuint vertexArray = 0;
    uint32_t enabledAttributes = 0;  // of the vertex array
    // Uniform buffers standing in for constant buffers smaller than their block (zero past the end).
    GLuint paddedUniforms[28] = {};
    AppliedState applied;
    // glGetGraphicsResetStatus where the GL has it.
    GLenum (*resetStatus)() = nullptr;

    // Current on the calling thread (its own thread); false when it cannot be made so.
    bool makeCurrent();
    // The GL reports that the group was reset.
    bool resetReported();
};

namespace gl {

bool isGuiThread();
// On the GUI thread: makes the share group when there is none (or the last one was lost) and
// answers whether there is one now. Elsewhere: whether there is one.
bool prepare();
// The calling thread's context, current; null without a usable share group or when the thread
// cannot have a context.
ThreadGL* current();
// The calling thread's context only when it already exists for the present group (no creation).
ThreadGL* existing();

// The present share group's generation (0 when there is none).
uint64_t generation();
bool isLost(uint64_t generation);
void markLost(uint64_t generation);
bool isSoftware();
uint32_t maxTextureSize();
std::string renderer();
QSurfaceFormat surfaceFormat();

// The primary screen as the last look on the GUI thread found it (false without a screen).
bool primaryScreenMode(NDXGIModeDesc* mode);

// A fence after the context's work so far, sent on its way (glFlush).
FencePtr insertFence(ThreadGL& thread);
// Whether the fence has signalled; with `wait`, waits until it has.
bool fenceSignaled(ThreadGL& thread, Fence& fence, bool wait);
// Makes the context's later commands wait for another context's fence.
void waitForFence(ThreadGL& thread, const Fence& fence);
void holdFences(bool held);

// GUI thread: the calling thread's context, when it is current on the window, goes back to the
// offscreen surface (the window's surface is about to go, or the window leaves the stand-in).
void releaseWindow(const QSurface* window);

// A number no other object of the process has (never 0).
uint64_t nextSerial();

void shutdown();

}  // namespace gl

}  // namespace nd3d11
