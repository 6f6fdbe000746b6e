#include "multiviewer_scene/QDGLMultiViewerPager.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"
#include "media/imaging/NBitmap.h"
#include "multiviewer_scene/QDGLMultiViewerItem.h"
#include "multiviewer_scene/QDGLMultiViewerLayout.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLStateManager.h"
#include "ngl/NGLStateTransactionEntry.h"
#include "ngl/scene/NGLBar.h"
#include "ngl/scene/NGLEvent.h"
#include "ngl/scene/NGLValues.h"

namespace {

bool mvpSameFrame(NRect a, NRect b) {
    return std::trunc(a.origin.x) == std::trunc(b.origin.x) &&
           std::trunc(a.origin.y) == std::trunc(b.origin.y) &&
           std::trunc(a.size.width) == std::trunc(b.size.width) &&
           std::trunc(a.size.height) == std::trunc(b.size.height);
}

bool mvpIntersects(NRect a, NRect b) {
    return a.origin.x < b.origin.x + b.size.width && b.origin.x < a.origin.x + a.size.width &&
           a.origin.y < b.origin.y + b.size.height && b.origin.y < a.origin.y + a.size.height;
}

}  // namespace

QDGLMultiViewerPager::~QDGLMultiViewerPager() {
    backgroundTapped.removeAll();
    zoomStateChanged.removeAll();
    frameChanged.removeAll();
    if (zoomTarget_) zoomTarget_->release();
    if (zoomedItem_) zoomedItem_->release();
}

void* QDGLMultiViewerPager::cast(const char* token) {
    N_CAST_AS(QDGLMultiViewerPager)
    return NGLPageRenderTree::cast(token);
}

bool QDGLMultiViewerPager::setValueForKey(NObject* value, int32_t key) {
    NNumber* number = ncast<NNumber>(value);
    switch (key) {
        case kQDGLMultiViewerPagerRequestLayout:
            layoutPending_ = true;
            layoutAnimated_ = layoutAnimated_ || (number && number->boolValue());
            return true;
        case kQDGLMultiViewerPagerTopInset:
            topInset_ = number ? number->doubleValue() : 0;
            return true;
        case kQDGLMultiViewerPagerZoomFactor:
            zoomFactor_ = number ? std::min(std::max(number->doubleValue(), 0.0), 1.0) : 0;
            return true;
        case kQDGLMultiViewerPagerGridSize: {
            NGLNIntSizeValue* size = ncast<NGLNIntSizeValue>(value);
            columns_ = size ? size->size().width : 0;
            rows_ = size ? size->size().height : 0;
            return true;
        }
        case kQDGLMultiViewerPagerLayoutNow:
            if (zoomMode_ == kQDGLMultiViewerZoomZoomingOut) {
                layoutItems(false, zoomedItem_);
                zoomMode_ = kQDGLMultiViewerZoomGrid;
            }
            layoutItems(runLayoutAnimated_, zoomTarget_);
            return true;
        case kQDGLMultiViewerPagerNotifyFrame:
            frameChanged.perform(currentFrame());
            return true;
        case kQDGLMultiViewerPagerRequestFrameNotification:
            frameNotificationPending_ = true;
            return true;
        case kQDGLMultiViewerPagerZoomTarget:
            setZoomTargetValue(value);
            return true;
        case kQDGLMultiViewerPagerZoomOut:
            zoomMode_ = kQDGLMultiViewerZoomZoomingOut;
            return true;
        case kQDGLMultiViewerPagerClearZoom:
            setZoomTargetValue(nullptr);
            releaseZoomedItem();
            zoomMode_ = kQDGLMultiViewerZoomGrid;
            return true;
        case kQDGLMultiViewerPagerZoomedItem:
            return true;  // read only
        default:
            return NGLPageRenderTree::setValueForKey(value, key);
    }
}

NRef<NObject> QDGLMultiViewerPager::valueForKey(int32_t key) {
    switch (key) {
        case kQDGLMultiViewerPagerTopInset:
            return NNumber::numberWithDouble(topInset_);
        case kQDGLMultiViewerPagerGridSize:
            return NGLNIntSizeValue::valueWithSize(NIntSize{columns_, rows_});
        case kQDGLMultiViewerPagerZoomTarget:
            return NRef<NObject>(zoomTarget_);
        case kQDGLMultiViewerPagerZoomedItem:
            return NRef<NObject>(zoomedItem_);
        default:
            return NGLPageRenderTree::valueForKey(key);
    }
}

