// The render-state manager: the one object through which the scene graph, the render manager and the
// video sprites talk to the graphics API. It begins and ends frames, binds render targets, clears,
// sets the depth, blend, cull, scissor and viewport state, reads pixels back, builds projections and
// creates the back end's frame buffers, programs, textures and vertex buffers. Each back end derives
// from it and implements the abstract operations; this base class keeps what every back end shares:
//
// - the registry of live resources (textures, models, effects, frame buffers; borrowed pointers in
//   registration order), which lets the manager release every device object, rebuild them after the
//   context was re-created (`recreateResources`, stopping at the first failure) and carry them across
//   a device reset (`resourcesWillReset` / `resourcesDidReset`);
// - the current offscreen target (`setFrameBuffer`, `restoreMainRenderTarget`);
// - a stack of saved blend states, and two lists of objects kept alive for one more frame.
//
// Creation: `stateManagerForContext` makes the state manager class of the context's back end by name
// through the class registry ("NGLOpenGLStateManager", "NGLDirectX9StateManager",
// "NGLDirectX11StateManager", "NGLMetalStateManager"; only the two Direct3D ones exist), gives it the
// context and lets it drop its cached state once.
//
// Threading: the device operations run on the GUI thread during the frame. The registry and the
// release lists are guarded by the manager's lock, since resources are made and destroyed on several
// threads (a texture freed by a transaction entry, a video texture filled by a decoding pipeline).
// The registry walks hold the lock for their whole run (the lock is re-entrant, so a resource that
// makes or drops another resource from inside a walk does so safely); a resource leaves the registry
// before any of its destructors runs.
//
// Lifetime: every registered resource retains the manager (directly or through its program or
// buffer), so the registry never outlives what it lists and never owns it. The current frame buffer
// is retained, and retains the manager in turn: `releaseOwnResources` (run by `releaseResources` at
// the render manager's shutdown) breaks that cycle.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/containers/NGeometry.h"
#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/core/NVector.h"
#include "ngl/NGLMath.h"

class NClassRegistry;
class NGLContext;
class NGLEffect;
class NGLFrameBuffer;
class NGLModel;
class NGLProgram;
class NGLTexture;
class NGLVertexBuffer;
class NMutableArray;

// Blend modes.
enum : int32_t {
    kNGLBlendOff = 0,
    kNGLBlendAlpha = 1,          // source × source alpha + destination × (1 − source alpha)
    kNGLBlendPremultiplied = 2,  // source × 1 + destination × (1 − source alpha)
    kNGLBlendReplace = 3,        // source × 1 + destination × 0, blending on
    kNGLBlendCustom = 4,         // the four factors of setBlendFunc
};

// Blend factors.
enum : int32_t {
    kNGLBlendFactorZero = 0,
    kNGLBlendFactorOne = 1,
    kNGLBlendFactorSourceAlpha = 2,
    kNGLBlendFactorOneMinusSourceAlpha = 3,
    kNGLBlendFactorDestinationAlpha = 4,
    kNGLBlendFactorOneMinusDestinationAlpha = 5,
};

// Masks of `clear`.
enum : uint32_t {
    kNGLClearColor = 1,
    kNGLClearDepth = 2,
};

// Flags of `recreateResources`.
enum : uint32_t {
    kNGLRecreateTextures = 1,
    kNGLRecreateModels = 2,
    kNGLRecreateEffects = 4,
    kNGLRecreateAll = 7,
};

// The pixel format `readPixels` accepts: four bytes red, green, blue, alpha.
constexpr int32_t kNGLReadPixelsRGBA = 0;

struct NGLBlendFunc {
    int32_t source = kNGLBlendFactorOne;
    int32_t destination = kNGLBlendFactorZero;
    int32_t sourceAlpha = kNGLBlendFactorOne;
    int32_t destinationAlpha = kNGLBlendFactorZero;
};

struct NGLViewport {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// One registry list: borrowed pointers in registration order, and the positions of the walks in
// progress, so that an item that leaves the list during a walk (on the walking thread) is neither
// skipped nor visited twice. Used under the state manager's lock.
template <class T>
struct NGLResourceList {
    std::vector<T*> items;
    std::vector<int64_t*> walks;

    void add(T* item) { items.push_back(item); }
    // Deletes the first occurrence and keeps the order of the rest.
    void remove(T* item) {
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i] == item) {
                items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
                for (int64_t* position : walks)
                    if (static_cast<int64_t>(i) <= *position) --*position;
                return;
            }
    }
    bool contains(T* item) const {
        for (T* listed : items)
            if (listed == item) return true;
        return false;
    }
    // Visits every item in order until `visit` answers false; answers whether it ran to the end.
    template <class Visit>
    bool walk(Visit&& visit) {
        int64_t i = 0;
        walks.push_back(&i);
        bool completed = true;
        for (; i < static_cast<int64_t>(items.size()); ++i)
            if (!visit(items[static_cast<size_t>(i)])) {
                completed = false;
                break;
            }
        walks.pop_back();
        return completed;
    }
};

