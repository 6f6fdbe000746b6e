#include "ngl/scene/NGLToolbar.h"

#include <cmath>

#include "ngl/scene/NGLEvent.h"
#include "ngl/scene/NGLLayouterBox.h"

NGLToolbar::~NGLToolbar() {
    tapListeners.clear();
    overflowListeners.clear();
    if (overflowItem_) overflowItem_->release();
}

void* NGLToolbar::cast(const char* token) {
    N_CAST_AS(NGLToolbar)
    return NGLSprite::cast(token);
}

void NGLToolbar::setOverflowItem(NGLSceneObject* item) {
    if (overflowItem_) {
        NRef<NGLSceneObject> old(overflowItem_);
        overflowItem_->release();
        overflowItem_ = nullptr;
        removeChild(old.get());
    }
    if (!item) return;
    item->retain();
    overflowItem_ = item;
    item->setVisibleImmediate(false);
    addChild(item);
}

NGLLayoutMetrics NGLToolbar::computeLayoutMetrics() {
    NRef<NGLSceneObject> item(overflowItem_);
    bool wasVisible = item && item->isVisible();
    if (item) item->setVisible(false);
    NGLLayoutMetrics metrics = NGLSprite::computeLayoutMetrics();
    if (item) item->setVisible(wasVisible);
    return metrics;
}

void NGLToolbar::mouseEvent(NGLMouseEvent* /*event*/) {}

void NGLToolbar::tabletEvent(NGLTabletEvent* /*event*/) {}

void NGLToolbar::handleEvent(NGLHiLevelEvent* event) {
    NGLTapEvent* tap = ncast<NGLTapEvent>(event);
    if (!tap || tap->tapCount() != 2) return;
    NRef<NGLToolbar> keep(this);
    std::vector<TapListener> listeners = tapListeners;  // a listener may edit the list
    for (auto& listener : listeners)
        if (listener) listener(this);
}

void NGLToolbar::tellOverflow(bool shown) {
    NRef<NGLToolbar> keep(this);
    std::vector<OverflowListener> listeners = overflowListeners;
    for (auto& listener : listeners)
        if (listener) listener(this, shown);
}

void NGLToolbar::layout() {
    NRef<NGLSceneObject> item(overflowItem_);
    bool wasVisible = item && item->isVisible();
    if (item) item->setVisible(false);
    NGLSprite::layout();
    NGLLayouterBox* box = layouter();
    if (!box || !item) return;
    if (box->overflowed) {
        NGLLayoutMetrics metrics = item->layoutMetrics();
        NRect frame = this->frame();
        double w = metrics.width, h = metrics.height;
        NRect placed{{std::trunc(frame.size.width - w), std::trunc((frame.size.height - h) * 0.5)},
                     {std::trunc(w), std::trunc(h)}};
        if (NGLSprite* sprite = ncast<NGLSprite>(item.get())) sprite->setFrame(placed);
        item->setVisible(true);
        if (!wasVisible) tellOverflow(true);
    } else if (wasVisible) {
        tellOverflow(false);
    }
}

NGLLayoutSize NGLToolbar::overflowSize(double /*availableWidth*/) {
    if (!overflowItem_) return NGLLayoutSize{};
    NGLLayoutMetrics metrics = overflowItem_->layoutMetrics();
    return NGLLayoutSize{metrics.width, metrics.height, metrics.depth};
}
