#include "ngl/scene/NGLSegmentedControl.h"

#include <algorithm>
#include <cmath>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"

NGLSegmentedControl::~NGLSegmentedControl() {
    segmentListeners.removeAll();
    if (segments_) {
        // A segment may outlive the control (the render pass may still hold it): it forgets the control.
        for (uint64_t i = 0; i < segments_->count(); ++i)
            if (NGLButton* segment = ncast<NGLButton>(segments_->objectAtIndexNoRetain(i)))
                segment->actionListeners.removeSelectorsForTarget(this);
        segments_->release();
    }
}

void* NGLSegmentedControl::cast(const char* token) {
    N_CAST_AS(NGLSegmentedControl)
    return NGLSprite::cast(token);
}

void NGLSegmentedControl::initWithRenderManager(NGLRenderManager* manager) {
    setRenderManager(manager);
}

int64_t NGLSegmentedControl::segmentCount() const {
    return segments_ ? int64_t(segments_->count()) : 0;
}

void NGLSegmentedControl::setSegmentCount(int64_t n) {
    if (n < 0) n = 0;
    if (!segments_) segments_ = NMutableArray::array().detach();
    const int64_t c = int64_t(segments_->count());
    if (n < c) {
        for (int64_t i = c - 1; i >= n; --i) {
            auto* segment = static_cast<NGLButton*>(segments_->objectAtIndexNoRetain(uint64_t(i)));
            segment->actionListeners.removeSelectorsForTarget(this);
            removeChild(segment);
        }
        segments_->removeObjectsInRange(NMakeRange(uint64_t(n), uint64_t(c - n)));
    } else {
        for (int64_t i = c; i < n; ++i) {
            NRef<NGLButton> segment = nnew<NGLButton>();
            segment->initWithRenderManager(renderManager());
            (void)segment->setValueForKey(NNumber::numberWithBool(exclusive_).get(), kNGLButtonToggles);
            segment->actionListeners.addMethod(this, &NGLSegmentedControl::segmentClicked);
            segments_->addObject(segment.get());
            addChild(segment.get());
        }
    }
}

NRef<NGLButton> NGLSegmentedControl::segmentAtIndex(int64_t index) const {
    if (!segments_ || index < 0 || index >= int64_t(segments_->count())) return nullptr;
    return NRef<NGLButton>(static_cast<NGLButton*>(segments_->objectAtIndexNoRetain(uint64_t(index))));
}

void NGLSegmentedControl::setExclusive(bool exclusive) {
    exclusive_ = exclusive;
    for (int64_t i = 0; i < segmentCount(); ++i) segmentAtIndex(i)->setToggles(exclusive);
}

void NGLSegmentedControl::setSelectedIndex(int64_t index) {
    if (!exclusive_ || index < 0 || index >= segmentCount()) return;
    for (int64_t i = 0; i < segmentCount(); ++i) segmentAtIndex(i)->setSelected(i == index);
}

void NGLSegmentedControl::segmentClicked(NRef<NGLControl> control) {
    if (!segments_ || !control) return;
    uint64_t index = segments_->indexOfObject(control.get());
    if (index == NNotFound) return;
    NRef<NGLSegmentedControl> keep(this);
    NRef<NGLButton> segment(static_cast<NGLButton*>(control.get()));
    if (exclusive_) {
        // The clicked segment keeps what its own click recorded.
        for (int64_t i = 0; i < segmentCount(); ++i)
            if (uint64_t(i) != index) segmentAtIndex(i)->setSelected(false);
    }
    if (segmentListeners.isEmpty()) return;
    SegmentListeners copy(segmentListeners);  // a listener may edit the list
    copy.performAll(segment, int64_t(index));
}

void NGLSegmentedControl::setFrameImmediate(NRect frame) {
    NGLSprite::setFrameImmediate(frame);
    double x = 0;
    for (int64_t i = 0; i < segmentCount(); ++i) {
        NRef<NGLButton> segment = segmentAtIndex(i);
        NIntSize size = segment->imageSize();
        const double w = std::trunc(double(size.width)), h = std::trunc(double(size.height));
        segment->setFrameImmediate(NRect{{std::trunc(x), 0}, {w, h}});
        x += w;
    }
}

NGLLayoutMetrics NGLSegmentedControl::computeLayoutMetrics() {
    NGLLayoutMetrics metrics = NGLSceneObject::computeLayoutMetrics();
    double width = 0, height = 0;
    for (int64_t i = 0; i < segmentCount(); ++i) {
        NIntSize size = segmentAtIndex(i)->bitmapSize();
        width += double(size.width);
        // One row: as tall as its tallest segment.
        height = std::max(height, double(size.height));
    }
    if (metrics.width == 0 && width != 0) metrics.width = width;
    if (metrics.height == 0 && height != 0) metrics.height = height;
    return metrics;
}
