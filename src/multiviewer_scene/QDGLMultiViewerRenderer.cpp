#include "multiviewer_scene/QDGLMultiViewerRenderer.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLock.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NColor.h"
#include "multiviewer_scene/QDGLMultiViewerItem.h"
#include "multiviewer_scene/QDGLMultiViewerPager.h"
#include "ngl/NGLContext.h"
#include "ngl/NGLFrameClock.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLStateManager.h"
#include "ngl/scene/NGLBBox.h"
#include "ngl/scene/NGLControl.h"
#include "ngl/scene/NGLEvent.h"
#include "ngl/scene/NGLMosaicSprite.h"
#include "ngl/scene/NGLNotifierRenderer.h"
#include "ngl/scene/NGLRenderTree.h"
#include "ngl/scene/NGLTextLabel.h"
#include "ngl/scene/NGLValues.h"
#include "renderer/layers/QDGLLayerHolder.h"
#include "renderer/overlays/QDGLConnectionInfoPanel.h"
#include "renderer/overlays/QDGLShadowSprite.h"
#include "renderer/overlays/QDGLSpinner.h"

namespace {

template <class T>
void mvrRelease(T*& field) {
    if (field) field->release();
    field = nullptr;
}

// Keeps a new reference in a retained field, releasing the old one.
template <class T>
void mvrKeep(T*& field, T* value) {
    if (value) value->retain();
    if (field) field->release();
    field = value;
}

template <class T>
T* mvrMake(NGLRenderManager* manager) {
    NRef<T> made = nnew<T>();
    made->initWithRenderManager(manager);
    return made.detach();
}

// The tree over the grid (the toolbar, the information panel, the placeholder): in a frame drawn in
// parts, the children a part does not touch are left out. Its children lie in view points (origin at
// the bottom left) as the view's projection shows them.
class QDGLMultiViewerOverlay : public NGLRenderTree {
    N_OBJECT(QDGLMultiViewerOverlay)
public:
    void* cast(const char* token) override {
        N_CAST_AS(QDGLMultiViewerOverlay)
        return NGLRenderTree::cast(token);
    }
    bool drawsChild(NGLSceneObject* child) override {
        NGLRenderManager* manager = renderManager();
        NRef<NGLStateManager> states = manager ? manager->stateManager() : nullptr;
        NIntRect clip{{0, 0}, {0, 0}};
        if (!child || !states || !states->currentFrameClip(&clip)) return true;
        const NGLBBox box = child->worldBounds();
        if (box.isEmpty()) return true;  // no bounds to go by
        const double scale = double(appliedScreenScale());
        const double height = currentFrame().size.height;
        const double left = box.x * scale, right = (box.x + box.width) * scale;
        const double top = (height - (box.y + box.height)) * scale, bottom = (height - box.y) * scale;
        if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(top) || !std::isfinite(bottom))
            return true;
        // A pixel to spare on every side, for rounding.
        return left - 1 < double(clip.origin.x + clip.size.width) && double(clip.origin.x) < right + 1 &&
               top - 1 < double(clip.origin.y + clip.size.height) && double(clip.origin.y) < bottom + 1;
    }

protected:
    ~QDGLMultiViewerOverlay() override = default;
};

constexpr float kMvrInfoFadeIn = 0.25f;
constexpr float kMvrInfoHold = 1.0f;
constexpr float kMvrInfoFadeOut = 0.25f;

}  // namespace

QDGLMultiViewerRenderer::QDGLMultiViewerRenderer(NGLContext* context) {
    manager_ = NGLRenderManager::managerWithContext(context).detach();
    if (!manager_) return;
    // A tile whose remote screen changed is drawn again alone (renderFrame names its rectangle); the
    // sessions' frame requests only wake the view.
    manager_->setTracksRedrawRects(true);
    manager_->passCallbacks().addMethod(this, &QDGLMultiViewerRenderer::setupState);
    if (NRef<NGLNotifierRenderer> root = manager_->rootRenderer()) root->setProjectionFollowsFrame(false);
    NRef<NNumber> noClear = NNumber::numberWithInt(0);

    backgroundTree_ = mvrMake<NGLRenderTree>(manager_);
    backgroundTree_->setProjectionFollowsFrame(false);
    manager_->addRenderer(backgroundTree_);
    backgroundSprite_ = mvrMake<NGLMosaicSprite>(manager_);
    backgroundSprite_->setVisibleImmediate(false);
    backgroundTree_->addChildImmediate(backgroundSprite_);

    pager_ = mvrMake<QDGLMultiViewerPager>(manager_);
    pager_->setProjectionFollowsFrame(false);
    pager_->setCullsToFrustum(true);
    (void)pager_->setValueForKey(noClear.get(), kNGLRenderTreeClearMask);
    pager_->pageCountListeners.addMethod(this, &QDGLMultiViewerRenderer::pagerPageCountChanged);
    pager_->pageChangeListeners.addMethod(this, &QDGLMultiViewerRenderer::pagerPageChanged);
    pager_->backgroundTapped.addMethod(this, &QDGLMultiViewerRenderer::pagerBackgroundTapped);
    pager_->zoomStateChanged.addMethod(this, &QDGLMultiViewerRenderer::pagerZoomStateChanged);
    pager_->frameChanged.addMethod(this, &QDGLMultiViewerRenderer::pagerFrameChanged);
    manager_->addRenderer(pager_);

    slideshow_ = mvrMake<QDGLMultiViewerSlideShow>(manager_);
    slideshow_->setPager(pager_);

    items_ = NMutableArray::array().detach();
    overlayTree_ = mvrMake<QDGLMultiViewerOverlay>(manager_);
    overlayTree_->setProjectionFollowsFrame(false);
    (void)overlayTree_->setValueForKey(noClear.get(), kNGLRenderTreeClearMask);
    manager_->addRenderer(overlayTree_);
    infoPanel_ = mvrMake<QDGLConnectionInfoPanel>(manager_);
    overlayTree_->addChildImmediate(infoPanel_);
}