void QDGLMultiViewerPager::setZoomTargetValue(NObject* value) {
    QDGLMultiViewerItem* item = ncast<QDGLMultiViewerItem>(value);
    if (item) {
        item->retain();
        item->retain();
        if (zoomTarget_) zoomTarget_->release();
        if (zoomedItem_) zoomedItem_->release();
        zoomTarget_ = item;
        zoomedItem_ = item;
    } else if (zoomTarget_) {
        zoomTarget_->release();
        zoomTarget_ = nullptr;
    }
}

void QDGLMultiViewerPager::releaseZoomedItem() {
    if (!zoomedItem_) return;
    zoomedItem_->release();
    zoomedItem_ = nullptr;
}

void QDGLMultiViewerPager::tellZoomStateChanged() {
    zoomStateChanged.perform();
}

NGLMatrix4 QDGLMultiViewerPager::updateWorldTransform(NGLPrepareInfo* info) {
    if (contentSizeChanged_ && (zoomMode_ == kQDGLMultiViewerZoomZoomed || !zoomedItem_)) {
        layoutPending_ = true;
        contentSizeChanged_ = false;
    }
    if (layoutPending_) {
        // Cleared first: a layout may ask for another one (the end of a zoom), which then runs next.
        layoutPending_ = false;
        runLayoutAnimated_ = layoutAnimated_;
        layoutAnimated_ = false;
        setValueForKey(nullptr, kQDGLMultiViewerPagerLayoutNow);
        runLayoutAnimated_ = false;
    }
    if (frameNotificationPending_) {
        frameNotificationPending_ = false;
        setValueForKey(nullptr, kQDGLMultiViewerPagerNotifyFrame);
    }
    return NGLPageRenderTree::updateWorldTransform(info);
}

void QDGLMultiViewerPager::setFrameImmediate(NRect frame) {
    NGLPageRenderTree::setFrameImmediate(frame);
    frameNotificationPending_ = true;
}

bool QDGLMultiViewerPager::viewPixelsOf(NRect r, double margin, NIntRect* pixels, bool* whole) {
    const NRect view = currentFrame();
    const double originX = appliedContentOffset().x - view.size.width / 2;
    const double scale = double(appliedScreenScale());
    const double left = (r.origin.x - originX - margin) * scale;
    const double right = (r.origin.x - originX + r.size.width + margin) * scale;
    const double top = (view.size.height - (r.origin.y + r.size.height + margin)) * scale;
    const double bottom = (view.size.height - (r.origin.y - margin)) * scale;
    if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(top) || !std::isfinite(bottom)) {
        if (whole) *whole = true;
        return false;
    }
    const int64_t x0 = int64_t(std::floor(std::max(left, 0.0)));
    const int64_t y0 = int64_t(std::floor(std::max(top, 0.0)));
    const int64_t x1 = int64_t(std::ceil(std::min(right, view.size.width * scale)));
    const int64_t y1 = int64_t(std::ceil(std::min(bottom, view.size.height * scale)));
    if (x1 <= x0 || y1 <= y0) return false;
    *pixels = NIntRect{{x0, y0}, {x1 - x0, y1 - y0}};
    return true;
}

bool QDGLMultiViewerPager::drawsChild(NGLSceneObject* child) {
    QDGLMultiViewerItem* tile = ncast<QDGLMultiViewerItem>(child);
    NGLRenderManager* manager = renderManager();
    NRef<NGLStateManager> states = tile && manager ? manager->stateManager() : nullptr;
    NIntRect clip{{0, 0}, {0, 0}};
    if (!states || !states->currentFrameClip(&clip)) return true;
    NIntRect pixels{{0, 0}, {0, 0}};
    bool whole = false;
    if (!viewPixelsOf(tile->currentFrame(), tile->drawingMargin(), &pixels, &whole)) return whole;
    return pixels.origin.x < clip.origin.x + clip.size.width &&
           clip.origin.x < pixels.origin.x + pixels.size.width &&
           pixels.origin.y < clip.origin.y + clip.size.height &&
           clip.origin.y < pixels.origin.y + pixels.size.height;
}

void QDGLMultiViewerPager::drawChildren(NGLRenderInfo* info) {
    if (zoomMode_ == kQDGLMultiViewerZoomZoomed || !zoomedItem_) {
        NGLPageRenderTree::drawChildren(info);
        return;
    }
    NMutableArray* children = appliedChildren();
    for (uint64_t i = 0; children && i < children->count(); ++i) {
        NGLSceneObject* child = ncast<NGLSceneObject>(children->objectAtIndexNoRetain(i));
        if (child && child != zoomedItem_ && drawsChild(child)) drawSubtree(child, info);
    }
    if (zoomedItem_->parentReference() == this && drawsChild(zoomedItem_)) drawSubtree(zoomedItem_, info);
}

