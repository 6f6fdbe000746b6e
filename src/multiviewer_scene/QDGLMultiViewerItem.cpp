#include "multiviewer_scene/QDGLMultiViewerItem.h"

#include <algorithm>
#include <cmath>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NSelector.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NRunLoop.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NColor.h"
#include "media/imaging/NFont.h"
#include "multiviewer_scene/QDGLMultiViewerItemOwner.h"
#include "multiviewer_scene/QDGLMultiViewerLayout.h"
#include "ngl/NGLContext.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLStateManager.h"
#include "ngl/NGLStateTransactionEntry.h"
#include "ngl/NGLVertexRepo.h"
#include "ngl/scene/NGLEvent.h"
#include "ngl/scene/NGLModel.h"
#include "ngl/scene/NGLNotifierRenderer.h"
#include "ngl/scene/NGLRenderInfo.h"
#include "ngl/scene/NGLTextLabel.h"
#include "ngl/scene/NGLValues.h"
#include "renderer/QDGLShaderCreators.h"
#include "renderer/layers/QDGLLayer.h"
#include "renderer/layers/QDGLLayerHolder.h"
#include "renderer/layers/QDGLVideoLayer.h"
#include "renderer/overlays/QDGLDimmer.h"
#include "renderer/overlays/QDGLShadowSprite.h"
#include "renderer/overlays/QDGLSpinner.h"

namespace {

template <class T>
void mviRelease(T*& field) {
    if (field) field->release();
    field = nullptr;
}

// A new child of the class, attached, retained into the field.
template <class T>
T* mviMake(NGLRenderManager* manager) {
    NRef<T> made = nnew<T>();
    made->initWithRenderManager(manager);
    return made.detach();
}

double mviRound(double v) {
    return std::floor(v + 0.5);
}

NRect mviTrunc(NRect r) {
    return NRect{{std::trunc(r.origin.x), std::trunc(r.origin.y)},
                 {std::trunc(r.size.width), std::trunc(r.size.height)}};
}

bool mviHasText(NGLTextLabel* label) {
    NRef<NString> text = label ? label->text() : nullptr;
    return text && text->length() > 0;
}

}  // namespace

// ---- the footer ----

void* QDGLMultiViewerFooter::cast(const char* token) {
    N_CAST_AS(QDGLMultiViewerFooter)
    return NGLSceneObject::cast(token);
}

bool QDGLMultiViewerFooter::setValueForKey(NObject* value, int32_t key) {
    if (key == kQDGLMultiViewerFooterShown) {
        NNumber* number = ncast<NNumber>(value);
        applyShown(number ? number->boolValue() : false);
        return true;
    }
    return NGLSceneObject::setValueForKey(value, key);
}

NRef<NObject> QDGLMultiViewerFooter::valueForKey(int32_t key) {
    if (key == kQDGLMultiViewerFooterShown) return NNumber::numberWithBool(shown_);
    return NGLSceneObject::valueForKey(key);
}

void QDGLMultiViewerFooter::setShown(bool shown) {
    NGLRenderManager* manager = renderManager();
    NRef<NNumber> value = NNumber::numberWithBool(shown);
    if (manager)
        manager->setValueForKey(this, value.get(), kQDGLMultiViewerFooterShown);
    else
        applyShown(shown);
}

void QDGLMultiViewerFooter::applyShown(bool shown) {
    if (shown == shown_) return;
    shown_ = shown;
    shownChanged_ = true;
    if (!shown) setVisibleImmediate(false);
}

void QDGLMultiViewerFooter::finishShownChange() {
    shownChanged_ = false;
    if (shown_) setVisibleImmediate(true);
}

// ---- the tile ----

QDGLMultiViewerItem::~QDGLMultiViewerItem() {
    scaleChanged.removeAll();
    tapped.removeAll();
    doubleTapped.removeAll();
    mviRelease(layerHolder_);
    mviRelease(titleLabel_);
    mviRelease(subtitleLabel_);
    mviRelease(spinner_);
    mviRelease(smallSpinner_);
    mviRelease(errorSign_);
    mviRelease(shadow_);
    mviRelease(selectionFrame_);
    mviRelease(tile_);
    mviRelease(userIcon_);
    mviRelease(footer_);
}