QDGLMultiViewerRenderer::~QDGLMultiViewerRenderer() {
    shutdown();
}

void* QDGLMultiViewerRenderer::cast(const char* token) {
    N_CAST_AS(QDGLMultiViewerRenderer)
    return NObject::cast(token);
}

void QDGLMultiViewerRenderer::setupState() {
    NRef<NGLStateManager> states = manager_ ? manager_->stateManager() : nullptr;
    if (!states) return;
    (void)states->setDepthTestEnabled(false);
    (void)states->setBlendMode(kNGLBlendPremultiplied);
}

void QDGLMultiViewerRenderer::dropItem(QDGLMultiViewerItem* tile) {
    tile->scaleChanged.removeSelectorsForTarget(this);
    tile->tapped.removeSelectorsForTarget(this);
    tile->doubleTapped.removeSelectorsForTarget(this);
    if (pager_) {
        pager_->detachItem(tile);
        pager_->removeChildImmediate(tile);
    }
}

void QDGLMultiViewerRenderer::shutdown() {
    if (!manager_) return;
    for (uint64_t i = 0; items_ && i < items_->count(); ++i)
        if (QDGLMultiViewerItem* tile = ncast<QDGLMultiViewerItem>(items_->objectAtIndexNoRetain(i)))
            dropItem(tile);
    if (items_) items_->removeAllObjects();
    if (pager_) {
        pager_->pageCountListeners.removeSelectorsForTarget(this);
        pager_->pageChangeListeners.removeSelectorsForTarget(this);
        pager_->backgroundTapped.removeAll();
        pager_->zoomStateChanged.removeAll();
        pager_->frameChanged.removeAll();
        pager_->clearZoom();
    }
    if (slideshow_) {
        slideshow_->stop();
        slideshow_->setPager(nullptr);
    }
    manager_->passCallbacks().removeSelectorsForTarget(this);
    manager_->shutdown();
    mvrRelease(items_);
    mvrRelease(backgroundTree_);
    mvrRelease(backgroundSprite_);
    mvrRelease(pager_);
    mvrRelease(slideshow_);
    mvrRelease(spinnerImage_);
    mvrRelease(smallSpinnerImage_);
    mvrRelease(errorImage_);
    mvrRelease(shadowImage_);
    mvrRelease(overlayTree_);
    mvrRelease(toolbar_);
    mvrRelease(placeholderLabel_);
    mvrRelease(infoPanel_);
    mvrRelease(titleColor_);
    mvrRelease(subtitleColor_);
    mvrRelease(selectionColor_);
    mvrRelease(tileColor_);
    mvrRelease(manager_);
}

// ---- tiles ----

QDGLMultiViewerItem* QDGLMultiViewerRenderer::item(int32_t index) const {
    if (!items_ || index < 0 || uint64_t(index) >= items_->count()) return nullptr;
    return ncast<QDGLMultiViewerItem>(items_->objectAtIndexNoRetain(uint64_t(index)));
}

int32_t QDGLMultiViewerRenderer::indexOfItem(QDGLMultiViewerItem* tile) const {
    for (uint64_t i = 0; items_ && i < items_->count(); ++i)
        if (items_->objectAtIndexNoRetain(i) == tile) return int32_t(i);
    return -1;
}

int32_t QDGLMultiViewerRenderer::itemCount() const {
    return items_ ? int32_t(items_->count()) : 0;
}

NRef<QDGLMultiViewerItem> QDGLMultiViewerRenderer::itemAtIndex(int32_t index) {
    return NRef<QDGLMultiViewerItem>(item(index));
}