void QDGLMultiViewerPager::handleEvent(NGLHiLevelEvent* event) {
    if (NGLTapEvent* tap = ncast<NGLTapEvent>(event)) {
        const NRect frame = currentFrame();
        if (tap->tapCount() == 1 && tap->location().y < frame.origin.y + frame.size.height - topInset_)
            backgroundTapped.perform();
        return;
    }
    NGLPageRenderTree::handleEvent(event);
}

void QDGLMultiViewerPager::requestLayout(bool animated) {
    NRef<NNumber> value = NNumber::numberWithBool(animated);
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, value.get(), kQDGLMultiViewerPagerRequestLayout);
}

void QDGLMultiViewerPager::requestFrameNotification() {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, nullptr, kQDGLMultiViewerPagerRequestFrameNotification);
}

double QDGLMultiViewerPager::topInset() {
    NGLRenderManager* manager = renderManager();
    NRef<NNumber> value =
        manager ? manager->valueForKey<NNumber>(this, kQDGLMultiViewerPagerTopInset) : nullptr;
    return value ? value->doubleValue() : topInset_;
}

void QDGLMultiViewerPager::setTopInset(double inset) {
    NRef<NNumber> value = NNumber::numberWithDouble(inset);
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, value.get(), kQDGLMultiViewerPagerTopInset);
}

void QDGLMultiViewerPager::setZoomFactor(double factor) {
    NRef<NNumber> value = NNumber::numberWithDouble(factor);
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, value.get(), kQDGLMultiViewerPagerZoomFactor);
}

NIntSize QDGLMultiViewerPager::gridSize() {
    NGLRenderManager* manager = renderManager();
    NRef<NGLNIntSizeValue> value =
        manager ? manager->valueForKey<NGLNIntSizeValue>(this, kQDGLMultiViewerPagerGridSize) : nullptr;
    return value ? value->size() : NIntSize{columns_, rows_};
}

NRef<QDGLMultiViewerItem> QDGLMultiViewerPager::zoomTarget() {
    NGLRenderManager* manager = renderManager();
    if (!manager) return NRef<QDGLMultiViewerItem>(zoomTarget_);
    return manager->valueForKey<QDGLMultiViewerItem>(this, kQDGLMultiViewerPagerZoomTarget);
}

void QDGLMultiViewerPager::setZoomTarget(QDGLMultiViewerItem* item) {
    NGLRenderManager* manager = renderManager();
    if (!manager) return;
    if (item)
        item->setSelected(false);
    else
        manager->setValueForKey(this, nullptr, kQDGLMultiViewerPagerZoomOut);
    manager->setValueForKey(this, item, kQDGLMultiViewerPagerZoomTarget);
}

void QDGLMultiViewerPager::setZoomTargetImmediate(QDGLMultiViewerItem* item) {
    if (item)
        item->setSelectedImmediate(false);
    else
        setValueForKey(nullptr, kQDGLMultiViewerPagerZoomOut);
    setValueForKey(item, kQDGLMultiViewerPagerZoomTarget);
}

void QDGLMultiViewerPager::clearZoom() {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, nullptr, kQDGLMultiViewerPagerClearZoom);
}

bool QDGLMultiViewerPager::isZoomedItem(QDGLMultiViewerItem* item) {
    if (!item) return false;
    NGLRenderManager* manager = renderManager();
    if (!manager) return item == zoomTarget_ || item == zoomedItem_;
    NRef<NObject> target = manager->valueForKey(this, kQDGLMultiViewerPagerZoomTarget);
    NRef<NObject> zoomed = manager->valueForKey(this, kQDGLMultiViewerPagerZoomedItem);
    return target.get() == item || zoomed.get() == item;
}

NRect QDGLMultiViewerPager::visibleRect(bool immediate) {
    const NRect frame = immediate ? currentFrame() : this->frame();
    const NPoint offset = immediate ? appliedContentOffset() : contentOffset();
    return NRect{{offset.x - frame.size.width / 2, offset.y - frame.size.height / 2}, frame.size};
}

bool QDGLMultiViewerPager::isRectVisible(NRect rect) {
    return mvpIntersects(rect, visibleRect(false));
}

bool QDGLMultiViewerPager::isRectVisibleImmediate(NRect rect) {
    return mvpIntersects(rect, visibleRect(true));
}

void QDGLMultiViewerPager::attachItem(QDGLMultiViewerItem* item) {
    if (!item) return;
    item->setPager(this);
    item->animationEndListeners().addMethod(this, &QDGLMultiViewerPager::onItemPropertyApplied);
}