void* QDGLMultiViewerItem::cast(const char* token) {
    N_CAST_AS(QDGLMultiViewerItem)
    if (void* p = NGLControl::cast(token)) return p;
    N_CAST_AS(MQDPWindowedRenderer)
    N_CAST_AS(MQDPRenderer)
    N_CAST_AS(MQDPFrameBufferLayerSource)
    N_CAST_AS(MQDPVideoLayerSource)
    return nullptr;
}

// A session asks its renderer for the layer it will draw into; a layer of another kind would not be
// drawn by the tile (addLayer takes render-core layers only), so the tile makes them.
NRef<NObject> QDGLMultiViewerItem::newFrameBufferLayer(RFBFramebuffer* frameBuffer) {
    if (!frameBuffer) return nullptr;
    return QDGLFrameBufferLayer::layerWithSource(frameBuffer);
}

NRef<NObject> QDGLMultiViewerItem::newVideoLayer() {
    return QDGLVideoLayer::layer();
}

bool QDGLMultiViewerItem::setValueForKey(NObject* value, int32_t key) {
    switch (key) {
        case kQDGLMultiViewerItemNeedsLayout:
            needsLayout_ = true;
            return true;
        case kQDGLMultiViewerItemActive: {
            NNumber* number = ncast<NNumber>(value);
            active_ = number ? number->boolValue() : false;
            return true;
        }
        case kQDGLMultiViewerItemTextMetrics:
            footerHeightCache_ = -1;
            needsLayout_ = true;
            return true;
        case kQDGLMultiViewerItemWaitForPicture: {
            // No value: wait; NNumber false: the connection's progress ended without a picture.
            NNumber* number = ncast<NNumber>(value);
            waitingForPicture_ = number ? number->boolValue() : true;
            return true;
        }
        default:
            return NGLControl::setValueForKey(value, key);
    }
}

NRef<NObject> QDGLMultiViewerItem::valueForKey(int32_t key) {
    if (key == kQDGLMultiViewerItemActive) return NNumber::numberWithBool(active_);
    return NGLControl::valueForKey(key);
}

void QDGLMultiViewerItem::initWithRenderManager(NGLRenderManager* manager) {
    NGLControl::initWithRenderManager(manager);
    NRef<NColor> frameColour = NColor::colorWithRGBA(216, 225, 232, 255);
    NRef<NColor> tileColour = NColor::colorWithRGBA(48, 48, 48, 255);
    NRef<NColor> subtitleColour = NColor::colorWithRGBA(127, 127, 127, 255);

    shadow_ = mviMake<QDGLShadowSprite>(manager);
    selectionFrame_ = mviMake<QDGLDimmer>(manager);
    manager->applyValueImmediately(selectionFrame_, frameColour.get(), kQDGLDimmerColor);
    selectionFrame_->setVisibleImmediate(false);
    layerHolder_ = nnew<QDGLLayerHolder>().detach();
    layerHolder_->setRenderManager(manager);
    tile_ = mviMake<QDGLDimmer>(manager);
    manager->applyValueImmediately(tile_, tileColour.get(), kQDGLDimmerColor);
    spinner_ = mviMake<QDGLSpinner>(manager);
    spinner_->setVisibleImmediate(false);
    spinner_->setStepsPerSecond(kQDMVSpinnerStepsPerSecond);
    smallSpinner_ = mviMake<QDGLSpinner>(manager);
    smallSpinner_->setVisibleImmediate(false);
    smallSpinner_->setStepsPerSecond(kQDMVSpinnerStepsPerSecond);
    errorSign_ = mviMake<NGLSprite>(manager);
    footer_ = mviMake<QDGLMultiViewerFooter>(manager);

    titleLabel_ = mviMake<NGLTextLabel>(manager);
    NRef<NFont> titleFont = NFont::systemFontOfSize(12);
    titleLabel_->applyFont(titleFont.get());
    titleLabel_->applyLineBreakMode(5);
    titleLabel_->applyAntialiased(true);
    subtitleLabel_ = mviMake<NGLTextLabel>(manager);
    NRef<NFont> subtitleFont = NFont::systemFontOfSize(9);
    subtitleLabel_->applyFont(subtitleFont.get());
    subtitleLabel_->applyTextColor(subtitleColour.get());
    subtitleLabel_->applyLineBreakMode(4);
    subtitleLabel_->applyAntialiased(true);
    userIcon_ = mviMake<NGLSprite>(manager);
    userIcon_->setStandardModel(kNGLModelQuad);
    userIcon_->setStandardEffect(kQDGLEffectRoundImage);

    NGLSceneObject* quiet[] = {shadow_,    selectionFrame_, tile_,          spinner_, smallSpinner_,
                               errorSign_, titleLabel_,     subtitleLabel_, userIcon_};
    for (NGLSceneObject* child : quiet) child->setUserInteractionEnabled(false);
    NGLSceneObject* drawn[] = {shadow_,  selectionFrame_, layerHolder_, tile_,
                               spinner_, smallSpinner_,   errorSign_,   footer_};
    for (NGLSceneObject* child : drawn) {
        if (child != footer_) child->setCullsAgainstView(false);
        addChildImmediate(child);
    }
    for (NGLSceneObject* child :
         {static_cast<NGLSceneObject*>(titleLabel_), static_cast<NGLSceneObject*>(subtitleLabel_),
          static_cast<NGLSceneObject*>(userIcon_)}) {
        child->setCullsAgainstView(false);
        footer_->addChildImmediate(child);
    }
}