void QDGLMultiViewerRenderer::setItemCount(int32_t count) {
    redrawAll();
    if (!manager_) return;
    count = std::max(count, 0);
    while (itemCount() < count) {
        NRef<QDGLMultiViewerItem> tile = nnew<QDGLMultiViewerItem>();
        tile->initWithRenderManager(manager_);
        tile->spinner()->setBitmapImmediate(spinnerImage_);
        tile->smallSpinner()->setBitmapImmediate(smallSpinnerImage_);
        tile->errorSign()->setBitmapImmediate(errorImage_);
        tile->shadow()->setBitmapImmediate(shadowImage_);
        tile->footer()->applyShown(showServerInfo_);
        tile->footer()->finishShownChange();
        tile->userIcon()->setVisibleImmediate(showUserIcons_);
        if (titleColor_) tile->setTitleColor(titleColor_);
        if (subtitleColor_) tile->setSubtitleColor(subtitleColor_);
        if (selectionColor_) tile->setSelectionColor(selectionColor_);
        if (tileColor_) tile->setTileColor(tileColor_);
        tile->scaleChanged.addMethod(this, &QDGLMultiViewerRenderer::itemScaleReported);
        tile->tapped.addMethod(this, &QDGLMultiViewerRenderer::itemTapped);
        tile->doubleTapped.addMethod(this, &QDGLMultiViewerRenderer::itemDoubleTapped);
        pager_->addChildImmediate(tile.get());
        pager_->attachItem(tile.get());
        items_->addObject(tile.get());
    }
    while (itemCount() > count) {
        const uint64_t last = items_->count() - 1;
        if (QDGLMultiViewerItem* tile = ncast<QDGLMultiViewerItem>(items_->objectAtIndexNoRetain(last)))
            dropItem(tile);
        items_->removeObjectAtIndex(last);
    }
    model_.setCount(count);
    pager_->requestLayout(true);
}

void QDGLMultiViewerRenderer::setItemTitle(int32_t index, NString* title) {
    redrawAll();
    QDGLMultiViewerItem* tile = item(index);
    if (!tile) return;
    tile->titleLabel()->setText(title);
    tile->invalidateTextMetrics();
    pager_->requestLayout(true);
}

void QDGLMultiViewerRenderer::setItemSubtitle(int32_t index, NString* subtitle) {
    redrawAll();
    QDGLMultiViewerItem* tile = item(index);
    if (!tile) return;
    tile->subtitleLabel()->setText(subtitle);
    tile->invalidateTextMetrics();
    pager_->requestLayout(true);
}

void QDGLMultiViewerRenderer::setItemUserIcon(int32_t index, NBitmap* icon) {
    redrawAll();
    QDGLMultiViewerItem* tile = item(index);
    if (!tile) return;
    tile->userIcon()->setBitmap(icon);
    tile->setNeedsContentLayout();
    pager_->requestLayout(true);
}

void QDGLMultiViewerRenderer::setItemSpinnerVisible(int32_t index, bool visible) {
    redrawAll();
    // The tile's spinner follows its waiting-for-picture state at every update, so the state is what
    // this sets: shown until the remote screen has content, or hidden.
    QDGLMultiViewerItem* tile = item(index);
    if (!tile) return;
    tile->spinner()->setVisible(visible);
    if (visible)
        tile->waitForPicture();
    else
        tile->stopWaitingForPicture();
}

void QDGLMultiViewerRenderer::setItemSmallSpinnerVisible(int32_t index, bool visible) {
    redrawAll();
    if (QDGLMultiViewerItem* tile = item(index)) tile->smallSpinner()->setVisible(visible);
}

void QDGLMultiViewerRenderer::setItemErrorVisible(int32_t index, bool visible) {
    redrawAll();
    QDGLMultiViewerItem* tile = item(index);
    if (!tile) return;
    tile->errorSign()->setVisible(visible);
    tile->setNeedsContentLayout();
}

void QDGLMultiViewerRenderer::setItemWaitingForPicture(int32_t index) {
    redrawAll();
    if (QDGLMultiViewerItem* tile = item(index)) tile->waitForPicture();
}

NRef<MQDPRenderer> QDGLMultiViewerRenderer::rendererForItem(int32_t index) {
    QDGLMultiViewerItem* tile = item(index);
    return tile ? NRef<MQDPRenderer>(static_cast<MQDPRenderer*>(tile)) : nullptr;
}

void QDGLMultiViewerRenderer::setShowServerInfo(bool show) {
    redrawAll();
    showServerInfo_ = show;
    for (int32_t i = 0; i < itemCount(); ++i) item(i)->footer()->setShown(show);
    if (pager_) pager_->requestLayout(true);
}

void QDGLMultiViewerRenderer::setShowUserIcons(bool show) {
    redrawAll();
    showUserIcons_ = show;
    for (int32_t i = 0; i < itemCount(); ++i) {
        item(i)->userIcon()->setVisible(show);
        item(i)->setNeedsContentLayout();
    }
    if (pager_) pager_->requestLayout(true);
}

