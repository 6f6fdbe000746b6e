#include "ngl/scene/NGLPageRenderTree.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NColor.h"
#include "media/imaging/NFont.h"
#include "ngl/NGLProgram.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLShaderRepo.h"
#include "ngl/NGLStateManager.h"
#include "ngl/NGLVertexBuffer.h"
#include "ngl/NGLVertexRepo.h"
#include "ngl/scene/NGLBar.h"
#include "ngl/scene/NGLEffect.h"
#include "ngl/scene/NGLEvent.h"
#include "ngl/scene/NGLModel.h"
#include "ngl/scene/NGLRenderInfo.h"
#include "ngl/scene/NGLTextLabel.h"
#include "ngl/scene/NGLValues.h"

namespace {

// The solid colour effect the cross-fade draws with.
constexpr int32_t kNGLPageCrossFadeEffect = 4;
// Page changes by the page control and by a released drag take a quarter of a second.
constexpr float kNGLPageTreeActionDuration = 0.25f;

NGLVector4 pageTreeTransformed(double x, double y, const NGLMatrix4& matrix) {
    NGLVector4 v(static_cast<float>(x), static_cast<float>(y), 0, 1);
    matrix.transformVector(&v);
    return v;
}

NRef<NString> pageTreeLabelText(int64_t page, int64_t count) {
    char text[64];
    std::snprintf(text, sizeof text, "%d / %d", int(page), int(count));
    return NString::stringWithUTF8String(text);
}

// The sprite's size in points with each side truncated to a whole number.
NSize pageTreeWholeSize(NIntSize size) {
    return NSize{double(size.width), double(size.height)};
}

}  // namespace

// ---- page dot ----

NGLPageButton::NGLPageButton() {
    setCullsAgainstView(false);
}

void* NGLPageButton::cast(const char* token) {
    N_CAST_AS(NGLPageButton)
    return NGLButton::cast(token);
}

bool NGLPageButton::setValueForKey(NObject* value, int32_t key) {
    if (key != kNGLPageButtonTouchDiameter) return NGLButton::setValueForKey(value, key);
    NNumber* number = ncast<NNumber>(value);
    touchDiameter_ = number ? number->doubleValue() : 0.0;
    return true;
}

NRef<NObject> NGLPageButton::valueForKey(int32_t key) {
    if (key == kNGLPageButtonTouchDiameter) return NNumber::numberWithDouble(touchDiameter_);
    return NGLButton::valueForKey(key);
}

double NGLPageButton::touchDiameter() {
    NGLRenderManager* manager = renderManager();
    NRef<NNumber> number =
        manager ? manager->valueForKey<NNumber>(this, kNGLPageButtonTouchDiameter) : nullptr;
    return number ? number->doubleValue() : touchDiameter_;
}

void NGLPageButton::setTouchDiameter(double diameter) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NNumber::numberWithDouble(diameter).get(), kNGLPageButtonTouchDiameter);
}

bool NGLPageButton::hitTest(NPoint point) {
    // The point in the dot's own coordinates, as the sprite's hit test takes it.
    NGLMatrix4 world;
    NPoint origin{0, 0};
    if (NGLRenderManager* manager = renderManager()) {
        NLockGuard guard(manager->lock());
        if (manager->isShutDown()) return false;
        world = worldTransformSnapshot();
        origin = publishedOrigin();
    }
    NGLVector4 local = pageTreeTransformed(point.x, point.y, world.inverse());
    NRect f = frame();
    double dx = double(local.x) - (origin.x + f.origin.x + f.size.width / 2);
    double dy = double(local.y) - (origin.y + f.origin.y + f.size.height / 2);
    double d = touchDiameter();
    return 0.25 * d * d >= dx * dx + dy * dy;
}

// ---- holders ----

void* NGLPageControlHolder::cast(const char* token) {
    N_CAST_AS(NGLPageControlHolder)
    return NGLSceneObject::cast(token);
}

void NGLPageControlHolder::touchesEvent(NGLMultiTouchEvent* /*event*/) {}
void NGLPageControlHolder::mouseEvent(NGLMouseEvent* /*event*/) {}
void NGLPageControlHolder::tabletEvent(NGLTabletEvent* /*event*/) {}
void NGLPageControlHolder::handleEvent(NGLHiLevelEvent* /*event*/) {}

void* NGLPageNavHolder::cast(const char* token) {
    N_CAST_AS(NGLPageNavHolder)
    return NGLPageControlHolder::cast(token);
}

bool NGLPageNavHolder::setValueForKey(NObject* value, int32_t key) {
    if (key != kNGLPageNavHolderTouchRect) return NGLPageControlHolder::setValueForKey(value, key);
    NGLRectValue* rect = ncast<NGLRectValue>(value);
    touchRect_ = rect ? rect->rect() : NRect{{0, 0}, {0, 0}};
    return true;
}

NRef<NObject> NGLPageNavHolder::valueForKey(int32_t key) {
    if (key == kNGLPageNavHolderTouchRect) return NGLRectValue::valueWithRect(touchRect_);
    return NGLPageControlHolder::valueForKey(key);
}