void QDGLMultiViewerPager::detachItem(QDGLMultiViewerItem* item) {
    if (!item) return;
    item->animationEndListeners().removeSelectorsForTarget(this);
    if (item->pager() == this) item->setPager(nullptr);
}

void QDGLMultiViewerPager::onItemPropertyApplied(NRef<NGLObject> object, int32_t key) {
    if (key != kNGLSpriteFrame) return;
    QDGLMultiViewerItem* item = ncast<QDGLMultiViewerItem>(object.get());
    if (!item) return;
    if (item == zoomTarget_) {
        zoomMode_ = kQDGLMultiViewerZoomZoomed;
        layoutPending_ = true;
        if (NGLRenderManager* manager = renderManager()) manager->setNeedsRedraw();
        tellZoomStateChanged();
    } else if (item == zoomedItem_) {
        NRef<QDGLMultiViewerItem> keep(item);
        releaseZoomedItem();
        item->setSelectedImmediate(true);
        // A size change that waited for the zoom is laid out now.
        if (contentSizeChanged_)
            if (NGLRenderManager* manager = renderManager()) manager->setNeedsRedraw();
        tellZoomStateChanged();
    }
}

double QDGLMultiViewerPager::controlBand() {
    double d = 0;
    if (NGLBar* bar = pageButtonsBackground())
        if (bar->bitmap()) d = double(bar->bitmapSize().height);
    if (!(d > 0)) {
        NRef<NBitmap> dot = pageButtonImage(false);
        const double scale = double(screenScale());
        d = dot && scale > 0 ? double(dot->size().height) / scale : 0;
    }
    return d + pageButtonsMargins().m3 + 7;
}

void QDGLMultiViewerPager::layoutItems(bool animated, QDGLMultiViewerItem* fullPageItem) {
    NGLRenderManager* manager = renderManager();
    if (!manager) return;
    std::vector<QDGLMultiViewerItem*> tiles;
    NMutableArray* children = appliedChildren();
    for (uint64_t i = 0; children && i < children->count(); ++i)
        if (QDGLMultiViewerItem* tile = ncast<QDGLMultiViewerItem>(children->objectAtIndexNoRetain(i)))
            tiles.push_back(tile);
    QDMVGridInput input;
    input.frame = currentFrame();
    input.topInset = topInset_;
    input.zoomFactor = zoomFactor_;
    input.count = int64_t(tiles.size());
    input.zoomed = zoomMode_ == kQDGLMultiViewerZoomZoomed;
    std::vector<double> screenAspects;
    for (QDGLMultiViewerItem* tile : tiles) {
        input.footerHeight = std::max(input.footerHeight, tile->footerHeight());
        screenAspects.push_back(tile->screenAspect());
    }
    input.pictureAspect = qdmvPictureAspect(std::move(screenAspects));
    input.controlBand = input.zoomed ? 0 : controlBand();
    const QDMVGridLayout layout = qdmvLayoutGrid(input);
    columns_ = layout.columns;
    rows_ = layout.rows;

    const double W = input.frame.size.width;
    int64_t focusPage = -1;
    bool zoomAnimated = false;
    bool zoomedReturned = false;
    for (size_t i = 0; i < tiles.size(); ++i) {
        QDGLMultiViewerItem* tile = tiles[i];
        const int64_t page = layout.tilePages[i];
        const NRect target = tile == fullPageItem ? qdmvFullPageFrame(input, page) : layout.frames[i];
        if (tile == zoomedItem_ || tile->isSelected()) focusPage = page;
        const NRect current = tile->currentFrame();
        if (animated && current.size.width != 0 && current.size.height != 0 &&
            !mvpSameFrame(current, target)) {
            NRef<NGLRectValue> from = NGLRectValue::valueWithRect(current);
            NRef<NGLRectValue> to = NGLRectValue::valueWithRect(target);
            if (NGLStateTransactionEntry* running = tile->runningTransactionForKey(kNGLSpriteFrame))
                running->retargetKeepingTiming(from.get(), to.get(), kQDGLMultiViewerTileMoveDuration, 0,
                                               false);
            else
                manager->animateValueForKey(tile, from.get(), to.get(), kNGLSpriteFrame,
                                            kQDGLMultiViewerTileMoveDuration, 0, true, true);
            if (tile == zoomTarget_ || tile == zoomedItem_) zoomAnimated = true;
        } else {
            if (tile == zoomedItem_ && tile != fullPageItem && tile != zoomTarget_) {
                releaseZoomedItem();
                zoomedReturned = true;
                tile->setSelectedImmediate(true);
            }
            tile->stopAnimationForKey(kNGLSpriteFrame);
            tile->setFrameImmediate(target);
        }
    }
    setContentRectImmediate(layout.contentRect);

    if (focusPage >= 0 && focusPage != currentPageOrComputed()) {
        const NPoint offset = appliedContentOffset();
        const NPoint to{double(focusPage) * W + W / 2, offset.y};
        if (zoomMode_ == kQDGLMultiViewerZoomGrid) {
            animateContentOffset(to, kQDGLMultiViewerPageMoveDuration, 0);
        } else {
            stopAnimationForKey(kNGLScrollTreeContentOffset);
            setContentOffsetImmediate(to);
        }
        NRef<NNumber> pageValue = NNumber::numberWithLongLong(focusPage);
        NGLPageRenderTree::setValueForKey(pageValue.get(), kNGLPageTreeCurrentPage);
    }

    // A zoom whose tile needed no frame animation ends now: nothing else would tell the renderer.
    if (zoomedReturned) {
        tellZoomStateChanged();
    } else if (zoomTarget_ && zoomMode_ == kQDGLMultiViewerZoomGrid && !zoomAnimated &&
               !zoomTarget_->runningTransactionForKey(kNGLSpriteFrame)) {
        zoomMode_ = kQDGLMultiViewerZoomZoomed;
        layoutItems(false, zoomTarget_);  // one tile per page, on the zoomed tile's page
        tellZoomStateChanged();
    }
}