void QDGLMultiViewerRenderer::setGridItemWidth(double factor) {
    redrawAll();
    if (!pager_ || model_.inZoomTransition()) return;
    if (!std::isfinite(factor)) return;
    pager_->setZoomFactor(std::min(std::max(factor, 0.0), 1.0));
    pager_->requestLayout(!model_.zoomed());
}

void QDGLMultiViewerRenderer::setSlideshowPeriod(double seconds) {
    redrawAll();
    if (!slideshow_) return;
    if (seconds > 0 && std::isfinite(seconds)) {
        slideshow_->setPeriod(float(seconds));
        slideshow_->start();
    } else {
        slideshow_->stop();
    }
}

// ---- images and colours ----

void QDGLMultiViewerRenderer::setSpinnerImage(NBitmap* image) {
    redrawAll();
    mvrKeep(spinnerImage_, image);
    for (int32_t i = 0; i < itemCount(); ++i) {
        item(i)->spinner()->setBitmap(image);
        item(i)->setNeedsContentLayout();
    }
}

void QDGLMultiViewerRenderer::setSmallSpinnerImage(NBitmap* image) {
    redrawAll();
    mvrKeep(smallSpinnerImage_, image);
    for (int32_t i = 0; i < itemCount(); ++i) {
        item(i)->smallSpinner()->setBitmap(image);
        item(i)->setNeedsContentLayout();
    }
}

void QDGLMultiViewerRenderer::setErrorImage(NBitmap* image) {
    redrawAll();
    mvrKeep(errorImage_, image);
    for (int32_t i = 0; i < itemCount(); ++i) {
        item(i)->errorSign()->setBitmap(image);
        item(i)->setNeedsContentLayout();  // the sign's size and whether it darkens the picture
    }
}

void QDGLMultiViewerRenderer::setShadowImage(NBitmap* image) {
    redrawAll();
    mvrKeep(shadowImage_, image);
    for (int32_t i = 0; i < itemCount(); ++i) item(i)->shadow()->setBitmap(image);
}

void QDGLMultiViewerRenderer::setPageControlImages(NBitmap* dotNormalOff, NBitmap* dotPushedOff,
                                                   NBitmap* dotHoveredOff, NBitmap* dotNormalOn,
                                                   NBitmap* dotPushedOn, NBitmap* dotHoveredOn, NBitmap* bar,
                                                   NBitmap* const arrows[12]) {
    redrawAll();
    if (!pager_) return;
    pager_->setPageButtonImage(dotNormalOn, true);
    pager_->setPageButtonImage(dotNormalOff, false);
    pager_->setPageButtonPressedImage(dotPushedOn, true);
    pager_->setPageButtonPressedImage(dotPushedOff, false);
    pager_->setPageButtonHoverImage(dotHoveredOn, true);
    pager_->setPageButtonHoverImage(dotHoveredOff, false);
    if (bar) pager_->setPageButtonsBackgroundImage(bar);
    NGLButton* buttons[4] = {pager_->firstPageButton(), pager_->previousPageButton(),
                             pager_->nextPageButton(), pager_->lastPageButton()};
    for (int i = 0; arrows && i < 4; ++i) {
        if (!buttons[i]) continue;
        buttons[i]->setNormalImage(arrows[i * 3], false);
        buttons[i]->setPressedImage(arrows[i * 3 + 1], false);
        buttons[i]->setHoverImage(arrows[i * 3 + 2], false);
    }
    pager_->setPageButtonsMargins(5, 10, 10);
}

void QDGLMultiViewerRenderer::setBackgroundImage(NBitmap* image) {
    redrawAll();
    if (!backgroundSprite_) return;
    backgroundSprite_->setBitmap(image);
    backgroundSprite_->setVisible(image != nullptr);
}

void QDGLMultiViewerRenderer::setBackgroundColor(NColor* color) {
    redrawAll();
    if (!backgroundTree_) return;
    backgroundSprite_->setVisible(false);
    backgroundTree_->setClearColor(color);
}

void QDGLMultiViewerRenderer::setInfoPanelBackground(NBitmap* image) {
    redrawAll();
    if (infoPanel_) infoPanel_->setBackgroundImage(image);
}

void QDGLMultiViewerRenderer::setTitleColor(NColor* color) {
    redrawAll();
    mvrKeep(titleColor_, color);
    for (int32_t i = 0; i < itemCount(); ++i) item(i)->setTitleColor(color);
}

void QDGLMultiViewerRenderer::setSubtitleColor(NColor* color) {
    redrawAll();
    mvrKeep(subtitleColor_, color);
    for (int32_t i = 0; i < itemCount(); ++i) item(i)->setSubtitleColor(color);
}

void QDGLMultiViewerRenderer::setSelectionColor(NColor* color) {
    redrawAll();
    mvrKeep(selectionColor_, color);
    for (int32_t i = 0; i < itemCount(); ++i) item(i)->setSelectionColor(color);
}

void QDGLMultiViewerRenderer::setTileColor(NColor* color) {
    redrawAll();
    mvrKeep(tileColor_, color);
    for (int32_t i = 0; i < itemCount(); ++i) item(i)->setTileColor(color);
}

