#include "renderer/layers/QDGLLayerHolder.h"

#include <limits>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"
#include "media/imaging/NBitmap.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/scene/NGLSprite.h"
#include "ngl/scene/NGLValues.h"
#include "renderer/layers/QDGLLayer.h"
#include "renderer/overlays/QDGLShadowSprite.h"

namespace {

constexpr int64_t kQDGLNoPrimaryOrder = std::numeric_limits<int64_t>::max();

template <class Visit>
void qdglEachLayer(NArray* layers, Visit visit) {
    if (!layers) return;
    for (uint64_t i = 0; i < layers->count(); ++i)
        if (QDGLLayer* layer = ncast<QDGLLayer>(layers->objectAtIndexNoRetain(i))) visit(layer);
}

}  // namespace

QDGLLayerHolder::QDGLLayerHolder() : primaryDisplayOrder_(kQDGLNoPrimaryOrder) {
    NRef<NMutableArray> empty = NMutableArray::array();
    layers_ = empty.get();
    layers_->retain();
}

QDGLLayerHolder::~QDGLLayerHolder() {
    // The session may hold its layers longer than the view holds this: they must not point back here.
    qdglEachLayer(layers_, [](QDGLLayer* layer) { layer->setHolder(nullptr); });
    if (shadowBitmap_) shadowBitmap_->release();
    if (layers_) layers_->release();
    if (shadowContainer_) shadowContainer_->release();
}

void* QDGLLayerHolder::cast(const char* token) {
    N_CAST_AS(QDGLLayerHolder)
    return NGLSceneObject::cast(token);
}

void QDGLLayerHolder::setRenderManager(NGLRenderManager* manager) {
    NGLObject::setRenderManager(manager);
}

bool QDGLLayerHolder::setValueForKey(NObject* value, int32_t key) {
    switch (key) {
        case kQDGLLayerHolderContentRect: {
            NGLNIntRectValue* rect = ncast<NGLNIntRectValue>(value);
            contentRect_ = rect ? rect->rect() : NIntRect{{0, 0}, {0, 0}};
            return true;
        }
        case kQDGLLayerHolderLayers:
            setLayersValue(ncast<NArray>(value));
            return true;
        case kQDGLLayerHolderAlphaMode: {
            NNumber* number = ncast<NNumber>(value);
            const uint8_t mode = number && number->boolValue() ? 1 : 0;
            qdglEachLayer(layers_, [&](QDGLLayer* layer) { layer->setAlphaMode(mode); });
            return true;
        }
        case kQDGLLayerHolderShadowBitmap: {
            NBitmap* bitmap = ncast<NBitmap>(value);
            if (bitmap) bitmap->retain();
            if (shadowBitmap_) shadowBitmap_->release();
            shadowBitmap_ = bitmap;
            qdglEachLayer(layers_, [&](QDGLLayer* layer) { layer->setShadowBitmap(bitmap); });
            return true;
        }
        case kQDGLLayerHolderShadowVisible: {
            NNumber* number = ncast<NNumber>(value);
            shadowVisible_ = number && number->boolValue();
            qdglEachLayer(layers_, [&](QDGLLayer* layer) { layer->setShadowVisible(shadowVisible_); });
            return true;
        }
        case kQDGLLayerHolderPrimaryDisplayId: {
            NNumber* number = ncast<NNumber>(value);
            primaryDisplayId_ = number ? number->intValue() : -1;
            return true;
        }
        case kQDGLLayerHolderPrimaryDisplayOrder: {
            NNumber* number = ncast<NNumber>(value);
            primaryDisplayOrder_ = number ? number->longLongValue() : kQDGLNoPrimaryOrder;
            return true;
        }
        default:
            return NGLSceneObject::setValueForKey(value, key);
    }
}

NRef<NObject> QDGLLayerHolder::valueForKey(int32_t key) {
    switch (key) {
        case kQDGLLayerHolderContentRect:
            return NGLNIntRectValue::valueWithRect(contentRect_);
        case kQDGLLayerHolderLayers:
            return NRef<NObject>(layers_);
        case kQDGLLayerHolderPrimaryDisplayId:
            return NNumber::numberWithLongLong(primaryDisplayId_);
        case kQDGLLayerHolderPrimaryDisplayOrder:
            return NNumber::numberWithLongLong(primaryDisplayOrder_);
        default:
            return NGLSceneObject::valueForKey(key);
    }
}