NGLMatrix4 NGLPageNavHolder::updateWorldTransform(NGLPrepareInfo* info) {
    NGLMatrix4 identity;
    setWorldAndProjection(identity, info ? info->projection : NGLMatrix4());
    return identity;
}

NRect NGLPageNavHolder::touchRect() {
    NGLRenderManager* manager = renderManager();
    NRef<NGLRectValue> value =
        manager ? manager->valueForKey<NGLRectValue>(this, kNGLPageNavHolderTouchRect) : nullptr;
    return value ? value->rect() : touchRect_;
}

void NGLPageNavHolder::setTouchRect(NRect rect) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NGLRectValue::valueWithRect(rect).get(), kNGLPageNavHolderTouchRect);
}

bool NGLPageNavHolder::inTouchRect(NPoint point) {
    return NRect::containsPoint(touchRect(), point);
}

bool NGLPageNavHolder::acceptsTouch(NGLTouch* touch) {
    return touch && inTouchRect(touch->location());
}

bool NGLPageNavHolder::acceptsMouseEvent(NGLMouseEvent* event) {
    return event && inTouchRect(event->location());
}

bool NGLPageNavHolder::acceptsTabletEvent(NGLTabletEvent* event) {
    return event && inTouchRect(event->location());
}

bool NGLPageNavHolder::acceptsHiLevelEvent(NGLHiLevelEvent* event) {
    return event && inTouchRect(event->location());
}

// ---- cross-fade ----

NGLPageCrossFade::~NGLPageCrossFade() {
    pageSwitchListeners.removeAll();
    if (color_) color_->release();
}

void* NGLPageCrossFade::cast(const char* token) {
    N_CAST_AS(NGLPageCrossFade)
    return NGLSprite::cast(token);
}

bool NGLPageCrossFade::setValueForKey(NObject* value, int32_t key) {
    switch (key) {
        case kNGLPageCrossFadeDuration: {
            NNumber* number = ncast<NNumber>(value);
            fadeDuration_ = number ? number->floatValue() : -1.0f;
            return true;
        }
        case kNGLPageCrossFadeTargetPage: {
            NNumber* number = ncast<NNumber>(value);
            targetPage_ = number ? number->longLongValue() : -1;
            return true;
        }
        case kNGLPageCrossFadeColor: {
            NColor* color = ncast<NColor>(value);
            if (color) color->retain();
            if (color_) color_->release();
            color_ = color;
            return true;
        }
        case kNGLSpriteAlpha: {
            const float before = appliedAlpha();
            bool owned = NGLSprite::setValueForKey(value, key);
            // Only a change counts: an animation's first step applies the start value again.
            if (appliedAlpha() != before) alphaApplied(appliedAlpha());
            return owned;
        }
        default:
            return NGLSprite::setValueForKey(value, key);
    }
}

NRef<NObject> NGLPageCrossFade::valueForKey(int32_t key) {
    if (key == kNGLPageCrossFadeDuration) return NNumber::numberWithFloat(fadeDuration_);
    if (key == kNGLPageCrossFadeColor) return NRef<NObject>(color_);
    return NGLSprite::valueForKey(key);
}

void NGLPageCrossFade::initWithRenderManager(NGLRenderManager* manager) {
    setRenderManager(manager);
    setAlphaImmediate(0.0f);
    setCullsAgainstView(false);  // it covers the whole target whatever its frame
    setStandardModel(kNGLModelQuad);
    setStandardEffect(kNGLPageCrossFadeEffect);
}

void NGLPageCrossFade::alphaApplied(float alpha) {
    if (alpha == 1.0f) {
        NRef<NGLPageCrossFade> keep(this);
        if (!pageSwitchListeners.isEmpty()) {
            PageSwitchListeners copy(pageSwitchListeners);  // a listener may edit the list
            copy.performAll(targetPage_);
        }
        float duration = fadeDuration_;
        fadeDuration_ = -1.0f;
        if (NGLRenderManager* manager = renderManager())
            manager->animateValueForKey(this, NNumber::numberWithFloat(1.0f).get(),
                                        NNumber::numberWithFloat(0.0f).get(), kNGLSpriteAlpha,
                                        std::max(duration, 0.0f), 0.0f, false, false);
    } else if (alpha == 0.0f) {
        setVisibleImmediate(false);
    }
}

void NGLPageCrossFade::startCrossFade(int64_t page, float duration, float delay) {
    NGLRenderManager* manager = renderManager();
    if (!manager) return;
    manager->setValueForKey(this, NNumber::numberWithLongLong(page).get(), kNGLPageCrossFadeTargetPage);
    if (fadeDuration() >= 0.0f) return;  // a running fade only takes the new page
    stopAnimationForKey(kNGLSpriteAlpha);
    manager->setValueForKey(this, NNumber::numberWithFloat(duration).get(), kNGLPageCrossFadeDuration);
    manager->animateValueForKey(this, NNumber::numberWithFloat(0.0f).get(),
                                NNumber::numberWithFloat(1.0f).get(), kNGLSpriteAlpha, duration, delay, true,
                                false);
}

