// The render manager's frames: the context and what it makes (state manager, root renderer, the
// effects of the back end), the frame step with its clock and frames-per-second window, the prepare
// and draw passes over the render trees, the three scales, and text measuring for labels.
#include <cmath>

#include "foundation/containers/NArray.h"
#include "foundation/core/NClassRegistry.h"
#include "foundation/core/NLog.h"
#include "media/imaging/MBitmapDrawing.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NFont.h"
#include "ngl/NGLContext.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLRenderersHolder.h"
#include "ngl/NGLShaderRepo.h"
#include "ngl/NGLStateManager.h"
#include "ngl/NGLVertexRepo.h"
#include "ngl/scene/NGLModel.h"
#include "ngl/scene/NGLNotifierRenderer.h"
#include "ngl/scene/NGLRenderTree.h"
#include "ngl/scene/NGLTextLabel.h"

namespace {

constexpr char kNGLRenderManagerFramesTag[] = "GLRenderManager";
constexpr double kNGLRenderManagerFPSWindow = 1.0;
constexpr double kNGLRenderManagerMeasureLimit = 1000000.0;

template <class T>
void nglRenderManagerReplace(T*& field, T* value) {
    if (value) value->retain();
    T* old = field;
    field = value;
    if (old) old->release();
}

}  // namespace

// ---- creation and context ----

NRef<NGLRenderManager> NGLRenderManager::managerWithContext(NGLContext* context) {
    NRef<NGLRenderManager> manager = nnew<NGLRenderManager>();
    {
        NLockGuard guard(manager->lock_);
        manager->shaderRepo_ = NGLShaderRepo::repository().detach();
        manager->vertexRepo_ = NGLVertexRepo::repository().detach();
    }
    manager->setContext(context);
    return manager;
}

void NGLRenderManager::setContext(NGLContext* context) {
    setContext(context, NClassRegistry::shared().get());
}

void NGLRenderManager::setContext(NGLContext* context, NClassRegistry* registry) {
    if (!context || !registry) return;
    NLockGuard guard(lock_);
    if (shutDown_) return;
    if (!shaderRepo_) shaderRepo_ = NGLShaderRepo::repository().detach();
    if (!vertexRepo_) vertexRepo_ = NGLVertexRepo::repository().detach();
    NRef<NGLStateManager> stateManager = NGLStateManager::stateManagerForContext(context, registry);
    if (!stateManager)
        nlog(kNGLRenderManagerFramesTag, this, kNLogLevelWarn,
             "no state manager for back end [%d]; nothing will be drawn.", context->backendType());
    nglRenderManagerReplace(stateManager_, stateManager.get());
    (void)shaderRepo_->registerEffectsOfCreators(context->backendType(), registry);  // none is not an error
    NRef<NGLNotifierRenderer> root = nnew<NGLNotifierRenderer>();
    root->initWithRenderManager(this);
    nglRenderManagerReplace(rootRenderer_, root.get());
}

NRef<NGLStateManager> NGLRenderManager::stateManager() {
    NLockGuard guard(lock_);
    return NRef<NGLStateManager>(stateManager_);
}

NRef<NGLShaderRepo> NGLRenderManager::shaderRepository() {
    NLockGuard guard(lock_);
    return NRef<NGLShaderRepo>(shaderRepo_);
}

NRef<NGLVertexRepo> NGLRenderManager::vertexRepository() {
    NLockGuard guard(lock_);
    return NRef<NGLVertexRepo>(vertexRepo_);
}

NRef<NGLNotifierRenderer> NGLRenderManager::rootRenderer() {
    NLockGuard guard(lock_);
    return NRef<NGLNotifierRenderer>(rootRenderer_);
}

NRect NGLRenderManager::rootBounds() {
    NLockGuard guard(lock_);
    return rootRenderer_ ? rootRenderer_->appliedBounds() : NRect{};
}