void QDGLLayerHolder::setLayersValue(NArray* layers) {
    NGLRenderManager* manager = renderManager();
    if (!shadowContainer_ && manager) {
        NRef<NGLSceneObject> container = nnew<NGLSceneObject>();
        container->initWithRenderManager(manager);
        shadowContainer_ = container.get();
        shadowContainer_->retain();
        addChildImmediate(shadowContainer_);  // first: every shadow under every layer
    }
    qdglEachLayer(layers_, [&](QDGLLayer* layer) {
        layer->setHolder(nullptr);
        if (NRef<NGLSprite> sprite = layer->spriteWithRenderManager(manager))
            removeChildImmediate(sprite.get());
        if (NRef<QDGLShadowSprite> shadow = layer->shadowSprite())
            if (shadowContainer_) shadowContainer_->removeChildImmediate(shadow.get());
    });
    if (layers) layers->retain();
    if (layers_) layers_->release();
    layers_ = layers;
    qdglEachLayer(layers_, [&](QDGLLayer* layer) {
        if (NRef<NGLSprite> sprite = layer->spriteWithRenderManager(manager)) addChildImmediate(sprite.get());
        if (NRef<QDGLShadowSprite> shadow = layer->shadowSprite())
            if (shadowContainer_) shadowContainer_->addChildImmediate(shadow.get());
        layer->setHolder(this);
        layer->setShadowBitmap(shadowBitmap_);
        layer->setShadowVisible(shadowVisible_);
    });
}

// ---- recorded changes ----

NRef<NArray> QDGLLayerHolder::layers() {
    NGLRenderManager* manager = renderManager();
    if (!manager) return NRef<NArray>(layers_);
    return manager->valueForKey<NArray>(this, kQDGLLayerHolderLayers);
}

void QDGLLayerHolder::addLayer(QDPLayer* layer) {
    if (!layer) return;
    NRef<NArray> current = layers();
    NRef<NMutableArray> next =
        current ? NMutableArray::arrayWithArray(current.get()) : NMutableArray::array();
    next->addObject(layer);
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, next.get(), kQDGLLayerHolderLayers);
    else
        setLayersValue(next.get());
    updatePrimaryDisplay(next.get());
}

void QDGLLayerHolder::removeLayer(QDPLayer* layer) {
    NRef<NArray> current = layers();
    NRef<NMutableArray> next = NMutableArray::array();
    qdglEachLayer(current.get(), [&](QDGLLayer* each) {
        if (each != layer) next->addObject(each);
    });
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, next.get(), kQDGLLayerHolderLayers);
    else
        setLayersValue(next.get());
    updatePrimaryDisplay(next.get());
}

void QDGLLayerHolder::removeAllLayers() {
    NRef<NMutableArray> empty = NMutableArray::array();
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, empty.get(), kQDGLLayerHolderLayers);
    else
        setLayersValue(empty.get());
}

void QDGLLayerHolder::updatePrimaryDisplay(NArray* layers) {
    if (!layers || layers->count() == 0) return;
    bool found = false;
    uint64_t order = 0;
    int32_t displayId = -1;
    for (uint64_t i = 0; i < layers->count(); ++i) {
        QDPLayer* layer = ncast<QDPLayer>(layers->objectAtIndexNoRetain(i));
        if (!layer) continue;
        NLockGuard hold(layer->lock());
        const uint64_t layerOrder = layer->displayOrder();
        if (!found || layerOrder < order) {
            found = true;
            order = layerOrder;
            displayId = layer->displayId();
        }
    }
    if (!found) return;
    NRef<NNumber> idValue = NNumber::numberWithLongLong(displayId);
    NRef<NNumber> orderValue = NNumber::numberWithLongLong(static_cast<int64_t>(order));
    if (NGLRenderManager* manager = renderManager()) {
        manager->setValueForKey(this, idValue.get(), kQDGLLayerHolderPrimaryDisplayId);
        manager->setValueForKey(this, orderValue.get(), kQDGLLayerHolderPrimaryDisplayOrder);
    } else {
        (void)setValueForKey(idValue.get(), kQDGLLayerHolderPrimaryDisplayId);
        (void)setValueForKey(orderValue.get(), kQDGLLayerHolderPrimaryDisplayOrder);
    }
}