float NGLPageCrossFade::fadeDuration() {
    NGLRenderManager* manager = renderManager();
    NRef<NNumber> number = manager ? manager->valueForKey<NNumber>(this, kNGLPageCrossFadeDuration) : nullptr;
    return number ? number->floatValue() : fadeDuration_;
}

NRef<NColor> NGLPageCrossFade::color() {
    NGLRenderManager* manager = renderManager();
    return manager ? manager->valueForKey<NColor>(this, kNGLPageCrossFadeColor) : NRef<NColor>(color_);
}

void NGLPageCrossFade::setColor(NColor* color) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, color, kNGLPageCrossFadeColor);
}

void NGLPageCrossFade::draw(NGLRenderInfo* /*info*/) {
    NGLModel* model = appliedModel();
    NGLEffect* effect = appliedEffect();
    NGLProgram* program = effect ? effect->program() : nullptr;
    NGLVertexBuffer* buffer = model ? model->vertexBuffer() : nullptr;
    if (!program || !buffer) return;
    // The unit quad stretched over clip space: the whole target.
    NGLMatrix4 mvp;
    mvp.initScaleTranslation(2, 2, 1, -1, -1, 0);
    const float a = appliedAlpha();
    NGLVector4 colour(a, a, a, a);
    if (color_)
        colour = NGLVector4(float(color_->red()) / 255.0f * a, float(color_->green()) / 255.0f * a,
                            float(color_->blue()) / 255.0f * a, a);
    if (NRef<NGLStateManager> stateManager = stateManagerOfManager())
        (void)stateManager->setBlendMode(kNGLBlendPremultiplied);
    if (program->begin() != NResultOK) return;
    (void)effect->setMVPMatrix(mvp);
    (void)effect->setColor(colour);
    if (buffer->bindBuffers() == NResultOK && buffer->setProgram(effect, 0) == NResultOK) {
        (void)program->beginPass();
        (void)buffer->drawAll(kNGLSpriteTriangles);
        (void)program->endPass();
    }
    (void)program->end();
}

// ---- page render tree: keys ----

NGLPageRenderTree::NGLPageRenderTree() {
    (void)NGLScrollRenderTree::setValueForKey(NNumber::falseNumber().get(), kNGLScrollTreeBouncesZoom);
    alwaysScrollsVertically = false;
}

NGLPageRenderTree::~NGLPageRenderTree() {
    pageCountListeners.removeAll();
    pageChangeListeners.removeAll();
    // The parts may outlive the tree (the render pass may still hold them): they forget it.
    if (crossFade_) {
        crossFade_->pageSwitchListeners.removeSelectorsForTarget(this);
        crossFade_->release();
    }
    NGLButton* buttons[] = {firstPageButton_, previousPageButton_, nextPageButton_, lastPageButton_};
    for (NGLButton* button : buttons)
        if (button) {
            button->actionListeners.removeSelectorsForTarget(this);
            button->release();
        }
    if (pageButtonsHolder_) {
        NMutableArray* dots = pageButtonsHolder_->appliedChildren();
        for (uint64_t i = 0; dots && i < dots->count(); ++i)
            if (NGLButton* dot = ncast<NGLButton>(dots->objectAtIndexNoRetain(i)))
                dot->actionListeners.removeSelectorsForTarget(this);
        pageButtonsHolder_->release();
    }
    if (pageLabel_) pageLabel_->release();
    if (navigationButtonsHolder_) navigationButtonsHolder_->release();
    if (pageButtonsBackground_) pageButtonsBackground_->release();
    if (navigationHolder_) navigationHolder_->release();
    for (NBitmap*& image : images_) {
        if (image) image->release();
        image = nullptr;
    }
}

void* NGLPageRenderTree::cast(const char* token) {
    N_CAST_AS(NGLPageRenderTree)
    return NGLScrollRenderTree::cast(token);
}

bool NGLPageRenderTree::setValueForKey(NObject* value, int32_t key) {
    if (key >= kNGLPageTreeSelectedPageButtonImage && key <= kNGLPageTreePageButtonHoverImage) {
        NBitmap* image = ncast<NBitmap>(value);
        NBitmap*& slot = images_[key - kNGLPageTreeSelectedPageButtonImage];
        if (image) image->retain();
        if (slot) slot->release();
        slot = image;
        layoutNeeded_ = true;
        return true;
    }
    switch (key) {
        case kNGLPageTreePageButtonsMargins: {
            NGLPageButtonsMarginValue* margins = ncast<NGLPageButtonsMarginValue>(value);
            margins_ = margins ? NGLPageButtonsMargins{margins->edgeMargin(), margins->spacing(),
                                                       margins->verticalOffset()}
                               : NGLPageButtonsMargins{};
            return true;
        }
        case kNGLPageTreeCurrentPage: {
            NNumber* number = ncast<NNumber>(value);
            currentPage_ = number ? number->longLongValue() : kNGLPageNone;
            return true;
        }
        case kNGLPageTreePageControlLayoutRect: {
            if (NGLRectValue* rect = ncast<NGLRectValue>(value)) layoutPageControl(rect->rect());
            return true;
        }
        default:
            return NGLScrollRenderTree::setValueForKey(value, key);
    }
}

