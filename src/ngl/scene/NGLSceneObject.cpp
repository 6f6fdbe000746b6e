#include "ngl/scene/NGLSceneObject.h"

#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NDebug.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/scene/NGLGestureRecognizer.h"
#include "ngl/scene/NGLLayouterBox.h"
#include "ngl/scene/NGLValues.h"

NGLSceneObject::NGLSceneObject() {
    children_ = nnew<NMutableArray>().detach();
}

NGLSceneObject::~NGLSceneObject() {
    if (children_) {
        for (uint64_t i = 0; i < children_->count(); ++i) {
            auto* child = static_cast<NGLSceneObject*>(children_->objectAtIndexNoRetain(i));
            if (child->parent_ == this) child->setParent(nullptr);
        }
        children_->release();
    }
    if (recognizers_) {
        // A recognizer someone else still holds must not point at a gone object.
        for (uint64_t i = 0; i < recognizers_->count(); ++i)
            if (auto* recognizer = ncast<NGLGestureRecognizer>(recognizers_->objectAtIndexNoRetain(i)))
                if (recognizer->view() == this) recognizer->setView(nullptr);
        recognizers_->release();
    }
    if (layouter_) layouter_->release();
}

void* NGLSceneObject::cast(const char* token) {
    N_CAST_AS(NGLSceneObject)
    return NGLObject::cast(token);
}

// ---- apply and own values ----

bool NGLSceneObject::setValueForKey(NObject* value, int32_t key) {
    switch (key) {
        case kNGLSceneObjectChildren:
            if (NArray* array = ncast<NArray>(value)) reconcileChildren(array);
            return true;
        case kNGLSceneObjectChildArray:
            replaceChildrenImmediate(ncast<NMutableArray>(value));
            return true;
        case kNGLSceneObjectEnabled: {
            NNumber* number = ncast<NNumber>(value);
            setEnabledImmediate(number && number->boolValue());
            return true;
        }
        case kNGLSceneObjectVisible: {
            NNumber* number = ncast<NNumber>(value);
            setVisibleImmediate(number && number->boolValue());
            return true;
        }
        case kNGLSceneObjectTransform: {
            NGLTransformValue* t = ncast<NGLTransformValue>(value);
            transform_ = t ? t->matrix() : NGLMatrix4();
            return true;
        }
        case kNGLSceneObjectScreenScale:
        case kNGLSceneObjectInterfaceScale:
        case kNGLSceneObjectContentScale: {
            NNumber* number = ncast<NNumber>(value);
            float scale = number ? number->floatValue() : 0.0f;
            if (key == kNGLSceneObjectScreenScale) setScreenScaleImmediate(scale);
            if (key == kNGLSceneObjectInterfaceScale) setInterfaceScaleImmediate(scale);
            if (key == kNGLSceneObjectContentScale) setContentScaleImmediate(scale);
            return true;
        }
        case kNGLSceneObjectBoundingBox: {
            NGLBBoxValue* box = ncast<NGLBBoxValue>(value);
            box_ = box ? box->box() : NGLBBox();
            return true;
        }
        default:
            return false;
    }
}

NRef<NObject> NGLSceneObject::valueForKey(int32_t key) {
    switch (key) {
        case kNGLSceneObjectChildren:
            return NRef<NObject>(children_);
        case kNGLSceneObjectEnabled:
            return NNumber::numberWithBool(enabled_);
        case kNGLSceneObjectVisible:
            return NNumber::numberWithBool(visible_);
        case kNGLSceneObjectTransform:
            return NGLTransformValue::valueWithMatrix(transform_);
        case kNGLSceneObjectScreenScale:
            return NNumber::numberWithFloat(screenScale_);
        case kNGLSceneObjectInterfaceScale:
            return NNumber::numberWithFloat(interfaceScale_);
        case kNGLSceneObjectContentScale:
            return NNumber::numberWithFloat(contentScale_);
        case kNGLSceneObjectBoundingBox:
            return NGLBBoxValue::valueWithBox(box_);
        default:
            return nullptr;
    }
}

// ---- applied structure ----

void NGLSceneObject::setParent(NGLSceneObject* parent) {
    parent_ = parent;
}

