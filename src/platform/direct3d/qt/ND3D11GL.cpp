#include "platform/direct3d/qt/ND3D11GL.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QScreen>
#include <QSurface>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

#include "foundation/core/NLog.h"

namespace nd3d11 {

namespace {

constexpr char kND3D11GLTag[] = "D3D11GL";
// The reset status answers of the GL (none of them is "no error").
constexpr GLenum kGLNoError = 0;

// The share group and what was learnt of it. Made once and kept for the whole process: threads
// that end after the application object still find it.
struct Group {
    std::mutex lock;
    uint64_t generation = 0;  // of the present group; 0 when there is none
    bool lost = false;
    bool unavailable = false;  // a try to make one failed: no GL in this process
    QOpenGLContext* root = nullptr;
    QOffscreenSurface* surface = nullptr;
    QSurfaceFormat format;
    bool software = false;
    uint32_t maxTextureSize = 0;
    std::string renderer;
    bool haveScreen = false;
    NDXGIModeDesc screen;
    std::vector<ThreadGL*> threads;           // contexts of the present group, of every thread
    std::vector<QOffscreenSurface*> retired;  // surfaces of lost groups, which old contexts may still use
    uint64_t lastGeneration = 0;
};

Group& group() {
    static Group* shared = new Group;  // kept for the whole process
    return *shared;
}

std::atomic<uint64_t> serials{3};  // 1, 2 and 3 name the default state objects
std::atomic<bool> fencesHeld{false};

void deleteThreadObjects(ThreadGL& thread) {
    QOpenGLFunctions_3_3_Core* f = thread.gl;
    GLuint framebuffers[] = {thread.drawFramebuffer, thread.readFramebuffer, thread.writeFramebuffer};
    f->glDeleteFramebuffers(3, framebuffers);
    f->glDeleteVertexArrays(1, &thread.vertexArray);
    f->glDeleteBuffers(28, thread.paddedUniforms);
}

// Ends a thread's context: on its own thread. The GL objects of the context go with it while its
// group still lives; a context of a lost group is only let go.
void endThread(ThreadGL* thread) {
    if (!thread) return;
    Group& shared = group();
    bool live;
    {
        std::lock_guard<std::mutex> hold(shared.lock);
        live = shared.generation == thread->generation && !shared.lost;
        auto found = std::find(shared.threads.begin(), shared.threads.end(), thread);
        if (found != shared.threads.end()) shared.threads.erase(found);
    }
    // Once the application object is gone, so is the platform under the context: it is left as it is.
    if (QCoreApplication::instance() == nullptr) {
        delete thread;
        return;
    }
    if (live && thread->makeCurrent()) deleteThreadObjects(*thread);
    if (QOpenGLContext::currentContext() == thread->context) thread->context->doneCurrent();
    delete thread->context;
    delete thread;
}

struct ThreadHolder {
    ThreadGL* thread = nullptr;
    ~ThreadHolder() { endThread(thread); }
};
thread_local ThreadHolder tThread;

GLuint makeFramebuffer(QOpenGLFunctions_3_3_Core* f) {
    GLuint name = 0;
    f->glGenFramebuffers(1, &name);
    return name;
}

void lookAtScreen(Group& shared) {
    QScreen* screen = QGuiApplication::primaryScreen();
    shared.haveScreen = screen != nullptr;
    if (!screen) return;
    QSize size = screen->size() * screen->devicePixelRatio();
    NDXGIModeDesc mode;
    mode.width = uint32_t(size.width());
    mode.height = uint32_t(size.height());
    mode.refreshRate.numerator = uint32_t(std::lround(screen->refreshRate() * 1000.0));
    mode.refreshRate.denominator = 1000;
    mode.format = kNDXGIFormatR8G8B8A8UNorm;
    shared.screen = mode;
}

// Makes the group: the root context (never current again after this) and the offscreen surface.
bool makeGroup(Group& shared) {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setOption(QSurfaceFormat::ResetNotification);
    format.setSwapInterval(0);
    auto root = std::make_unique<QOpenGLContext>();
    root->setFormat(format);
    if (!root->create()) {
        nlog(kND3D11GLTag, nullptr, kNLogLevelDebug, "no OpenGL context can be made here.");
        return false;
    }
    QSurfaceFormat actual = root->format();
    if (actual.version() < qMakePair(3, 3) || actual.profile() == QSurfaceFormat::CompatibilityProfile) {
        nlog(kND3D11GLTag, nullptr, kNLogLevelDebug, "the OpenGL here is %d.%d, not 3.3 core.",
             actual.majorVersion(), actual.minorVersion());
        return false;
    }
    auto surface = std::make_unique<QOffscreenSurface>();
    surface->setFormat(actual);
    surface->create();
    if (!surface->isValid() || !root->makeCurrent(surface.get())) {
        nlog(kND3D11GLTag, nullptr, kNLogLevelDebug, "no offscreen surface for OpenGL.");
        return false;
    }
    auto* f = root->versionFunctions<QOpenGLFunctions_3_3_Core>();
    if (!f || !f->initializeOpenGLFunctions()) {
        root->doneCurrent();
        return false;
    }
    const char* renderer = reinterpret_cast<const char*>(f->glGetString(GL_RENDERER));
    shared.renderer = renderer ? renderer : "";
    GLint maxSize = 0;
    f->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    shared.maxTextureSize = uint32_t(maxSize);
    shared.software = shared.renderer.find("llvmpipe") != std::string::npos ||
                      shared.renderer.find("softpipe") != std::string::npos ||
                      shared.renderer.find("swrast") != std::string::npos;
    root->doneCurrent();
    shared.format = actual;
    shared.root = root.release();
    shared.surface = surface.release();
    shared.generation = ++shared.lastGeneration;
    shared.lost = false;
    nlog(kND3D11GLTag, nullptr, kNLogLevelInfo, "OpenGL share group %lld on \"%s\".",
         (long long)shared.generation, shared.renderer.c_str());
    return true;
}

// The present group goes (GUI thread): its root context now, its surface when no old context can
// still use it (at the shutdown).
void dropGroup(Group& shared, bool keepSurface) {
    delete shared.root;
    shared.root = nullptr;
    if (keepSurface)
        shared.retired.push_back(shared.surface);
    else
        delete shared.surface;
    shared.surface = nullptr;
    shared.generation = 0;
    shared.threads.clear();
}

}  // namespace

Fence::~Fence() {
    if (!sync) return;
    ThreadGL* thread = gl::existing();
    if (thread && thread->generation == generation && thread->makeCurrent()) thread->gl->glDeleteSync(sync);
}

bool ThreadGL::makeCurrent() {
    if (QOpenGLContext::currentContext() == context) return true;
    return context->makeCurrent(surface);
}

bool ThreadGL::resetReported() {
    if (!context->isValid()) return true;
    return resetStatus && resetStatus() != kGLNoError;
}

namespace gl {

bool isGuiThread() {
    QCoreApplication* application = QCoreApplication::instance();
    return application && application->thread() == QThread::currentThread();
}

bool prepare() {
    Group& shared = group();
    if (!isGuiThread() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        std::lock_guard<std::mutex> hold(shared.lock);
        return shared.generation != 0 && !shared.lost;
    }
    std::lock_guard<std::mutex> hold(shared.lock);
    if (shared.generation != 0 && !shared.lost) return true;
    if (shared.unavailable) return false;
    lookAtScreen(shared);
    if (shared.generation != 0) dropGroup(shared, true);  // lost: old contexts may still be current on it
    if (!makeGroup(shared)) {
        shared.unavailable = true;
        return false;
    }
    return true;
}

ThreadGL* existing() {
    ThreadGL* thread = tThread.thread;
    if (!thread) return nullptr;
    Group& shared = group();
    std::lock_guard<std::mutex> hold(shared.lock);
    return thread->generation == shared.generation && !shared.lost ? thread : nullptr;
}

ThreadGL* current() {
    if (isGuiThread()) prepare();
    Group& shared = group();
    uint64_t generation;
    {
        std::lock_guard<std::mutex> hold(shared.lock);
        if (shared.generation == 0 || shared.lost) return nullptr;
        generation = shared.generation;
    }
    ThreadGL* thread = tThread.thread;
    if (thread && thread->generation != generation) {
        tThread.thread = nullptr;
        endThread(thread);
        thread = nullptr;
    }
    if (!thread) {
        QOpenGLContext* root;
        QOffscreenSurface* surface;
        QSurfaceFormat format;
        {
            std::lock_guard<std::mutex> hold(shared.lock);
            if (shared.generation != generation || shared.lost) return nullptr;
            root = shared.root;
            surface = shared.surface;
            format = shared.format;
        }
        auto made = std::make_unique<ThreadGL>();
        made->context = new QOpenGLContext;
        made->context->setFormat(format);
        made->context->setShareContext(root);
        made->surface = surface;
        made->generation = generation;
        made->id = nextSerial();
        if (!made->context->create() || !made->context->makeCurrent(surface)) {
            nlog(kND3D11GLTag, nullptr, kNLogLevelDebug, "no OpenGL context for this thread.");
            delete made->context;
            return nullptr;
        }
        made->gl = made->context->versionFunctions<QOpenGLFunctions_3_3_Core>();
        if (!made->gl || !made->gl->initializeOpenGLFunctions()) {
            made->context->doneCurrent();
            delete made->context;
            return nullptr;
        }
        QFunctionPointer reset = made->context->getProcAddress("glGetGraphicsResetStatus");
        if (!reset) reset = made->context->getProcAddress("glGetGraphicsResetStatusARB");
        made->resetStatus = reinterpret_cast<GLenum (*)()>(reset);
        made->drawFramebuffer = makeFramebuffer(made->gl);
        made->readFramebuffer = makeFramebuffer(made->gl);
        made->writeFramebuffer = makeFramebuffer(made->gl);
        made->gl->glGenVertexArrays(1, &made->vertexArray);
        made->gl->glBindVertexArray(made->vertexArray);
        made->gl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
        made->gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        thread = made.release();
        tThread.thread = thread;
        std::lock_guard<std::mutex> hold(shared.lock);
        shared.threads.push_back(thread);
    }
    if (!thread->makeCurrent()) {
        if (!thread->context->isValid()) markLost(generation);
        return nullptr;
    }
    return thread;
}

uint64_t generation() {
    Group& shared = group();
    std::lock_guard<std::mutex> hold(shared.lock);
    return shared.lost ? 0 : shared.generation;
}

bool isLost(uint64_t generation) {
    Group& shared = group();
    std::lock_guard<std::mutex> hold(shared.lock);
    return generation != shared.generation || shared.lost;
}

void markLost(uint64_t generation) {
    Group& shared = group();
    std::lock_guard<std::mutex> hold(shared.lock);
    if (generation == shared.generation && !shared.lost) {
        shared.lost = true;
        nlog(kND3D11GLTag, nullptr, kNLogLevelInfo, "OpenGL share group %lld lost.", (long long)generation);
    }
}

bool isSoftware() {
    Group& shared = group();
    std::lock_guard<std::mutex> hold(shared.lock);
    return shared.software;
}

uint32_t maxTextureSize() {
    Group& shared = group();
    std::lock_guard<std::mutex> hold(shared.lock);
    return shared.maxTextureSize;
}

std::string renderer() {
    Group& shared = group();
    std::lock_guard<std::mutex> hold(shared.lock);
    return shared.renderer;
}

QSurfaceFormat surfaceFormat() {
    Group& shared = group();
    std::lock_guard<std::mutex> hold(shared.lock);
    return shared.format;
}

bool primaryScreenMode(NDXGIModeDesc* mode) {
    Group& shared = group();
    if (isGuiThread() && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        std::lock_guard<std::mutex> hold(shared.lock);
        lookAtScreen(shared);
    }
    std::lock_guard<std::mutex> hold(shared.lock);
    if (!shared.haveScreen) return false;
    *mode = shared.screen;
    return true;
}

FencePtr insertFence(ThreadGL& thread) {
    auto fence = std::make_shared<Fence>();
    fence->sync = thread.gl->glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    fence->contextId = thread.id;
    fence->generation = thread.generation;
    thread.gl->glFlush();
    return fence;
}

bool fenceSignaled(ThreadGL& thread, Fence& fence, bool wait) {
    if (!fence.sync || fence.generation != thread.generation) return true;  // nothing left to wait for
    if (!wait && fencesHeld.load()) return false;
    constexpr GLuint64 kSecond = 1000000000ull;
    for (;;) {
        GLenum state = thread.gl->glClientWaitSync(fence.sync, 0, wait ? kSecond : 0);
        if (state == GL_ALREADY_SIGNALED || state == GL_CONDITION_SATISFIED) return true;
        if (state == GL_WAIT_FAILED) return true;  // a broken fence holds nothing back
        if (!wait) return false;
    }
}

void waitForFence(ThreadGL& thread, const Fence& fence) {
    if (fence.sync && fence.contextId != thread.id && fence.generation == thread.generation)
        thread.gl->glWaitSync(fence.sync, 0, GL_TIMEOUT_IGNORED);
}

void holdFences(bool held) {
    fencesHeld.store(held);
}

void releaseWindow(const QSurface* window) {
    ThreadGL* thread = tThread.thread;
    if (!window || !thread || QOpenGLContext::currentContext() != thread->context) return;
    if (thread->context->surface() == window) (void)thread->context->makeCurrent(thread->surface);
}

uint64_t nextSerial() {
    return serials.fetch_add(1) + 1;
}

void shutdown() {
    Group& shared = group();
    if (!isGuiThread()) return;
    // This thread's context goes first, while its group is still whole.
    ThreadGL* own = tThread.thread;
    tThread.thread = nullptr;
    endThread(own);
    std::lock_guard<std::mutex> hold(shared.lock);
    if (shared.generation != 0) dropGroup(shared, false);
    for (QOffscreenSurface* surface : shared.retired) delete surface;
    shared.retired.clear();
    shared.lost = false;
    shared.unavailable = false;
}

}  // namespace gl

}  // namespace nd3d11