NRef<NObject> NGLPageRenderTree::valueForKey(int32_t key) {
    if (key >= kNGLPageTreeSelectedPageButtonImage && key <= kNGLPageTreePageButtonHoverImage)
        return NRef<NObject>(images_[key - kNGLPageTreeSelectedPageButtonImage]);
    if (key == kNGLPageTreePageButtonsMargins)
        return NGLPageButtonsMarginValue::valueWithMargins(margins_.m1, margins_.m2, margins_.m3);
    if (key == kNGLPageTreeCurrentPage) return NNumber::numberWithLongLong(currentPage_);
    if (key == kNGLPageTreePageControlLayoutRect) return nullptr;
    return NGLScrollRenderTree::valueForKey(key);
}

// ---- attachment ----

NGLButton* NGLPageRenderTree::makeNavigationButton() {
    NRef<NGLButton> button = nnew<NGLButton>();
    button->initWithRenderManager(renderManager());
    button->setCullsAgainstView(false);
    button->actionListeners.addMethod(this, &NGLPageRenderTree::controlActivated);
    navigationButtonsHolder_->addChildImmediate(button.get());
    return button.detach();
}

void NGLPageRenderTree::initWithRenderManager(NGLRenderManager* manager) {
    NGLScrollRenderTree::initWithRenderManager(manager);
    if (!manager || crossFade_) return;

    crossFade_ = nnew<NGLPageCrossFade>().detach();
    crossFade_->initWithRenderManager(manager);
    crossFade_->setVisibleImmediate(false);
    crossFade_->pageSwitchListeners.addMethod(this, &NGLPageRenderTree::crossFadeSwitchedPage);
    addChildImmediate(crossFade_);

    navigationHolder_ = nnew<NGLPageNavHolder>().detach();
    navigationHolder_->initWithRenderManager(manager);
    navigationHolder_->setCullsAgainstView(false);
    addChildImmediate(navigationHolder_);

    pageButtonsBackground_ = nnew<NGLBar>().detach();
    pageButtonsBackground_->initWithRenderManager(manager);
    (void)pageButtonsBackground_->setValueForKey(
        NGLVectorValue::valueWithFloats(0.5f, 0.5f, 0.5f, 0.5f).get(), kNGLBarSliceCoordinates);
    pageButtonsBackground_->setCullsAgainstView(false);
    navigationHolder_->addChildImmediate(pageButtonsBackground_);

    pageButtonsHolder_ = nnew<NGLPageControlHolder>().detach();
    pageButtonsHolder_->initWithRenderManager(manager);
    pageButtonsHolder_->setVisibleImmediate(false);
    pageButtonsHolder_->setCullsAgainstView(false);
    navigationHolder_->addChildImmediate(pageButtonsHolder_);

    navigationButtonsHolder_ = nnew<NGLPageControlHolder>().detach();
    navigationButtonsHolder_->initWithRenderManager(manager);
    navigationButtonsHolder_->setVisibleImmediate(false);
    navigationButtonsHolder_->setCullsAgainstView(false);
    navigationHolder_->addChildImmediate(navigationButtonsHolder_);

    firstPageButton_ = makeNavigationButton();
    previousPageButton_ = makeNavigationButton();
    pageLabel_ = nnew<NGLTextLabel>().detach();
    pageLabel_->initWithRenderManager(manager);
    pageLabel_->applyFont(NFont::systemFontOfSize(12.0f).get());
    pageLabel_->setCullsAgainstView(false);
    navigationButtonsHolder_->addChildImmediate(pageLabel_);
    nextPageButton_ = makeNavigationButton();
    lastPageButton_ = makeNavigationButton();
}

// ---- layout triggers ----

void NGLPageRenderTree::setFrameImmediate(NRect rect) {
    NSize old = currentFrame().size;
    if (old.width != rect.size.width || old.height != rect.size.height) layoutNeeded_ = true;
    NGLScrollRenderTree::setFrameImmediate(rect);
}

void NGLPageRenderTree::setContentRectImmediate(NRect rect) {
    NSize old = appliedContentRect().size;
    if (old.width != rect.size.width || old.height != rect.size.height) layoutNeeded_ = true;
    NGLScrollRenderTree::setContentRectImmediate(rect);
}

NGLMatrix4 NGLPageRenderTree::updateWorldTransform(NGLPrepareInfo* info) {
    if (layoutNeeded_ && info) {
        NRect view = parentReference() ? NRect{{0, 0}, currentFrame().size} : info->bounds;
        if (NGLRenderManager* manager = renderManager())
            manager->applyValueImmediately(this, NGLRectValue::valueWithRect(view).get(),
                                           kNGLPageTreePageControlLayoutRect);
        layoutNeeded_ = false;
    }
    return NGLScrollRenderTree::updateWorldTransform(info);
}

// ---- pages ----

int64_t NGLPageRenderTree::pageFromOffset(NRect frame, NRect content, NPoint offset) {
    if (!(content.size.width > 0 && frame.size.width > 0)) return kNGLPageNone;
    return int64_t(std::trunc(offset.x / frame.size.width));
}