void NGLSceneObject::addChildImmediate(NGLSceneObject* child) {
    if (!child) return;
    NGLSceneObject* previous = child->parent_;
    if (previous && previous != this) {
        // Callers remove a child before they add it elsewhere. Should one not, two parents would list
        // the child while it names only the last, and the first parent's later removal would cut it
        // off from the second: take it out of the first parent's array now.
        nassertWithMessage(false, __FILE__, __LINE__, "addChildImmediate: child %p already has parent %p.",
                           static_cast<void*>(child), static_cast<void*>(previous));
        previous->removeChildImmediate(child);
    }
    NRef<NGLSceneObject> keep(child);
    child->setParent(this);
    children_->addObject(child);
    if (boxIncludesChildren_) box_.unionWith(child->box_);
}

void NGLSceneObject::removeChildImmediate(NGLSceneObject* child) {
    if (!child || !children_->containsObject(child)) return;
    NRef<NGLSceneObject> keep(child);
    if (child->parent_ == this) child->setParent(nullptr);
    children_->removeObject(child);
}

void NGLSceneObject::removeChildrenInRangeImmediate(uint64_t location, uint64_t length) {
    uint64_t count = children_->count();
    if (location >= count) return;
    if (length > count - location) length = count - location;
    for (uint64_t i = location; i < location + length; ++i) {
        auto* child = static_cast<NGLSceneObject*>(children_->objectAtIndexNoRetain(i));
        if (child->parent_ == this) child->setParent(nullptr);
    }
    children_->removeObjectsInRange(NRange{location, length});
}

void NGLSceneObject::removeAllChildrenImmediate() {
    removeChildrenInRangeImmediate(0, children_->count());
}

void NGLSceneObject::replaceChildrenImmediate(NMutableArray* array) {
    if (!array) return;
    NRef<NMutableArray> keep(array);
    for (uint64_t i = 0; i < children_->count(); ++i) {
        auto* child = static_cast<NGLSceneObject*>(children_->objectAtIndexNoRetain(i));
        if (child->parent_ == this) child->setParent(nullptr);
    }
    for (uint64_t i = 0; i < array->count(); ++i)
        if (NGLSceneObject* child = ncast<NGLSceneObject>(array->objectAtIndexNoRetain(i)))
            child->setParent(this);
    array->retain();
    children_->release();
    children_ = array;
}

void NGLSceneObject::reconcileChildren(NArray* target) {
    NRef<NArray> keep(target);  // the target may be the children array itself
    uint64_t i = 0;
    while (i < target->count() && i < children_->count()) {
        if (children_->objectAtIndexNoRetain(i) == target->objectAtIndexNoRetain(i)) {
            ++i;
        } else {
            removeChildImmediate(static_cast<NGLSceneObject*>(children_->objectAtIndexNoRetain(i)));
        }
    }
    if (i == target->count()) {
        while (children_->count() > i)
            removeChildImmediate(static_cast<NGLSceneObject*>(children_->objectAtIndexNoRetain(i)));
        return;
    }
    for (; i < target->count(); ++i)
        if (NGLSceneObject* child = ncast<NGLSceneObject>(target->objectAtIndexNoRetain(i)))
            addChildImmediate(child);
}

NRef<NGLSceneObject> NGLSceneObject::childAtIndex(uint64_t index) {
    if (index >= children_->count()) return nullptr;
    return NRef<NGLSceneObject>(static_cast<NGLSceneObject*>(children_->objectAtIndexNoRetain(index)));
}

NGLBBox NGLSceneObject::boundingBox() {
    return box_;
}

void NGLSceneObject::setVisibleImmediate(bool visible) {
    visible_ = visible;
}

void NGLSceneObject::setEnabledImmediate(bool enabled) {
    enabled_ = enabled;
}

void NGLSceneObject::setUserInteractionEnabled(bool enabled) {
    userInteraction_ = enabled;
}

// ---- through the manager ----

NRef<NArray> NGLSceneObject::children() {
    NGLRenderManager* manager = renderManager();
    if (!manager) return NRef<NArray>(children_);
    if (NRef<NArray> replaced = manager->committedValueForKey<NArray>(this, kNGLSceneObjectChildArray))
        return replaced;
    return manager->valueForKey<NArray>(this, kNGLSceneObjectChildren);
}

NRef<NGLSceneObject> NGLSceneObject::parent() {
    NGLRenderManager* manager = renderManager();
    if (!manager) return NRef<NGLSceneObject>(parent_);
    return manager->parentOf(this);
}