void NGLRenderManager::shutdownFrameMembers() {
    NBitmap* bitmap = measuringBitmap_;
    measuringBitmap_ = nullptr;
    if (bitmap) bitmap->release();
    NGLNotifierRenderer* root = rootRenderer_;
    rootRenderer_ = nullptr;
    if (root) root->release();
    NGLShaderRepo* shaders = shaderRepo_;
    shaderRepo_ = nullptr;
    if (shaders) shaders->release();
    NGLVertexRepo* vertices = vertexRepo_;
    vertexRepo_ = nullptr;
    if (vertices) vertices->release();
    NGLStateManager* stateManager = stateManager_;
    stateManager_ = nullptr;
    if (stateManager) {
        stateManager->releaseResources();
        stateManager->release();
    }
}

void NGLRenderManager::releaseFrameMembers() {
    if (measuringBitmap_) measuringBitmap_->release();
    if (rootRenderer_) rootRenderer_->release();
    if (shaderRepo_) shaderRepo_->release();
    if (vertexRepo_) vertexRepo_->release();
    if (stateManager_) stateManager_->release();
    measuringBitmap_ = nullptr;
    rootRenderer_ = nullptr;
    shaderRepo_ = nullptr;
    vertexRepo_ = nullptr;
    stateManager_ = nullptr;
}

// ---- frames ----

void NGLRenderManager::setRendersContinuously(bool continuous) {
    NLockGuard guard(lock_);
    continuous_ = continuous;
}

bool NGLRenderManager::rendersContinuously() {
    NLockGuard guard(lock_);
    return continuous_;
}

float NGLRenderManager::framesPerSecond() {
    NLockGuard guard(lock_);
    return fps_;
}

bool NGLRenderManager::showsFPS() {
    NLockGuard guard(lock_);
    return showsFPS_;
}

void NGLRenderManager::setShowsFPS(bool shows) {
    NRef<NGLNotifierRenderer> root;
    {
        NLockGuard guard(lock_);
        if (shows && !showsFPS_) frameCount_ = 0;  // a new window starts with the next frame
        showsFPS_ = shows;
        if (!shutDown_) root = NRef<NGLNotifierRenderer>(rootRenderer_);
    }
    if (root) root->fpsLabel()->setVisible(shows);
}

bool NGLRenderManager::renderFrame() {
    NRef<NGLRenderManager> keep(this);
    PassScope pass(*this);
    if (shutDown_) return false;
    double now = clock_->now();
    if (!hasLastFrame_ || idle_) {
        frameDelta_ = 0.0;
    } else {
        if (showsFPS_) {
            if (frameCount_ == 0) {
                fpsWindowStart_ = now;
            } else if (now - fpsWindowStart_ > kNGLRenderManagerFPSWindow) {
                fps_ = float(frameCount_ / (now - fpsWindowStart_));
                if (rootRenderer_) rootRenderer_->setFPS(fps_);
                frameCount_ = 0;
                fpsWindowStart_ = now;
            }
            ++frameCount_;
        }
        frameDelta_ = now - lastFrameTime_;
    }
    lastFrameTime_ = clock_->now();
    hasLastFrame_ = true;
    advanceTransactions();
    if (shutDown_) return false;  // an apply shut the manager down
    latchedContinuous_ = continuous_;
    if (!needsRedraw_ && redrawRects_.empty() && !latchedContinuous_) {
        idle_ = true;
        return false;
    }
    // Only named parts changed: a frame of those parts.
    std::vector<NIntRect> parts;
    if (!needsRedraw_ && !latchedContinuous_) parts.swap(redrawRects_);
    redrawRects_.clear();
    needsRedraw_ = false;
    idle_ = false;
    lastFrameRects_.clear();
    renderOffscreen();
    if (shutDown_ || !stateManager_) return true;
    NRef<NGLStateManager> stateManager(stateManager_);
    if (stateManager->beginFrame() == NResultOK) {
        NRef<NArray> trees = holder_ ? NRef<NArray>(holder_->appliedRenderers()) : NRef<NArray>();
        NRef<NArray> snapshot = trees ? NArray::arrayWithArray(trees.get()) : NRef<NArray>();
        auto drawScene = [&] {
            for (uint64_t i = 0; snapshot && i < snapshot->count(); ++i) {
                NGLRenderTree* tree = ncast<NGLRenderTree>(snapshot->objectAtIndexNoRetain(i));
                if (tree && tree->isShown()) tree->render();
            }
            if (rootRenderer_ && rootRenderer_->isShown()) NRef<NGLNotifierRenderer>(rootRenderer_)->render();
        };
        if (!parts.empty() && stateManager->setFrameClip(&parts[0])) {
            for (size_t i = 0; i < parts.size() && !shutDown_; ++i) {
                if (i > 0) (void)stateManager->setFrameClip(&parts[i]);
                drawScene();
            }
            (void)stateManager->setFrameClip(nullptr);
            lastFrameRects_ = parts;
        } else {
            drawScene();
        }
    }
    (void)stateManager->endFrame(false);  // nothing to do about a failed end
    return true;
}