void QDGLMultiViewerRenderer::setPageLabelTextColor(NColor* color) {
    redrawAll();
    if (pager_) pager_->setPageLabelTextColor(color);
}

void QDGLMultiViewerRenderer::setPageCrossFadeColor(NColor* color) {
    redrawAll();
    if (pager_) pager_->setCrossFadeColor(color);
}

// ---- selection, zoom and pages ----

QDMVPagerState QDGLMultiViewerRenderer::pagerState() {
    QDMVPagerState state;
    const NIntSize grid = pager_->gridSize();
    state.columns = std::max<int64_t>(grid.width, 1);
    state.rows = std::max<int64_t>(grid.height, 1);
    state.currentPage = std::max<int64_t>(pager_->currentPage(), 0);
    state.pageCount = pager_->pageCount();
    return state;
}

void QDGLMultiViewerRenderer::carryOut(const QDMVSceneSteps& steps) {
    redrawAll();
    if (!pager_) return;
    using Zoom = QDMVSceneSteps::Zoom;
    if (steps.zoom == Zoom::zoomIn || steps.zoom == Zoom::zoomOut) {
        const bool zoomingIn = steps.zoom == Zoom::zoomIn;
        QDGLMultiViewerItem* selected = item(steps.zoomItem);
        for (int32_t i = 0; i < itemCount(); ++i)
            if (!(zoomingIn && item(i) == selected))
                item(i)->setActive(!zoomingIn, kQDGLMultiViewerTileMoveDuration);
        if (NGLPageNavHolder* holder = pager_->navigationHolder()) holder->setVisible(!zoomingIn);
        pager_->setZoomTarget(zoomingIn ? selected : nullptr);
    } else if (steps.zoom == Zoom::retarget) {
        pager_->setZoomTarget(item(steps.zoomItem));
    } else if (steps.zoom == Zoom::clear) {
        pager_->clearZoom();
        if (NGLPageNavHolder* holder = pager_->navigationHolder()) holder->setVisible(true);
    }
    if (steps.hideInfoPanel && infoPanel_) {
        // A zero-length fade does not end a running show of the panel by itself: that is stopped first.
        infoPanel_->stopAnimationForKey(kNGLSpriteAlpha);
        infoPanel_->fadeOut(0);
    }
    if (steps.infoPanelItem >= 0) showInfoPanel(item(steps.infoPanelItem));

    if (QDGLMultiViewerItem* hidden = item(steps.frameHidden)) {
        if (steps.framesImmediate)
            hidden->setSelectedImmediate(false);
        else
            hidden->setSelected(false);
    }
    if (QDGLMultiViewerItem* shown = item(steps.frameShown)) {
        if (steps.framesImmediate)
            shown->setSelectedImmediate(true);
        else
            shown->setSelected(true);
    }
    switch (steps.pageMove) {
        case QDMVPageMove::jump:
            pager_->showPage(steps.page);
            break;
        case QDMVPageMove::scroll:
            pager_->scrollToPage(steps.page, kQDGLMultiViewerPageMoveDuration, 0);
            break;
        case QDMVPageMove::crossFade:
            pager_->setCurrentPage(steps.page, kQDGLMultiViewerPageMoveDuration, 0);
            break;
        case QDMVPageMove::none:
            break;
    }
    model_.finishMove();
    if (steps.relayoutAnimated) pager_->requestLayout(true);
    if (steps.stopSlideshow && slideshow_) slideshow_->stop();
    for (const auto& event : steps.events) {
        switch (event.first) {
            case QDMVSceneSteps::Event::selectedItemChanged:
                selectedItemChanged.perform(event.second);
                break;
            case QDMVSceneSteps::Event::slideshowStopped:
                slideshowStopped.perform();
                break;
            case QDMVSceneSteps::Event::itemRemoved:
                itemRemoved.perform(event.second);
                break;
        }
    }
}

void QDGLMultiViewerRenderer::nextPage() {
    if (pager_) carryOut(model_.nextPage(pagerState()));
}

void QDGLMultiViewerRenderer::previousPage() {
    if (pager_) carryOut(model_.previousPage(pagerState()));
}

void QDGLMultiViewerRenderer::moveSelection(int32_t direction, bool animated) {
    if (pager_) carryOut(model_.moveSelection(direction, animated, pagerState()));
}

void QDGLMultiViewerRenderer::toggleZoom() {
    if (pager_) carryOut(model_.toggleZoom());
}

void QDGLMultiViewerRenderer::cancelSelection() {
    if (pager_) carryOut(model_.cancelSelection());
}

void QDGLMultiViewerRenderer::clearSelection() {
    if (pager_) carryOut(model_.clearSelection());
}

void QDGLMultiViewerRenderer::removeSelectedItem() {
    removeItem(model_.selectedIndex());
}