int64_t NGLPageRenderTree::pageCount() {
    double content = contentRect().size.width, width = frame().size.width;
    if (!(content > 0 && width > 0)) return 0;
    return int64_t(std::ceil(content / width));
}

int64_t NGLPageRenderTree::pageCountFromFrame() {
    double content = appliedContentRect().size.width, width = currentFrame().size.width;
    if (!(content > 0 && width > 0)) return 0;
    return int64_t(std::ceil(content / width));
}

int64_t NGLPageRenderTree::currentPage() {
    NGLRenderManager* manager = renderManager();
    NRef<NNumber> number = manager ? manager->valueForKey<NNumber>(this, kNGLPageTreeCurrentPage) : nullptr;
    int64_t page = number ? number->longLongValue() : currentPage_;
    if (page >= 0) return page;
    return pageFromOffset(frame(), contentRect(), contentOffset());
}

int64_t NGLPageRenderTree::currentPageOrComputed() {
    if (currentPage_ >= 0) return currentPage_;
    return pageFromOffset(currentFrame(), appliedContentRect(), appliedContentOffset());
}

void NGLPageRenderTree::tellPageChange(int64_t page) {
    if (pageChangeListeners.isEmpty()) return;
    NRef<NGLPageRenderTree> keep(this);
    PageListeners copy(pageChangeListeners);  // a listener may edit the list
    copy.performAll(NRef<NGLPageRenderTree>(this), page);
}

void NGLPageRenderTree::scrollToPage(int64_t page, float duration, float delay) {
    NGLRenderManager* manager = renderManager();
    if (!manager) return;
    updatePageIndicators(page);
    double w = frame().size.width;
    NPoint o = contentOffset();
    int64_t c = currentPage();
    finishAnimationForKey(kNGLScrollTreeContentOffset);
    manager->animateValueForKey(this, NGLNPointValue::valueWithPoint(o).get(),
                                NGLNPointValue::valueWithPoint(NPoint{double(page) * w + w / 2, o.y}).get(),
                                kNGLScrollTreeContentOffset, duration, delay, false, false);
    manager->setValueForKey(this, NNumber::numberWithLongLong(page).get(), kNGLPageTreeCurrentPage);
    if (page != c) tellPageChange(page);
}

void NGLPageRenderTree::showPage(int64_t page) {
    NGLRenderManager* manager = renderManager();
    if (!manager) return;
    updatePageIndicators(page);
    double w = frame().size.width;
    NPoint o = contentOffset();
    int64_t c = currentPage();
    manager->setValueForKey(this, NGLNPointValue::valueWithPoint(NPoint{double(page) * w + w / 2, o.y}).get(),
                            kNGLScrollTreeContentOffset);
    manager->setValueForKey(this, NNumber::numberWithLongLong(page).get(), kNGLPageTreeCurrentPage);
    if (page != c) tellPageChange(page);
}

void NGLPageRenderTree::setCurrentPage(int64_t page, float duration, float delay) {
    NGLRenderManager* manager = renderManager();
    if (!manager || !crossFade_) return;
    int64_t before = currentPage();
    updatePageIndicators(page);
    manager->setValueForKey(crossFade_, NNumber::trueNumber().get(), kNGLSceneObjectVisible);
    crossFade_->startCrossFade(page, duration, delay);
    if (page != before) tellPageChange(page);
}

void NGLPageRenderTree::crossFadeSwitchedPage(int64_t page) {
    // The overlay is opaque: the page changes under it at once.
    currentPage_ = page;
    double w = currentFrame().size.width;
    setContentOffsetImmediate(NPoint{double(page) * w + w / 2, appliedContentOffset().y});
}

// ---- dragging ----

void NGLPageRenderTree::beginScrolling() {
    NGLScrollRenderTree::beginScrolling();
    dragStartPage_ = currentPage();
}

void NGLPageRenderTree::scrollBy(NPoint t, NPoint velocity) {
    NGLScrollRenderTree::scrollBy(t, velocity);
    double w = frame().size.width;
    double d = std::fabs(t.x);
    if (d > w / 20) {
        double pages = w > 0 ? d / w : 0;
        double whole = std::floor(pages);
        int64_t k = int64_t(pages - whole >= 0.5 ? std::ceil(pages) : whole);
        if (k < 1 && !dragCommitted_) k = 1;
        dragPageDelta_ = t.x > 0 ? -k : k;
        if (d > w / 2) dragCommitted_ = true;
    } else {
        dragPageDelta_ = 0;
    }
    if (dragCommitted_) {
        int64_t last = std::max<int64_t>(pageCount() - 1, 0);
        updatePageIndicators(std::min(std::max<int64_t>(dragStartPage_ + dragPageDelta_, 0), last));
    }
}

void NGLPageRenderTree::endScrolling() {
    NGLScrollRenderTree::endScrolling();
    int64_t q = dragPageDelta_ + dragStartPage_;
    dragStartPage_ = q;
    if (q >= 0 && q < pageCount()) scrollToPage(q, kNGLPageTreeActionDuration, 0.0f);
    dragPageDelta_ = 0;
    dragStartPage_ = kNGLPageNone;
    dragCommitted_ = false;
}

// ---- the page control ----