void QDGLMultiViewerItem::setFrameImmediate(NRect frame) {
    NGLControl::setFrameImmediate(mviTrunc(frame));
    needsLayout_ = true;
}

bool QDGLMultiViewerItem::zoomedMode() const {
    return pager_ && pager_->showsZoomedPages();
}

bool QDGLMultiViewerItem::isPagerZoomedItem() const {
    return pager_ && (pager_->currentZoomedItem() == this || pager_->currentZoomTarget() == this);
}

NGLMatrix4 QDGLMultiViewerItem::updateWorldTransform(NGLPrepareInfo* info) {
    // Children are drawn at their frames plus the origins of the sprites above them, all under the
    // children's own transforms: the remote screen's scale must leave that origin where it is.
    const NRect frame = currentFrame();
    const NPoint offset = info ? info->offset : passOrigin();
    const NPoint origin{offset.x + frame.origin.x, offset.y + frame.origin.y};
    if (origin.x != childOrigin_.x || origin.y != childOrigin_.y) {
        childOrigin_ = origin;
        needsLayout_ = true;
    }
    if (needsLayout_ && layerHolder_) {
        layoutContent(zoomedMode());
        needsLayout_ = false;
    }
    if (waitingForPicture_ && layerHolder_ && layerHolder_->appliedLayersHaveContent())
        waitingForPicture_ = false;
    if (spinner_ && spinner_->isVisible() != waitingForPicture_)
        spinner_->setVisibleImmediate(waitingForPicture_);
    return NGLControl::updateWorldTransform(info);
}

void QDGLMultiViewerItem::draw(NGLRenderInfo* info) {
    if (zoomedMode() && !active_) {
        // Faded out while another tile was zoomed, and the pager has now paged to this one.
        activateNow();
        layoutContent(true);
    }
    NGLControl::draw(info);
}

void QDGLMultiViewerItem::setActive(bool active, float duration) {
    NGLRenderManager* manager = renderManager();
    if (!manager) return;
    const float from = active ? 0.0f : 1.0f;
    const float to = active ? 1.0f : 0.0f;
    std::vector<NGLSprite*> sprites = {titleLabel_, subtitleLabel_, userIcon_,       spinner_,
                                       errorSign_,  shadow_,        selectionFrame_, tile_};
    NRef<NArray> layers = layerHolder_ ? layerHolder_->layers() : nullptr;
    std::vector<NRef<NGLSprite>> layerSprites;
    for (uint64_t i = 0; layers && i < layers->count(); ++i)
        if (QDGLLayer* layer = ncast<QDGLLayer>(layers->objectAtIndexNoRetain(i)))
            if (NRef<NGLSprite> sprite = layer->sprite()) layerSprites.push_back(sprite);
    for (NRef<NGLSprite>& sprite : layerSprites) sprites.push_back(sprite.get());
    for (NGLSprite* sprite : sprites) {
        if (!sprite) continue;
        if (manager->transactionsEnabled())
            sprite->animateAlphaFromTo(from, to, duration, 0);
        else
            sprite->setAlphaImmediate(to);
    }
    NRef<NNumber> value = NNumber::numberWithBool(active);
    manager->setValueForKey(this, value.get(), kQDGLMultiViewerItemActive);
    setUserInteractionEnabled(active);
}