void NGLRenderManager::renderOffscreen() {
    PassScope pass(*this);
    if (shutDown_) return;
    float delta = float(frameDelta_);
    NRef<NArray> trees = holder_ ? NArray::arrayWithArray(holder_->appliedRenderers()) : NRef<NArray>();
    for (uint64_t i = 0; trees && i < trees->count(); ++i) {
        NGLRenderTree* tree = ncast<NGLRenderTree>(trees->objectAtIndexNoRetain(i));
        if (tree && tree->isShown() && tree->prepare(delta)) needsRedraw_ = true;
    }
    if (rootRenderer_) {
        NRef<NGLNotifierRenderer> root(rootRenderer_);
        if (root->prepare(delta)) needsRedraw_ = true;
    }
}

// ---- scales ----

float NGLRenderManager::scaleOf(int32_t key) {
    NLockGuard guard(lock_);
    if (rootRenderer_) {
        NRef<NGLNotifierRenderer> root(rootRenderer_);
        switch (key) {
            case kNGLSceneObjectScreenScale:
                return root->screenScale();
            case kNGLSceneObjectInterfaceScale:
                return root->interfaceScale();
            default:
                return root->contentScale();
        }
    }
    NGLContext* context = stateManager_ ? stateManager_->context() : nullptr;
    if (!context) return 1.0f;
    const NGLContextOptions& options = context->options();
    return key == kNGLSceneObjectScreenScale      ? options.screenScale
           : key == kNGLSceneObjectInterfaceScale ? options.interfaceScale
                                                  : options.contentScale;
}

void NGLRenderManager::setScale(int32_t key, float scale) {
    NLockGuard guard(lock_);
    if (shutDown_) return;
    if (NGLContext* context = stateManager_ ? stateManager_->context() : nullptr) {
        NGLContextOptions options = context->options();
        (key == kNGLSceneObjectScreenScale      ? options.screenScale
         : key == kNGLSceneObjectInterfaceScale ? options.interfaceScale
                                                : options.contentScale) = scale;
        context->setOptions(options);
    }
    auto apply = [key, scale](NGLSceneObject* object) {
        if (key == kNGLSceneObjectScreenScale)
            object->setScreenScaleRecursively(scale);
        else if (key == kNGLSceneObjectInterfaceScale)
            object->setInterfaceScaleRecursively(scale);
        else
            object->setContentScaleRecursively(scale);
    };
    NRef<NArray> list = renderers();
    for (uint64_t i = 0; list && i < list->count(); ++i)
        if (NGLSceneObject* renderer = ncast<NGLSceneObject>(list->objectAtIndexNoRetain(i))) apply(renderer);
    if (rootRenderer_) apply(NRef<NGLNotifierRenderer>(rootRenderer_).get());
}

float NGLRenderManager::screenScale() {
    return scaleOf(kNGLSceneObjectScreenScale);
}
float NGLRenderManager::interfaceScale() {
    return scaleOf(kNGLSceneObjectInterfaceScale);
}
float NGLRenderManager::contentScale() {
    return scaleOf(kNGLSceneObjectContentScale);
}
void NGLRenderManager::setScreenScale(float scale) {
    setScale(kNGLSceneObjectScreenScale, scale);
}
void NGLRenderManager::setInterfaceScale(float scale) {
    setScale(kNGLSceneObjectInterfaceScale, scale);
}
void NGLRenderManager::setContentScale(float scale) {
    setScale(kNGLSceneObjectContentScale, scale);
}