void NGLPageRenderTree::layoutPageControl(NRect r) {
    if (!navigationHolder_) return;
    const int64_t n = pageCountFromFrame();
    const int64_t p = std::min(currentPageOrComputed(), n - 1);
    if (n > 1) {
        navigationHolder_->setEnabledImmediate(true);
        if (r.size.width > 0 && r.size.height > 0) {
            NBitmap* dot = images_[kNGLPageTreePageButtonImage - kNGLPageTreeSelectedPageButtonImage];
            const double s = appliedScreenScale() > 0 ? appliedScreenScale() : 1.0;
            if (dot && r.size.width > double(n) * (double(dot->size().width) / s) +
                                          double(n - 1) * margins_.m2 + 2 * margins_.m1)
                layoutDots(r, n, p);
            else
                layoutNavigationButtons(r, n, p);
        }
    } else {
        navigationHolder_->setEnabledImmediate(false);
        pageButtonsHolder_->removeAllChildrenImmediate();
    }
    // A tree without pages keeps its offset at the first page's centre.
    const double page = double(std::max<int64_t>(p, 0));
    if (!hasRunningAnimationForKey(kNGLScrollTreeContentOffset))
        setContentOffsetImmediate(NPoint{page * r.size.width + r.size.width / 2, r.size.height / 2});
    NRef<NGLSceneObject> fade(crossFade_), holder(navigationHolder_);
    removeChildImmediate(fade.get());
    addChildImmediate(fade.get());
    removeChildImmediate(holder.get());
    addChildImmediate(holder.get());
    if (n != announcedPageCount_) {
        announcedPageCount_ = n;
        if (!pageCountListeners.isEmpty()) {
            NRef<NGLPageRenderTree> keep(this);
            PageListeners copy(pageCountListeners);
            copy.performAll(NRef<NGLPageRenderTree>(this), n);
        }
    }
}

void NGLPageRenderTree::layoutDots(NRect r, int64_t n, int64_t p) {
    NGLRenderManager* manager = renderManager();
    pageButtonsHolder_->setVisibleImmediate(true);
    navigationButtonsHolder_->setVisibleImmediate(false);
    const double s = appliedScreenScale() > 0 ? appliedScreenScale() : 1.0;
    NBitmap* dotImage = images_[kNGLPageTreePageButtonImage - kNGLPageTreeSelectedPageButtonImage];
    NMutableArray* dots = pageButtonsHolder_->appliedChildren();
    while (dots && int64_t(dots->count()) < n) {
        NRef<NGLPageButton> dot = nnew<NGLPageButton>();
        dot->initWithRenderManager(manager);
        // The quad and the effect at once, so that the dot draws on this pass.
        if (NRef<NGLVertexRepo> models = manager ? manager->vertexRepository() : nullptr)
            dot->setModelImmediate(models->modelForType(kNGLModelQuad).get());
        if (NRef<NGLShaderRepo> effects = manager ? manager->shaderRepository() : nullptr)
            dot->setEffectImmediate(effects->effectForType(3).get());
        (void)dot->setValueForKey(NNumber::trueNumber().get(), kNGLButtonToggles);
        (void)dot->setValueForKey(NNumber::falseNumber().get(), kNGLButtonSelected);
        for (int selected = 0; selected < 2; ++selected) {
            bool forSelected = selected == 1;
            dot->setNormalImageImmediate(images_[imageKey(kNormalSlot, forSelected) - 41], forSelected);
            dot->setPressedImageImmediate(images_[imageKey(kPressedSlot, forSelected) - 41], forSelected);
            dot->setDisabledImageImmediate(images_[imageKey(kDisabledSlot, forSelected) - 41], forSelected);
            dot->setHoverImageImmediate(images_[imageKey(kHoverSlot, forSelected) - 41], forSelected);
        }
        (void)dot->setValueForKey(
            NNumber::numberWithDouble((dotImage ? double(dotImage->size().width) / s : 0.0) + 5.0).get(),
            kNGLPageButtonTouchDiameter);
        dot->actionListeners.addMethod(this, &NGLPageRenderTree::controlActivated);
        pageButtonsHolder_->addChildImmediate(dot.get());
    }
    if (dots && int64_t(dots->count()) > n) {
        for (uint64_t i = uint64_t(n); i < dots->count(); ++i)
            if (NGLButton* dot = ncast<NGLButton>(dots->objectAtIndexNoRetain(i)))
                dot->actionListeners.removeSelectorsForTarget(this);
        pageButtonsHolder_->removeChildrenInRangeImmediate(uint64_t(n), dots->count() - uint64_t(n));
    }
    if (!dots || dots->count() == 0) {
        pageButtonsHolder_->setVisibleImmediate(false);
        return;
    }
    const double w = dotImage ? std::trunc(double(dotImage->size().width) / s) : 0;
    const double h = dotImage ? std::trunc(double(dotImage->size().height) / s) : 0;
    const NSize background = pageTreeWholeSize(pageButtonsBackground_->imageSize());
    const double bw = background.width, bh = background.height;
    const double y = std::trunc((bh > 0 ? (bh - h) / 2 : 0) + margins_.m3);
    double x = (r.size.width - double(n) * w - margins_.m2 * double(n - 1)) / 2;
    for (uint64_t i = 0; i < dots->count(); ++i) {
        auto* dot = static_cast<NGLButton*>(dots->objectAtIndexNoRetain(i));
        dot->setFrameImmediate(NRect{{std::trunc(x), y}, {w, h}});
        (void)dot->setValueForKey(NNumber::numberWithBool(int64_t(i) == p).get(), kNGLButtonSelected);
        x += w + margins_.m2;
    }
    const double t = double(n) * w + margins_.m2 * double(n - 1) + 2 * margins_.m1;
    const double left = std::trunc((r.size.width - t) / 2);
    NRect touch;
    if (bw > 0 && bh > 0) {
        (void)pageButtonsBackground_->setValueForKey(NNumber::numberWithDouble(bw / 2).get(),
                                                     kNGLBarLeftCapWidth);
        (void)pageButtonsBackground_->setValueForKey(NNumber::numberWithDouble(bw / 2).get(),
                                                     kNGLBarRightCapWidth);
        touch = NRect{{left, std::trunc(margins_.m3)}, {std::trunc(t), bh}};
        pageButtonsBackground_->setFrameImmediate(touch);
    } else {
        touch = NRect{{left, std::trunc(margins_.m3)}, {std::trunc(t), h}};
    }
    (void)navigationHolder_->setValueForKey(NGLRectValue::valueWithRect(touch).get(),
                                            kNGLPageNavHolderTouchRect);
}