void QDGLMultiViewerItem::enableInteractionLater(QDGLMultiViewerItem* item) {
    item->setUserInteractionEnabled(true);
}

void QDGLMultiViewerItem::activateNow() {
    NGLSprite* sprites[] = {titleLabel_, subtitleLabel_, userIcon_,       spinner_,
                            errorSign_,  shadow_,        selectionFrame_, tile_};
    for (NGLSprite* sprite : sprites) {
        if (!sprite) continue;
        sprite->stopAnimationForKey(kNGLSpriteAlpha);
        sprite->setAlphaImmediate(1.0f);
    }
    NRef<NArray> layers = layerHolder_ ? layerHolder_->layers() : nullptr;
    for (uint64_t i = 0; layers && i < layers->count(); ++i)
        if (QDGLLayer* layer = ncast<QDGLLayer>(layers->objectAtIndexNoRetain(i)))
            if (NRef<NGLSprite> sprite = layer->sprite()) {
                sprite->stopAnimationForKey(kNGLSpriteAlpha);
                sprite->setAlphaImmediate(1.0f);
            }
    active_ = true;
    // Interaction is not changed while drawing: the main run loop does it after the pass.
    NRef<NVoidSelector> later =
        NSelectorBase::selectorWithFunction(this, &QDGLMultiViewerItem::enableInteractionLater);
    NRunLoop::performOnMainThreadAfterDelay(later.get(), 0);
}

void QDGLMultiViewerItem::setSelected(bool selected) {
    if (!selectionFrame_) return;
    if (pager_ && pager_->isZoomedItem(this)) return;
    selectionFrame_->setVisible(selected);
}

void QDGLMultiViewerItem::setSelectedImmediate(bool selected) {
    if (!selectionFrame_) return;
    if (isPagerZoomedItem()) return;
    selectionFrame_->setVisibleImmediate(selected);
}

bool QDGLMultiViewerItem::isSelected() {
    return selectionFrame_ && selectionFrame_->isShown();
}

void QDGLMultiViewerItem::setNeedsContentLayout() {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, nullptr, kQDGLMultiViewerItemNeedsLayout);
}

void QDGLMultiViewerItem::invalidateTextMetrics() {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, nullptr, kQDGLMultiViewerItemTextMetrics);
}

void QDGLMultiViewerItem::waitForPicture() {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, nullptr, kQDGLMultiViewerItemWaitForPicture);
}

void QDGLMultiViewerItem::stopWaitingForPicture() {
    NRef<NNumber> no = NNumber::numberWithBool(false);
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, no.get(), kQDGLMultiViewerItemWaitForPicture);
}

double QDGLMultiViewerItem::footerHeight() {
    if (!footer_ || !footer_->shown()) return 0;
    if (footerHeightCache_ < 0) {
        const NSize title = titleLabel_->textSize();
        const NSize subtitle = subtitleLabel_->textSize();
        titleWidth_ = title.width;
        titleHeight_ = title.height;
        subtitleWidth_ = subtitle.width;
        subtitleHeight_ = subtitle.height;
        footerHeightCache_ = kQDMVFooterHeight * double(contentScale());
    }
    return footerHeightCache_;
}

double QDGLMultiViewerItem::drawingMargin() const {
    // The selection frame lies kSelectionOutset outside; the shadow's border reaches at most its
    // image's size (the interface scale stays within one) outside the picture; a point more for rounding.
    constexpr double kSelectionOutset = 7;
    double shadow = 0;
    if (shadow_) {
        const NIntSize size = shadow_->bitmapSize();
        shadow = double(std::max(size.width, size.height));
    }
    return kSelectionOutset + std::max(shadow, 0.0) + 1;
}