void QDGLMultiViewerRenderer::removeItem(int32_t index) {
    if (!pager_ || model_.inZoomTransition() || !item(index)) return;
    QDGLMultiViewerItem* tile = item(index);
    dropItem(tile);
    items_->removeObjectAtIndex(uint64_t(index));
    carryOut(model_.removeItem(index));
}

void QDGLMultiViewerRenderer::showInfoPanel(QDGLMultiViewerItem* tile) {
    redrawAll();
    if (!tile || !infoPanel_) return;
    infoPanel_->setImage(tile->userIcon()->bitmap().get());
    NRef<NString> title = tile->titleLabel()->text();
    NRef<NString> subtitle = tile->subtitleLabel()->text();
    infoPanel_->setTitle(title.get());
    infoPanel_->setText(subtitle.get());
    infoPanel_->showForDuration(kMvrInfoFadeIn, kMvrInfoHold, kMvrInfoFadeOut);
    pager_->requestFrameNotification();
}

// ---- listeners of the scene ----

void QDGLMultiViewerRenderer::itemScaleReported(NRef<QDGLMultiViewerItem> tile, float scale) {
    const int32_t index = indexOfItem(tile.get());
    if (index >= 0) itemScaleChanged.perform(index, scale);
}

void QDGLMultiViewerRenderer::itemTapped(NRef<QDGLMultiViewerItem> tile) {
    const int32_t index = indexOfItem(tile.get());
    if (index >= 0) carryOut(model_.tap(index));
}

void QDGLMultiViewerRenderer::itemDoubleTapped(NRef<QDGLMultiViewerItem> tile) {
    const int32_t index = indexOfItem(tile.get());
    if (index >= 0) itemDoubleClicked.perform(index);
}

void QDGLMultiViewerRenderer::pagerPageCountChanged(NRef<NGLPageRenderTree> /*tree*/, int64_t count) {
    pageCountChanged.perform(int32_t(std::min<int64_t>(count, INT32_MAX)));
}

void QDGLMultiViewerRenderer::pagerPageChanged(NRef<NGLPageRenderTree> /*tree*/, int64_t page) {
    carryOut(model_.pageChanged(page));
}

void QDGLMultiViewerRenderer::pagerBackgroundTapped() {
    clearSelection();
}

void QDGLMultiViewerRenderer::pagerZoomStateChanged() {
    redrawAll();
    model_.zoomTransitionEnded();
}

void QDGLMultiViewerRenderer::pagerFrameChanged(NRect frame) {
    redrawAll();
    if (infoPanel_) infoPanel_->layoutInParent(frame);
}

// ---- the view ----

void QDGLMultiViewerRenderer::placePlaceholder() {
    if (!placeholderLabel_ || !pager_) return;
    const NRect frame = pager_->frame();
    if (!(frame.size.width > 0) || !(frame.size.height > 0)) return;
    const NSize text = placeholderLabel_->textSize();
    double toolbarHeight = 0;
    if (toolbar_) toolbarHeight = toolbar_->worldBounds().height;
    placeholderLabel_->setFrame(NRect{{std::trunc((frame.size.width - text.width) / 2),
                                       std::trunc((frame.size.height - text.height - toolbarHeight) / 2)},
                                      text});
}

void QDGLMultiViewerRenderer::setPlaceholderText(NString* text) {
    redrawAll();
    if (!manager_) return;
    if (!text) {
        if (placeholderLabel_) placeholderLabel_->setVisible(false);
        return;
    }
    if (!placeholderLabel_) {
        placeholderLabel_ = mvrMake<NGLTextLabel>(manager_);
        overlayTree_->addChild(placeholderLabel_);
    }
    placeholderLabel_->setVisible(true);
    placeholderLabel_->setText(text);
    placePlaceholder();
}

void QDGLMultiViewerRenderer::setToolbar(NGLSceneObject* toolbar) {
    redrawAll();
    if (!overlayTree_) return;
    if (toolbar_) toolbar_->removeFromParent();
    mvrKeep(toolbar_, toolbar);
    if (toolbar_) overlayTree_->addChild(toolbar_);
}