// ---- the slideshow ----

QDGLMultiViewerSlideShow::~QDGLMultiViewerSlideShow() {
    if (pager_) pager_->release();
}

void* QDGLMultiViewerSlideShow::cast(const char* token) {
    N_CAST_AS(QDGLMultiViewerSlideShow)
    return NGLObject::cast(token);
}

bool QDGLMultiViewerSlideShow::setValueForKey(NObject* value, int32_t key) {
    if (key == kQDGLMultiViewerSlideShowTick) {
        advance();
        return true;
    }
    if (key == kQDGLMultiViewerSlideShowPeriod) {
        NNumber* number = ncast<NNumber>(value);
        period_ = number ? number->floatValue() : 0;
        return true;
    }
    return NGLObject::setValueForKey(value, key);
}

NRef<NObject> QDGLMultiViewerSlideShow::valueForKey(int32_t key) {
    if (key == kQDGLMultiViewerSlideShowPeriod) return NNumber::numberWithFloat(period_);
    return NGLObject::valueForKey(key);
}

void QDGLMultiViewerSlideShow::setPager(QDGLMultiViewerPager* pager) {
    if (pager) pager->retain();
    if (pager_) pager_->release();
    pager_ = pager;
}

void QDGLMultiViewerSlideShow::setPeriod(float seconds) {
    NRef<NNumber> value = NNumber::numberWithFloat(seconds);
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, value.get(), kQDGLMultiViewerSlideShowPeriod);
    else
        period_ = seconds;
}

float QDGLMultiViewerSlideShow::period() {
    NGLRenderManager* manager = renderManager();
    NRef<NNumber> value =
        manager ? manager->valueForKey<NNumber>(this, kQDGLMultiViewerSlideShowPeriod) : nullptr;
    return value ? value->floatValue() : period_;
}

void QDGLMultiViewerSlideShow::scheduleTick() {
    NGLRenderManager* manager = renderManager();
    const float seconds = period();
    if (!manager || !(seconds > 0)) return;
    manager->animateValueForKey(this, nullptr, nullptr, kQDGLMultiViewerSlideShowTick, 0, seconds, false,
                                false);
}

void QDGLMultiViewerSlideShow::start() {
    stop();
    scheduleTick();
}

void QDGLMultiViewerSlideShow::stop() {
    stopAnimationForKey(kQDGLMultiViewerSlideShowTick);
    cancelTransactionsForKey(kQDGLMultiViewerSlideShowTick);
}

bool QDGLMultiViewerSlideShow::isRunning() {
    return isAnimatingKey(kQDGLMultiViewerSlideShowTick);
}

void QDGLMultiViewerSlideShow::advance() {
    if (!(period_ > 0) || !pager_) return;
    const int64_t current = pager_->currentPageOrComputed();
    const int64_t pages = pager_->pageCountFromFrame();
    if (current + 1 < pages)
        pager_->scrollToPage(current + 1, kQDGLMultiViewerPageMoveDuration, 0);
    else
        pager_->setCurrentPage(0, kQDGLMultiViewerPageMoveDuration, 0);
    scheduleTick();
}