double QDGLMultiViewerItem::screenAspect() {
    if (!layerHolder_ || !layerHolder_->appliedLayersHaveContent()) return 0;
    const NIntRect content = layerHolder_->appliedContentRect();
    if (content.size.width <= 0 || content.size.height <= 0) return 0;
    return double(content.size.height) / double(content.size.width);
}

bool QDGLMultiViewerItem::updateLayers(uint32_t* flags) {
    if (!layerHolder_ || !layerHolder_->needsUpdate()) return false;
    layerHolder_->updateLayers(flags);
    needsLayout_ = true;
    return true;
}

void QDGLMultiViewerItem::setTitleColor(NColor* color) {
    if (titleLabel_) titleLabel_->setTextColor(color);
}

void QDGLMultiViewerItem::setSubtitleColor(NColor* color) {
    if (subtitleLabel_) subtitleLabel_->setTextColor(color);
}

void QDGLMultiViewerItem::setSelectionColor(NColor* color) {
    if (selectionFrame_) selectionFrame_->setColorTransaction(color);
}

void QDGLMultiViewerItem::setTileColor(NColor* color) {
    if (tile_) tile_->setColorTransaction(color);
}

void QDGLMultiViewerItem::layoutContent(bool compact) {
    NGLRenderManager* manager = renderManager();
    if (!manager) return;
    const NRect frame = currentFrame();
    const double w = mviRound(frame.size.width);
    const double h = mviRound(frame.size.height);
    selectionFrame_->setFrameImmediate(NRect{{-7, -7}, {w + 14, h + 14}});

    const double cs = double(contentScale());
    const bool footerUsed = !isPagerZoomedItem() && footer_->shown() && !compact;
    double fh = footerUsed ? kQDMVFooterHeight * cs : 0;
    footer_->setEnabledImmediate(footerUsed);
    if (footer_->shownChanged()) {
        if (NGLStateTransactionEntry* running = runningTransactionForKey(kNGLSpriteFrame)) {
            const double oldHeight = footer_->shown() ? 0 : kQDMVFooterHeight * cs;
            fh = mviRound(oldHeight + double(running->progress()) * (fh - oldHeight));
        } else {
            footer_->finishShownChange();
        }
    }
    const double ch0 = std::max(h - fh, 0.0);

    auto centred = [&](NGLSprite* sprite) {
        const NIntSize size = sprite->bitmapSize();
        sprite->setFrameImmediate(NRect{
            {std::trunc((w - double(size.width)) / 2), std::trunc(fh + (ch0 - double(size.height)) / 2)},
            {double(size.width), double(size.height)}});
    };
    centred(spinner_);
    const NIntSize small = smallSpinner_->bitmapSize();
    smallSpinner_->setFrameImmediate(NRect{{10, std::trunc(fh + ch0 - double(small.height) - 10)},
                                           {double(small.width), double(small.height)}});
    smallSpinner_->setEnabledImmediate(pager_ && pager_->currentZoomTarget() == this);
    centred(errorSign_);

    const NIntRect content = layerHolder_->appliedContentRect();
    double cw = double(content.size.width), ch = double(content.size.height);
    const bool picture = layerHolder_->appliedLayersHaveContent() && cw > 0 && ch > 0;
    if (picture) {
        layerHolder_->setVisibleImmediate(true);
        shadow_->setVisibleImmediate(true);
        const bool error = errorSign_->isVisible() && errorSign_->bitmap();
        tile_->setVisibleImmediate(error);
        tile_->setDim(true);  // darkens the last picture under the error sign
    } else {
        layerHolder_->setVisibleImmediate(false);
        shadow_->setVisibleImmediate(false);
        tile_->setVisibleImmediate(true);
        tile_->setDim(false);
        cw = w;
        ch = ch0;
    }
    tile_->setFrameImmediate(NRect{{0, std::trunc(fh)}, {w, std::trunc(ch0)}});

    const double scale = qdmvFitScale(w, ch0, cw, ch);
    fitScale_ = scale;
    const double dw = cw * scale;

    if (footerUsed) {
        (void)footerHeight();  // the text sizes
        const double s = 28 * cs;
        const double a = userIcon_->bitmap() && userIcon_->isVisible() ? kQDMVFooterHeight * cs : 0;
        const double t = dw - a;
        const double subtitleUsed = std::min(subtitleWidth_, t);
        const bool cut = subtitleWidth_ > t;
        updateTooltip(true, cut);
        const double tw = std::max(titleWidth_, subtitleUsed);
        const double x0 = (w - dw) / 2 + (dw - tw - a) / 2;
        NRef<NFont> font = subtitleLabel_->font();
        const double ascent = font ? double(font->ascent()) : 0;
        const double descent = font ? double(font->descent()) : 0;
        titleLabel_->setFrameImmediate(mviTrunc(NRect{{x0 + a, s - titleHeight_}, {tw, titleHeight_}}));
        subtitleLabel_->setFrameImmediate(
            mviTrunc(NRect{{x0 + a, ascent + descent - subtitleHeight_}, {tw, subtitleHeight_}}));
        userIcon_->setFrameImmediate(mviTrunc(NRect{{x0, 0}, {s, s}}));
    } else {
        updateTooltip(false, false);
    }

    NGLMatrix4 transform;
    const double keepX = childOrigin_.x * (1 - scale);
    const double keepY = childOrigin_.y * (1 - scale);
    transform.initProjection(float(scale), float(scale), 1.0f, float((w - dw) / 2 + keepX),
                             float(fh + (ch0 - ch * scale) / 2 + keepY), 0.0f);
    NRef<NGLTransformValue> value = NGLTransformValue::valueWithMatrix(transform);
    manager->applyValueImmediately(layerHolder_, value.get(), kNGLSceneObjectTransform);
    manager->applyValueImmediately(shadow_, value.get(), kNGLSceneObjectTransform);
    shadow_->setFrameImmediate(NRect{{0, 0}, {cw, ch}});
    pictureFrame_ = picture ? NRect{{(w - dw) / 2, fh + (ch0 - ch * scale) / 2}, {dw, ch * scale}}
                            : NRect{{0, 0}, {0, 0}};

    const float reported = float(scale) * screenScale();
    if (layerHolder_->isShown() && !hasRunningAnimations() &&
        qdmvScaleWorthReporting(reported, lastReportedScale_)) {
        lastReportedScale_ = reported;
        scaleChanged.perform(NRef<QDGLMultiViewerItem>(this), reported);
    }
}