void QDGLMultiViewerRenderer::resize(NRect rect, float screenScale, float interfaceScale,
                                     float contentScale) {
    redrawAll();
    if (!manager_) return;
    constexpr double kMaximumEdge = 1 << 16;
    if (!std::isfinite(rect.size.width) || !std::isfinite(rect.size.height) || rect.size.width < 0 ||
        rect.size.height < 0 || rect.size.width > kMaximumEdge || rect.size.height > kMaximumEdge ||
        !std::isfinite(rect.origin.x) || !std::isfinite(rect.origin.y))
        return;
    auto orOne = [](float s) { return std::isfinite(s) && s > 0 ? s : 1.0f; };
    screenScale = orOne(screenScale);
    interfaceScale = orOne(interfaceScale);
    contentScale = orOne(contentScale);
    viewRect_ = rect;
    manager_->beginImplicitTransaction();
    manager_->setScreenScale(screenScale);
    manager_->setInterfaceScale(interfaceScale);
    manager_->setContentScale(contentScale);
    if (NRef<NGLNotifierRenderer> root = manager_->rootRenderer()) {
        root->setPixelBounds(NRect{{0, 0},
                                   {std::trunc(double(screenScale) * rect.size.width),
                                    std::trunc(double(screenScale) * rect.size.height)}});
        root->setBounds(rect);
        root->setFrame(rect);
        root->setProjectionRect(rect);
    }
    for (NGLRenderTree* tree : {backgroundTree_, static_cast<NGLRenderTree*>(pager_), overlayTree_}) {
        tree->setFrame(rect);
        tree->setProjectionRect(rect);
    }
    backgroundSprite_->setFrame(rect);
    if (toolbar_) {
        const double h = toolbar_->worldBounds().height;
        if (NGLSprite* sprite = ncast<NGLSprite>(toolbar_))
            sprite->setFrame(
                NRect{{rect.origin.x, rect.origin.y + rect.size.height - h}, {rect.size.width, h}});
        pager_->setTopInset(h);
        infoPanel_->setMargins(0, 10, 0, h + 10);
    } else {
        pager_->setTopInset(0);
        infoPanel_->setMargins(0, 10, 0, 10);
    }
    if (placeholderLabel_ && placeholderLabel_->isVisible()) placePlaceholder();
    pager_->requestLayout(false);
}

NSize QDGLMultiViewerRenderer::preferredViewSize(int32_t count) {
    const double toolbar = toolbar_ ? toolbar_->worldBounds().height : 0;
    const double band = pager_ ? pager_->controlBand() : 0;
    const double contentScale = manager_ ? double(manager_->contentScale()) : 1.0;
    const double footer = showServerInfo_ ? kQDMVFooterHeight * contentScale : 0;
    return qdmvPreferredViewSize(count, toolbar, band, footer);
}

double QDGLMultiViewerRenderer::openingGridItemWidth(double stored) {
    if (!pager_ || !manager_) return stored;
    QDMVGridInput input;
    input.frame = viewRect_;
    input.topInset = toolbar_ ? toolbar_->worldBounds().height : 0;
    input.controlBand = pager_->controlBand();
    input.footerHeight = showServerInfo_ ? kQDMVFooterHeight * double(manager_->contentScale()) : 0;
    input.zoomFactor = stored;
    input.count = itemCount();
    std::vector<double> aspects;
    for (int32_t i = 0; i < itemCount(); ++i) aspects.push_back(item(i)->screenAspect());
    input.pictureAspect = qdmvPictureAspect(std::move(aspects));
    return qdmvOpeningZoomFactor(input);
}

void QDGLMultiViewerRenderer::handleEvent(NGLEvent* event) {
    redrawAll();
    if (!manager_ || !event || !model_.acceptsEvents()) return;
    if (model_.zoomed() && model_.validSelection())
        if (NGLMouseEvent* mouse = ncast<NGLMouseEvent>(event))
            if (mouse->type() == 0) showInfoPanel(item(model_.selectedIndex()));
    manager_->handleEvent(event);
}

void QDGLMultiViewerRenderer::pointerEntered(NPoint point) {
    redrawAll();
    if (!manager_) return;
    NRef<NGLMouseEvent> event = NGLMouseEvent::eventAtLocation(point);
    manager_->handleEvent(event.get());
}

void QDGLMultiViewerRenderer::pointerLeft() {
    redrawAll();
    if (!manager_) return;
    NRef<NGLMouseEvent> event = NGLMouseEvent::eventAtLocation(NPoint{-1, -1});
    manager_->handleEvent(event.get());
}