float NGLRenderManager::appliedScreenScale() {
    NLockGuard guard(lock_);
    return rootRenderer_ ? rootRenderer_->appliedScreenScale() : 1.0f;
}
float NGLRenderManager::appliedInterfaceScale() {
    NLockGuard guard(lock_);
    return rootRenderer_ ? rootRenderer_->appliedInterfaceScale() : 1.0f;
}
float NGLRenderManager::appliedContentScale() {
    NLockGuard guard(lock_);
    return rootRenderer_ ? rootRenderer_->appliedContentScale() : 1.0f;
}

// ---- text and fonts ----

template <class Measure>
void NGLRenderManager::withDrawing(NBitmap* drawingBitmap, Measure&& measure) {
    if (drawingBitmap) {
        MBitmapDrawing* drawing = ncast<MBitmapDrawing>(drawingBitmap);
        if (!drawing) return;
        drawingBitmap->lockPixels();
        measure(drawing);
        drawingBitmap->unlockPixels();
        return;
    }
    NLockGuard guard(lock_);
    if (!measuringBitmap_) {
        NRef<NBitmap> bitmap = NBitmap::bitmapWithSize(0, stateManager_ ? stateManager_->context() : nullptr);
        if (!bitmap) return;
        bitmap->setSize(NIntSize{1, 1});
        measuringBitmap_ = bitmap.detach();
    }
    MBitmapDrawing* drawing = ncast<MBitmapDrawing>(measuringBitmap_);
    if (!drawing) return;
    measuringBitmap_->lockPixels();
    measure(drawing);
    measuringBitmap_->unlockPixels();
}

NSize NGLRenderManager::measureTextInSize(NString* text, NFont* font, int32_t lineBreakMode, NSize limit,
                                          NBitmap* drawingBitmap) {
    NSize size{0, 0};
    withDrawing(drawingBitmap, [&](MBitmapDrawing* drawing) {
        size = drawing->measureText(text, font, lineBreakMode, limit);
    });
    return size;
}

NSize NGLRenderManager::measureText(NString* text, NFont* font, NBitmap* drawingBitmap) {
    return measureTextInSize(
        text, font, 0, NSize{kNGLRenderManagerMeasureLimit, kNGLRenderManagerMeasureLimit}, drawingBitmap);
}

NRect NGLRenderManager::textBounds(NString* text, NFont* font, NBitmap* drawingBitmap) {
    NRect bounds{};
    withDrawing(drawingBitmap, [&](MBitmapDrawing* drawing) { bounds = drawing->textBounds(text, font); });
    return bounds;
}

void NGLRenderManager::characterWidths(NString* text, NFont* font, std::vector<double>* widths,
                                       NBitmap* drawingBitmap) {
    if (!widths) return;
    widths->clear();
    withDrawing(drawingBitmap,
                [&](MBitmapDrawing* drawing) { drawing->characterWidths(text, font, widths); });
}

NRef<NFont> NGLRenderManager::fontForScale(NFont* font, float scale, float factor) {
    if (!font) return nullptr;
    if (scale * factor == 1.0f) return NRef<NFont>(font);
    return NFont::fontWithFontAndSize(font, font->pointSize() * scale * factor);
}

bool NGLRenderManager::isFontSizeEqual(NFont* a, NFont* b, float scale, float factor) {
    if (!a && !b) return true;
    if (!a || !b) return false;
    NRef<NString> familyA = a->familyName();
    NRef<NString> familyB = b->familyName();
    bool sameFamily = (!familyA && !familyB) || (familyA && familyB && familyA->isEqual(familyB.get()));
    return sameFamily && a->style() == b->style() &&
           std::fabs(double(a->pointSize()) - double(b->pointSize()) * scale * factor) < 0.1;
}