void QDGLMultiViewerItem::updateTooltip(bool footerUsed, bool subtitleCut) {
    NRef<NString> tip;
    if (!footerUsed || subtitleCut) {
        NRef<NString> title = titleLabel_->text();
        NRef<NString> subtitle = subtitleLabel_->text();
        const bool hasTitle = title && title->length() > 0;
        const bool hasSubtitle = subtitle && subtitle->length() > 0;
        if (hasTitle && hasSubtitle)
            tip = NString::stringWithFormat(NSTR("%N: %N"), title.get(), subtitle.get());
        else if (hasTitle)
            tip = title;
        else if (hasSubtitle)
            tip = subtitle;
    }
    NGLControl::setValueForKey(tip.get(), kNGLControlTitle);
}

void QDGLMultiViewerItem::handleEvent(NGLHiLevelEvent* event) {
    NGLRenderManager* manager = renderManager();
    NRef<NString> tip = title();
    const bool hasTip = tip && tip->length() > 0;
    if (NGLHoverEvent* hover = ncast<NGLHoverEvent>(event)) {
        NRef<NGLNotifierRenderer> notifier = manager ? manager->rootRenderer() : nullptr;
        if (hover->phase() == kNGLPhaseBegan) {
            if (notifier && hasTip && !isAnimatingKey(kNGLSpriteFrame) && !isPagerZoomedItem())
                notifier->showTooltipForControl(this);
        } else if (hover->phase() == kNGLPhaseEnded) {
            if (notifier && hasTip) notifier->hideTooltipForControl(this);
        }
        return;
    }
    if (NGLTapEvent* tap = ncast<NGLTapEvent>(event)) {
        NRef<QDGLMultiViewerItem> self(this);
        if (tap->tapCount() == 1) {
            if (hasTip && manager)
                if (NRef<NGLNotifierRenderer> notifier = manager->rootRenderer())
                    notifier->hideTooltipForControl(this);
            tapped.perform(self);
        } else if (tap->tapCount() == 2) {
            doubleTapped.perform(self);
        }
        return;
    }
    NGLSceneObject::handleEvent(event);
}