bool QDGLMultiViewerRenderer::renderFrame() {
    onlySpinners_ = false;
    if (!manager_ || !pager_) return false;
    bool whole = false, spinners = false, pictures = false;
    {
        NLockGuard hold(manager_->lock());
        NMutableArray* children = pager_->appliedChildren();
        const NRect visible{{pager_->appliedContentOffset().x - pager_->currentFrame().size.width / 2, 0},
                            pager_->currentFrame().size};
        NRef<NGLFrameClock> clock = manager_->frameClock();
        const double now = clock ? clock->now() : 0;
        auto addPart = [&](NRect r, double margin) {
            NIntRect part{{0, 0}, {0, 0}};
            if (pager_->viewPixelsOf(r, margin, &part, &whole)) manager_->addRedrawRect(part);
        };
        for (uint64_t i = 0; children && i < children->count(); ++i) {
            QDGLMultiViewerItem* tile = ncast<QDGLMultiViewerItem>(children->objectAtIndexNoRetain(i));
            if (!tile) continue;
            const NRect f = tile->currentFrame();
            const bool inside = f.origin.x < visible.origin.x + visible.size.width &&
                                visible.origin.x < f.origin.x + f.size.width;
            if (!inside) continue;
            // A spinner's new step: its own square (the tile's children lie at the tile's origin).
            for (QDGLSpinner* spinner : {tile->spinner(), tile->smallSpinner()}) {
                if (!spinner || !spinner->isShown() || !(spinner->appliedAlpha() > 0) ||
                    !spinner->advanceTo(now))
                    continue;
                const NRect b = spinner->turningBounds();
                addPart(NRect{{f.origin.x + b.origin.x, f.origin.y + b.origin.y}, b.size}, 1);
                spinners = true;
            }
            uint32_t flags = 0;
            if (!tile->updateLayers(&flags)) continue;
            pictures = true;
            if (flags != 0) {
                pager_->markContentSizeChanged();  // a rebuilt grid: the screen may have a new size
                whole = true;
                continue;
            }
            // Only the tile's picture changed: the (opaque) picture's rectangle, a point to spare; without
            // a laid out picture, the tile with everything drawn around it (the selection frame, the
            // shadow).
            const NRect picture = tile->pictureFrame();
            if (picture.size.width > 0 && picture.size.height > 0)
                addPart(NRect{{f.origin.x + picture.origin.x, f.origin.y + picture.origin.y}, picture.size},
                        1);
            else
                addPart(f, tile->drawingMargin());
        }
    }
    if (whole) manager_->setNeedsRedraw();
    const bool onlySteps = spinners && !pictures && !whole && !manager_->needsRedraw();
    const bool drew = manager_->renderFrame();
    onlySpinners_ = drew && onlySteps && manager_->lastFrameRects().size() > 0;
    return drew;
}

// The tiles of the pager's shown page (borrowed), under the manager's lock.
std::vector<QDGLMultiViewerItem*> QDGLMultiViewerRenderer::shownTiles() {
    std::vector<QDGLMultiViewerItem*> tiles;
    NMutableArray* children = pager_ ? pager_->appliedChildren() : nullptr;
    if (!children) return tiles;
    const NRect view = pager_->currentFrame();
    const double left = pager_->appliedContentOffset().x - view.size.width / 2;
    for (uint64_t i = 0; i < children->count(); ++i) {
        QDGLMultiViewerItem* tile = ncast<QDGLMultiViewerItem>(children->objectAtIndexNoRetain(i));
        if (!tile) continue;
        const NRect f = tile->currentFrame();
        if (f.origin.x < left + view.size.width && left < f.origin.x + f.size.width) tiles.push_back(tile);
    }
    return tiles;
}

bool QDGLMultiViewerRenderer::isResting() {
    if (!manager_ || !pager_) return true;
    NLockGuard hold(manager_->lock());
    if (manager_->isAnimating() || manager_->needsRedraw() || manager_->hasChangesPending()) return false;
    for (QDGLMultiViewerItem* tile : shownTiles())
        if (tile->layerHolder() && tile->layerHolder()->needsUpdate()) return false;
    return true;
}

double QDGLMultiViewerRenderer::secondsToNextSpinnerStep() {
    if (!manager_ || !pager_) return -1;
    NLockGuard hold(manager_->lock());
    NRef<NGLFrameClock> clock = manager_->frameClock();
    const double now = clock ? clock->now() : 0;
    double next = -1;
    for (QDGLMultiViewerItem* tile : shownTiles())
        for (QDGLSpinner* spinner : {tile->spinner(), tile->smallSpinner()}) {
            if (!spinner || !spinner->isShown() || !(spinner->appliedAlpha() > 0)) continue;
            const double wait = spinner->secondsToNextStep(now);
            if (wait >= 0 && (next < 0 || wait < next)) next = wait;
        }
    return next;
}

void QDGLMultiViewerRenderer::redrawAll() {
    if (manager_) manager_->setNeedsRedraw();
}

std::vector<NIntRect> QDGLMultiViewerRenderer::lastFrameRects() {
    return manager_ ? manager_->lastFrameRects() : std::vector<NIntRect>();
}

void QDGLMultiViewerRenderer::requestRedraw() {
    if (!manager_) return;
    manager_->beginImplicitTransaction();
    manager_->setNeedsRedraw();
}

void QDGLMultiViewerRenderer::prepareForDeviceReset() {
    redrawAll();
    NRef<NGLStateManager> states = manager_ ? manager_->stateManager() : nullptr;
    if (states) states->resourcesWillReset();
}

void QDGLMultiViewerRenderer::restoreAfterDeviceReset() {
    redrawAll();
    NRef<NGLStateManager> states = manager_ ? manager_->stateManager() : nullptr;
    if (states) states->resourcesDidReset();
}

void QDGLMultiViewerRenderer::recreateResources() {
    redrawAll();
    NRef<NGLStateManager> states = manager_ ? manager_->stateManager() : nullptr;
    if (states)
        (void)states->recreateResources(kNGLRecreateTextures | kNGLRecreateModels | kNGLRecreateEffects);
}