NIntRect QDGLLayerHolder::contentRect() {
    NGLRenderManager* manager = renderManager();
    NRef<NGLNIntRectValue> value =
        manager ? manager->valueForKey<NGLNIntRectValue>(this, kQDGLLayerHolderContentRect) : nullptr;
    return value ? value->rect() : contentRect_;
}

void QDGLLayerHolder::setContentRect(NIntRect rect) {
    NRef<NGLNIntRectValue> value = NGLNIntRectValue::valueWithRect(rect);
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, value.get(), kQDGLLayerHolderContentRect);
    else
        (void)setValueForKey(value.get(), kQDGLLayerHolderContentRect);
}

void QDGLLayerHolder::setAlphaMode(bool alpha) {
    NRef<NNumber> value = NNumber::numberWithBool(alpha);
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, value.get(), kQDGLLayerHolderAlphaMode);
    else
        (void)setValueForKey(value.get(), kQDGLLayerHolderAlphaMode);
}

void QDGLLayerHolder::setShadowBitmap(NBitmap* bitmap) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, bitmap, kQDGLLayerHolderShadowBitmap);
    else
        (void)setValueForKey(bitmap, kQDGLLayerHolderShadowBitmap);
}

void QDGLLayerHolder::setShadowVisible(bool visible) {
    NRef<NNumber> value = NNumber::numberWithBool(visible);
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, value.get(), kQDGLLayerHolderShadowVisible);
    else
        (void)setValueForKey(value.get(), kQDGLLayerHolderShadowVisible);
}

int32_t QDGLLayerHolder::primaryDisplayId() {
    NGLRenderManager* manager = renderManager();
    NRef<NNumber> value =
        manager ? manager->valueForKey<NNumber>(this, kQDGLLayerHolderPrimaryDisplayId) : nullptr;
    return value ? value->intValue() : primaryDisplayId_;
}

int64_t QDGLLayerHolder::primaryDisplayOrder() {
    NGLRenderManager* manager = renderManager();
    NRef<NNumber> value =
        manager ? manager->valueForKey<NNumber>(this, kQDGLLayerHolderPrimaryDisplayOrder) : nullptr;
    return value ? value->longLongValue() : primaryDisplayOrder_;
}

// ---- walks ----

bool QDGLLayerHolder::needsUpdate() {
    NRef<NArray> current = layers();
    bool any = false;
    qdglEachLayer(current.get(), [&](QDGLLayer* layer) { any = layer->needsUpdate() || any; });
    return any;
}

bool QDGLLayerHolder::hasContent() {
    NRef<NArray> current = layers();
    if (!current || current->count() == 0) return false;
    bool all = true;
    qdglEachLayer(current.get(), [&](QDGLLayer* layer) { all = all && layer->hasContent(); });
    return all;
}

bool QDGLLayerHolder::appliedLayersHaveContent() {
    if (!layers_ || layers_->count() == 0) return false;
    bool all = true;
    qdglEachLayer(layers_, [&](QDGLLayer* layer) { all = all && layer->hasContent(); });
    return all;
}

void QDGLLayerHolder::invalidateContent() {
    NRef<NArray> current = layers();
    qdglEachLayer(current.get(), [&](QDGLLayer* layer) { layer->invalidateContent(); });
}

void QDGLLayerHolder::updateLayers(uint32_t* flags) {
    qdglEachLayer(layers_, [&](QDGLLayer* layer) { layer->update(flags); });
}

void QDGLLayerHolder::setTextureFilter(int32_t mode) {
    qdglEachLayer(layers_, [&](QDGLLayer* layer) { layer->setTextureFilter(mode); });
}