void NGLPageRenderTree::layoutNavigationButtons(NRect r, int64_t n, int64_t p) {
    pageButtonsHolder_->setVisibleImmediate(false);
    navigationButtonsHolder_->setVisibleImmediate(true);
    if (NMutableArray* dots = pageButtonsHolder_->appliedChildren()) {
        for (uint64_t i = 0; i < dots->count(); ++i)
            if (NGLButton* dot = ncast<NGLButton>(dots->objectAtIndexNoRetain(i)))
                dot->actionListeners.removeSelectorsForTarget(this);
    }
    pageButtonsHolder_->removeAllChildrenImmediate();
    pageLabel_->applyText(pageTreeLabelText(p + 1, n).get());
    NGLSprite* items[5] = {firstPageButton_, previousPageButton_, pageLabel_, nextPageButton_,
                           lastPageButton_};
    NSize sizes[5];
    double t = 4 * margins_.m2, height = 0;
    for (int i = 0; i < 5; ++i) {
        if (items[i] == pageLabel_) {
            NSize text = pageLabel_->textSize();
            sizes[i] = NSize{std::ceil(text.width), std::ceil(text.height)};
        } else {
            sizes[i] = pageTreeWholeSize(static_cast<NGLTexturedObject*>(items[i])->imageSize());
        }
        t += sizes[i].width;
        height = std::max(height, sizes[i].height);
    }
    double x = std::trunc((r.size.width - t) / 2);
    for (int i = 0; i < 5; ++i) {
        items[i]->setFrameImmediate(
            NRect{{std::trunc(x), std::trunc((height - sizes[i].height) / 2 + margins_.m3)}, sizes[i]});
        x += sizes[i].width + margins_.m2;
    }
    NRect touch{{std::trunc((r.size.width - t) / 2), std::trunc(margins_.m3)},
                {std::trunc(t), std::trunc(height)}};
    (void)navigationHolder_->setValueForKey(NGLRectValue::valueWithRect(touch).get(),
                                            kNGLPageNavHolderTouchRect);
}

void NGLPageRenderTree::updatePageIndicators(int64_t page) {
    if (!pageButtonsHolder_) return;
    if (NMutableArray* dots = pageButtonsHolder_->appliedChildren()) {
        for (uint64_t i = 0; i < dots->count(); ++i)
            if (NGLButton* dot = ncast<NGLButton>(dots->objectAtIndexNoRetain(i)))
                dot->setSelected(int64_t(i) == page);
    }
    if (!navigationButtonsHolder_->isVisible()) return;
    pageLabel_->setText(pageTreeLabelText(page + 1, pageCount()).get());
    // The navigation-buttons layout again, recorded: the label's width may have changed.
    NGLSprite* items[5] = {firstPageButton_, previousPageButton_, pageLabel_, nextPageButton_,
                           lastPageButton_};
    NSize sizes[5];
    const NGLPageButtonsMargins m = pageButtonsMargins();
    double t = 4 * m.m2, height = 0;
    for (int i = 0; i < 5; ++i) {
        if (items[i] == pageLabel_) {
            NSize text = pageLabel_->fittingSize();
            sizes[i] = NSize{std::ceil(text.width), std::ceil(text.height)};
        } else {
            sizes[i] = pageTreeWholeSize(static_cast<NGLTexturedObject*>(items[i])->bitmapSize());
        }
        t += sizes[i].width;
        height = std::max(height, sizes[i].height);
    }
    const double width = frame().size.width;
    double x = std::trunc((width - t) / 2);
    for (int i = 0; i < 5; ++i) {
        items[i]->setFrame(
            NRect{{std::trunc(x), std::trunc((height - sizes[i].height) / 2 + m.m3)}, sizes[i]});
        x += sizes[i].width + m.m2;
    }
    navigationHolder_->setTouchRect(
        NRect{{std::trunc((width - t) / 2), std::trunc(m.m3)}, {std::trunc(t), std::trunc(height)}});
}