void NGLSceneObject::addChild(NGLSceneObject* child) {
    if (NGLRenderManager* manager = renderManager()) manager->addChildTo(this, child);
    invalidateLayoutCache();
}

void NGLSceneObject::addChildren(NArray* list) {
    if (NGLRenderManager* manager = renderManager()) manager->addChildrenTo(this, list);
    invalidateLayoutCache();
}

void NGLSceneObject::removeChild(NGLSceneObject* child) {
    if (NGLRenderManager* manager = renderManager()) manager->removeChildFrom(this, child);
}

void NGLSceneObject::removeAllChildren() {
    if (NGLRenderManager* manager = renderManager()) manager->removeAllChildrenOf(this);
}

void NGLSceneObject::removeFromParent() {
    if (NRef<NGLSceneObject> p = parent()) p->removeChild(this);
}

void NGLSceneObject::setChildArray(NMutableArray* array) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, array, kNGLSceneObjectChildArray);
}

bool NGLSceneObject::isVisible() {
    NGLRenderManager* manager = renderManager();
    if (!manager) return visible_;
    NRef<NNumber> number = manager->valueForKey<NNumber>(this, kNGLSceneObjectVisible);
    return number && number->boolValue();
}

void NGLSceneObject::setVisible(bool visible) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NNumber::numberWithBool(visible).get(), kNGLSceneObjectVisible);
    invalidateLayoutCache();
}

bool NGLSceneObject::isEnabled() {
    NGLRenderManager* manager = renderManager();
    if (!manager) return enabled_;
    NRef<NNumber> number = manager->valueForKey<NNumber>(this, kNGLSceneObjectEnabled);
    return number && number->boolValue();
}

void NGLSceneObject::setEnabled(bool enabled) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NNumber::numberWithBool(enabled).get(), kNGLSceneObjectEnabled);
    invalidateLayoutCache();
}

bool NGLSceneObject::isVisibleAndEnabled() {
    return isVisible() && isEnabled();
}

NGLMatrix4 NGLSceneObject::transform() {
    NGLRenderManager* manager = renderManager();
    if (!manager) return transform_;
    NRef<NGLTransformValue> value = manager->valueForKey<NGLTransformValue>(this, kNGLSceneObjectTransform);
    return value ? value->matrix() : NGLMatrix4();
}

void NGLSceneObject::setTransform(const NGLMatrix4& matrix) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NGLTransformValue::valueWithMatrix(matrix).get(),
                                kNGLSceneObjectTransform);
}

void NGLSceneObject::animateTransform(const NGLMatrix4& matrix, float duration, float delay) {
    NGLRenderManager* manager = renderManager();
    if (!manager) return;
    NRef<NGLTransformValue> from = NGLTransformValue::valueWithMatrix(transform());
    manager->animateValueForKey(this, from.get(), NGLTransformValue::valueWithMatrix(matrix).get(),
                                kNGLSceneObjectTransform, duration, delay, false, false);
}

float NGLSceneObject::scaleForKey(int32_t key) {
    NGLRenderManager* manager = renderManager();
    if (!manager) return 1.0f;
    NRef<NNumber> number = manager->valueForKey<NNumber>(this, key);
    return number ? number->floatValue() : 1.0f;
}

float NGLSceneObject::screenScale() {
    return scaleForKey(kNGLSceneObjectScreenScale);
}

float NGLSceneObject::interfaceScale() {
    return scaleForKey(kNGLSceneObjectInterfaceScale);
}

float NGLSceneObject::contentScale() {
    return scaleForKey(kNGLSceneObjectContentScale);
}

void NGLSceneObject::setScreenScale(float scale) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NNumber::numberWithFloat(scale).get(), kNGLSceneObjectScreenScale);
    invalidateLayoutCache();
}

void NGLSceneObject::setScreenScaleImmediate(float scale) {
    screenScale_ = scale;
}

void NGLSceneObject::setInterfaceScaleImmediate(float scale) {
    interfaceScale_ = scale;
}

void NGLSceneObject::setContentScaleImmediate(float scale) {
    contentScale_ = scale;
}

void NGLSceneObject::setInterfaceScale(float scale) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NNumber::numberWithFloat(scale).get(), kNGLSceneObjectInterfaceScale);
}

void NGLSceneObject::setContentScale(float scale) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NNumber::numberWithFloat(scale).get(), kNGLSceneObjectContentScale);
}