bool QDGLMultiViewerItem::hitsChildren(NPoint point, bool immediate) {
    auto hit = [&](NGLSprite* sprite) {
        return immediate ? sprite->hitTestImmediate(point) : sprite->hitTest(point);
    };
    auto shown = [&](NGLSceneObject* child) {
        return immediate ? child->isShown() : child->isVisibleAndEnabled();
    };
    if (footer_ && shown(footer_)) {
        if (shown(titleLabel_) && mviHasText(titleLabel_) && hit(titleLabel_)) return true;
        if (shown(subtitleLabel_) && mviHasText(subtitleLabel_) && hit(subtitleLabel_)) return true;
        if (shown(userIcon_) && userIcon_->bitmap() && hit(userIcon_)) return true;
    }
    if (shown(selectionFrame_)) return hit(selectionFrame_);
    if (shown(layerHolder_)) {
        NRef<NArray> layers = layerHolder_->layers();
        for (uint64_t i = 0; layers && i < layers->count(); ++i)
            if (QDGLLayer* layer = ncast<QDGLLayer>(layers->objectAtIndexNoRetain(i)))
                if (NRef<NGLSprite> sprite = layer->sprite())
                    if (hit(sprite.get())) return true;
        return false;
    }
    return hit(tile_);
}

bool QDGLMultiViewerItem::hitTest(NPoint point) {
    if (!layerHolder_) return false;
    if (pager_ && !pager_->isRectVisible(frame())) return false;
    return hitsChildren(point, false);
}

bool QDGLMultiViewerItem::hitTestImmediate(NPoint point) {
    if (!layerHolder_) return false;
    if (pager_ && !pager_->isRectVisibleImmediate(currentFrame())) return false;
    return hitsChildren(point, true);
}

// ---- MQDPRenderer ----

NResult QDGLMultiViewerItem::prepare() {
    return renderDevice() ? NResultOK : NResult(-1);
}

NRef<NObject> QDGLMultiViewerItem::renderDevice() {
    NGLRenderManager* manager = renderManager();
    NRef<NGLStateManager> states = manager ? manager->stateManager() : nullptr;
    NGLContext* context = states ? states->context() : nullptr;
    return context ? NRef<NObject>(context) : nullptr;
}

void QDGLMultiViewerItem::addLayer(NObject* layer) {
    if (!layerHolder_) return;
    if (QDGLLayer* glLayer = ncast<QDGLLayer>(layer)) layerHolder_->addLayer(glLayer);
}

void QDGLMultiViewerItem::removeLayer(NObject* layer) {
    if (!layerHolder_) return;
    if (QDGLLayer* glLayer = ncast<QDGLLayer>(layer)) layerHolder_->removeLayer(glLayer);
}

void QDGLMultiViewerItem::removeAllLayers() {
    if (layerHolder_) layerHolder_->removeAllLayers();
}

NRef<NArray> QDGLMultiViewerItem::layers() {
    return layerHolder_ ? layerHolder_->layers() : nullptr;
}

NIntRect QDGLMultiViewerItem::contentRect() {
    return layerHolder_ ? layerHolder_->contentRect() : NIntRect{{0, 0}, {0, 0}};
}

void QDGLMultiViewerItem::setContentRect(NIntRect rect) {
    if (!layerHolder_) return;
    // A remote peer's rectangle: bounded before anything is laid out with it.
    constexpr int64_t kEdge = int64_t(1) << 16;
    rect.size.width = std::min(std::max<int64_t>(rect.size.width, 0), kEdge);
    rect.size.height = std::min(std::max<int64_t>(rect.size.height, 0), kEdge);
    rect.origin.x = std::min(std::max<int64_t>(rect.origin.x, -kEdge), kEdge);
    rect.origin.y = std::min(std::max<int64_t>(rect.origin.y, -kEdge), kEdge);
    layerHolder_->setContentRect(rect);
    setNeedsContentLayout();
}

NRect QDGLMultiViewerItem::desktopRect() {
    const NIntRect r = contentRect();
    return NRect{{double(r.origin.x), double(r.origin.y)}, {double(r.size.width), double(r.size.height)}};
}