class NGLStateManager : public NObject {
    N_OBJECT(NGLStateManager)
public:
    // The class name of the state manager of a back end (an NGLContextBackend), or null.
    static const char* classNameForBackend(int32_t backend);
    // Creates the state manager of the context's back end through the shared class registry (or the
    // given one), then `setContext` and `releaseOwnResources`. Null for a null context and for a back
    // end whose class is not registered (logged).
    static NRef<NGLStateManager> stateManagerForContext(NGLContext* context);
    static NRef<NGLStateManager> stateManagerForContext(NGLContext* context, NClassRegistry* registry);

    void* cast(const char* token) override;

    // ---- virtual operations, in the back ends' order; "base" marks what this class does ----
    // Base: keeps the context (retained, replacing the previous).
    virtual void setContext(NGLContext* context);
    // Binds the frame buffer's colour and depth targets; −5 or −1 for one of another back end.
    virtual NResult bindFrameBuffer(NGLFrameBuffer* frameBuffer) = 0;
    // Binds the context's back buffer and its depth target again.
    virtual NResult bindMainRenderTarget() = 0;
    // Base: every registered texture's, model's, effect's and frame buffer's device objects are
    // released, in this order of lists and in list order; then releaseOwnResources. Back ends drop
    // their own cached objects first.
    virtual void releaseResources();
    // Base: forgets the current frame buffer. Back ends also drop their cached state objects.
    virtual void releaseOwnResources();
    virtual NResult beginFrame() = 0;
    // Base: beginFrame.
    virtual NResult beginOffscreenFrame(bool flag);
    // Ends the frame; called even when beginFrame failed.
    virtual NResult endFrame(bool flag) = 0;
    // Base: null restores the main target; the current frame buffer again (isEqual) does nothing and
    // answers 0; otherwise the frame buffer becomes current (even when binding it fails) and is bound.
    virtual NResult setFrameBuffer(NGLFrameBuffer* frameBuffer);
    // Red, green, blue, alpha in 0..1, used by `clear`.
    virtual void setClearColor(float red, float green, float blue, float alpha) = 0;
    // kNGLClearColor and/or kNGLClearDepth (depth 1.0), on the current target.
    virtual NResult clear(uint32_t mask) = 0;
    virtual bool isDepthTestEnabled() = 0;
    virtual NResult setDepthTestEnabled(bool enabled) = 0;
    virtual bool isDepthWriteEnabled() = 0;
    virtual NResult setDepthWriteEnabled(bool enabled) = 0;
    // The last viewport set.
    virtual NGLViewport viewport() = 0;
    // Origin at the bottom left. Without keepOrientation a display turned by a quarter turn swaps
    // width and height.
    virtual NResult setViewport(int32_t x, int32_t y, int32_t width, int32_t height,
                                bool keepOrientation) = 0;
    // Copies pixels of the bound target (origin bottom left) into the buffer of `destinationLength`
    // bytes; only kNGLReadPixelsRGBA. A destination too small for the rectangle is refused.
    virtual NResult readPixels(int32_t x, int32_t y, int32_t width, int32_t height, void* destination,
                               uint64_t destinationLength, int32_t pixelFormat) = 0;
    // Direct3D 11 answers 0 and does nothing, Direct3D 9 answers −7.
    virtual NResult setLineWidth(float width) = 0;
    virtual int32_t blendMode() = 0;
    // The same mode again changes nothing.
    virtual NResult setBlendMode(int32_t mode) = 0;
    virtual NGLBlendFunc blendFunc() = 0;
    // Applied only while the blend mode is kNGLBlendCustom.
    virtual NResult setBlendFunc(int32_t source, int32_t destination, int32_t sourceAlpha,
                                 int32_t destinationAlpha) = 0;
    virtual bool isCullFaceEnabled() = 0;
    virtual NResult setCullFaceEnabled(bool enabled) = 0;
    virtual bool isFrontFaceCCW() = 0;
    virtual NResult setFrontFaceCCW(bool ccw) = 0;
    virtual int32_t maxVertexUniformComponents() = 0;
    virtual int32_t maxFragmentUniformComponents() = 0;
    virtual NIntSize maxTextureSize() = 0;
    virtual NIntSize maxRenderTargetSize() = 0;
    virtual NResult setPolygonOffsetEnabled(bool enabled) = 0;
    virtual NResult setScissorTestEnabled(bool enabled) = 0;
    // In pixels, origin at the bottom left.
    virtual NResult setScissorRect(NRect rect) = 0;
    // Partial frames: while a frame clip is set, every draw and colour clear on the main target stays
    // inside it (target pixels, rows from the top; the scene's own scissor is cut to it); offscreen
    // targets are not clipped. Null ends it. False where the back end cannot clip: the frame is then
    // drawn whole.
    virtual bool setFrameClip(const NIntRect* clip) {
        (void)clip;
        return false;
    }
    // The frame clip of the target drawn into now (target pixels, rows from the top): false without
    // one, on an offscreen target, and where the back end has none (the base).
    virtual bool currentFrameClip(NIntRect* clip) {
        (void)clip;
        return false;
    }
    // Whether the rectangle of model coordinates (z 0) drawn with `mvp` lies wholly outside the frame
    // clip of the target drawn into now, a pixel to spare, so that a draw of it changes no pixel and
    // can be left out. False without a frame clip, on an offscreen target, for a corner behind the
    // eye or at no number, and where the back end cannot tell (the base).
    virtual bool isOutsideFrameClip(const NGLMatrix4& mvp, NRect rect) {
        (void)mvp, (void)rect;
        return false;
    }
    // Base: NGLMatrix4::initOrthographic of the six (Direct3D 9 shifts the edges by half a pixel).
    virtual NGLMatrix4 orthographicProjection(float left, float right, float bottom, float top,
                                              float nearDepth, float farDepth);
    // Base: orthographicProjection (x, x + width, y, y + height, −1, 1).
    virtual NGLMatrix4 projectionForRect(NRect rect);
    // The rotation of the display; base: the identity.
    virtual NGLMatrix4 rotationMatrix();
    // The NGLContextBackend of the manager.
    virtual int32_t backendType() = 0;
    // New, empty objects of the back end's classes (retained).
    virtual NRef<NGLFrameBuffer> createFrameBuffer() = 0;
    virtual NRef<NGLProgram> createProgram() = 0;
    virtual NRef<NGLTexture> createTexture() = 0;
    virtual NRef<NGLVertexBuffer> createVertexBuffer() = 0;
    // Base, under the lock: kNGLRecreateTextures recreates every texture, kNGLRecreateModels every
    // model's buffer, kNGLRecreateEffects every effect's program, in this order; the first non-zero
    // result is answered at once and nothing after it is recreated. Frame buffers are not recreated.
    virtual NResult recreateResources(uint32_t flags);
    // Base, under the lock: prepareForReset of every model, effect, frame buffer, then texture.
    virtual void resourcesWillReset();
    // Base, under the lock: restoreAfterReset of every model, effect, texture, then frame buffer.
    virtual void resourcesDidReset();