void NGLPageRenderTree::controlActivated(NRef<NGLControl> control) {
    NGLControl* source = control.get();
    if (!source) return;
    NRef<NGLPageRenderTree> keep(this);
    const int64_t c = currentPage(), n = pageCount();
    const float d = kNGLPageTreeActionDuration;
    if (source == firstPageButton_) {
        if (c != 0) scrollToPage(0, d, 0);
    } else if (source == previousPageButton_) {
        if (c <= 0)
            setCurrentPage(n - 1, d, 0);
        else
            scrollToPage(c - 1, d, 0);
    } else if (source == nextPageButton_) {
        if (c + 1 >= n)
            setCurrentPage(0, d, 0);
        else
            scrollToPage(c + 1, d, 0);
    } else if (source == lastPageButton_) {
        if (c + 1 != n) scrollToPage(n - 1, d, 0);
    } else if (NMutableArray* dots = pageButtonsHolder_ ? pageButtonsHolder_->appliedChildren() : nullptr) {
        uint64_t index = dots->indexOfObject(source);
        if (index == NNotFound) return;
        if (int64_t(index) == c) {
            for (uint64_t i = 0; i < dots->count(); ++i)
                if (NGLButton* dot = ncast<NGLButton>(dots->objectAtIndexNoRetain(i)))
                    dot->setSelected(int64_t(i) == c);
        } else {
            scrollToPage(int64_t(index), d, 0);
        }
    }
}

// ---- looks ----

NRef<NBitmap> NGLPageRenderTree::imageForKey(int32_t key) {
    NGLRenderManager* manager = renderManager();
    return manager ? manager->valueForKey<NBitmap>(this, key)
                   : NRef<NBitmap>(images_[key - kNGLPageTreeSelectedPageButtonImage]);
}

void NGLPageRenderTree::recordImage(NBitmap* image, int32_t key) {
    if (NGLRenderManager* manager = renderManager()) manager->setValueForKey(this, image, key);
}

NRef<NBitmap> NGLPageRenderTree::pageButtonImage(bool selected) {
    return imageForKey(imageKey(kNormalSlot, selected));
}
void NGLPageRenderTree::setPageButtonImage(NBitmap* image, bool selected) {
    recordImage(image, imageKey(kNormalSlot, selected));
}
NRef<NBitmap> NGLPageRenderTree::pageButtonPressedImage(bool selected) {
    return imageForKey(imageKey(kPressedSlot, selected));
}
void NGLPageRenderTree::setPageButtonPressedImage(NBitmap* image, bool selected) {
    recordImage(image, imageKey(kPressedSlot, selected));
}
NRef<NBitmap> NGLPageRenderTree::pageButtonDisabledImage(bool selected) {
    return imageForKey(imageKey(kDisabledSlot, selected));
}
void NGLPageRenderTree::setPageButtonDisabledImage(NBitmap* image, bool selected) {
    recordImage(image, imageKey(kDisabledSlot, selected));
}
NRef<NBitmap> NGLPageRenderTree::pageButtonHoverImage(bool selected) {
    return imageForKey(imageKey(kHoverSlot, selected));
}
void NGLPageRenderTree::setPageButtonHoverImage(NBitmap* image, bool selected) {
    recordImage(image, imageKey(kHoverSlot, selected));
}

NGLPageButtonsMargins NGLPageRenderTree::pageButtonsMargins() {
    NGLRenderManager* manager = renderManager();
    NRef<NGLPageButtonsMarginValue> value =
        manager ? manager->valueForKey<NGLPageButtonsMarginValue>(this, kNGLPageTreePageButtonsMargins)
                : nullptr;
    return value ? NGLPageButtonsMargins{value->edgeMargin(), value->spacing(), value->verticalOffset()}
                 : margins_;
}

void NGLPageRenderTree::setPageButtonsMargins(double m1, double m2, double m3) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NGLPageButtonsMarginValue::valueWithMargins(m1, m2, m3).get(),
                                kNGLPageTreePageButtonsMargins);
}

NRef<NBitmap> NGLPageRenderTree::pageButtonsBackgroundImage() {
    return pageButtonsBackground_ ? pageButtonsBackground_->bitmap() : nullptr;
}

void NGLPageRenderTree::setPageButtonsBackgroundImage(NBitmap* image) {
    if (pageButtonsBackground_) pageButtonsBackground_->setBitmap(image);
}

NRect NGLPageRenderTree::navigationRect() {
    return navigationHolder_ ? navigationHolder_->touchRect() : NRect{{0, 0}, {0, 0}};
}

void NGLPageRenderTree::setCrossFadeColor(NColor* color) {
    if (crossFade_) crossFade_->setColor(color);
}

void NGLPageRenderTree::setPageLabelTextColor(NColor* color) {
    if (pageLabel_) pageLabel_->setTextColor(color);
}