    // The names other parts of the system use.
    NResult setPolygonOffset(bool enabled) { return setPolygonOffsetEnabled(enabled); }

    // ---- targets ----
    // With a current frame buffer: forgets it and binds the main target; else 0.
    NResult restoreMainRenderTarget();
    // Retained, or null (the main target).
    NRef<NGLFrameBuffer> currentFrameBuffer();
    NGLContext* context() const { return context_; }  // borrowed

    // ---- the registry (any thread) ----
    void addTexture(NGLTexture* texture);
    void removeTexture(NGLTexture* texture);
    void addModel(NGLModel* model);
    void removeModel(NGLModel* model);
    void addEffect(NGLEffect* effect);
    void removeEffect(NGLEffect* effect);
    void addFrameBuffer(NGLFrameBuffer* frameBuffer);
    void removeFrameBuffer(NGLFrameBuffer* frameBuffer);
    // The names the scene graph uses for the effect and model lists.
    void addProgram(NGLEffect* effect) { addEffect(effect); }
    void removeProgram(NGLEffect* effect) { removeEffect(effect); }
    void addVertexBuffer(NGLModel* model) { addModel(model); }
    void removeVertexBuffer(NGLModel* model) { removeModel(model); }
    // Copies of the lists (borrowed pointers, in registration order), for diagnostics and tests.
    std::vector<NGLTexture*> liveTextures();
    std::vector<NGLModel*> liveModels();
    std::vector<NGLEffect*> liveEffects();
    std::vector<NGLFrameBuffer*> liveFrameBuffers();

    // ---- the blend stack (GUI thread) ----
    // Saves the blend mode and, for kNGLBlendCustom, the factors.
    void pushBlendState();
    // Restores the newest saved state (its mode, and for kNGLBlendCustom its factors); nothing when
    // the stack is empty.
    void popBlendState();
    uint64_t blendStackDepth() const { return blendStack_.count; }

    // ---- objects kept alive for one more frame (any thread) ----
    // Appends to the first list.
    void releaseAfterFrame(NObject* object);
    // Moves the first list's objects to the end of the second.
    void advanceReleaseLists();
    // Releases the second list's objects.
    void purgeReleased();
    uint64_t pendingReleaseCount();

protected:
    NGLStateManager();
    // Releases the release lists, the context and the current frame buffer; the registry is empty by
    // then (its resources hold the manager).
    ~NGLStateManager() override;

private:
    struct BlendState {
        int32_t mode;
        NGLBlendFunc func;
    };

    NRecursiveLock lock_;
    NGLFrameBuffer* currentFrameBuffer_ = nullptr;  // retained
    NGLResourceList<NGLTexture> textures_;
    NGLResourceList<NGLModel> models_;
    NGLResourceList<NGLEffect> effects_;
    NGLResourceList<NGLFrameBuffer> frameBuffers_;
    NGLContext* context_ = nullptr;  // retained
    NVectorOf<BlendState> blendStack_{};
    NMutableArray* releaseFirst_ = nullptr;   // retained, made on first use
    NMutableArray* releaseSecond_ = nullptr;  // retained, made on first use
};
