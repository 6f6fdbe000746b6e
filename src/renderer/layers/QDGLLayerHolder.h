// The scene object under which a renderer (or a multi-viewer item) shows the layers of one session.
// The layer array and the content rectangle are properties of the scene graph, so changes made on any
// thread apply on the render pass: there the holder puts every layer's sprite among its children and
// every shadow into one container drawn first (shadows are always under every layer), hands the
// layers the shadow image and flag and the alpha mode, and forwards the per-pass updates.
//
// Keys (after the scene object's): 10 content rectangle (NGLNIntRectValue; null clears it), 11 the
// layer array, 12 alpha mode (handed to the present layers, not stored), 13 shadow image, 14 shadows
// shown, 15 primary display id (null: -1), 16 primary display order (null: the largest signed value).
// Readable: 10, 11, 15, 16.
//
// The primary display is the layer with the smallest display order (unsigned: order -1 never wins
// against a real one; equal orders keep the earlier layer), set after addLayer and removeLayer.
//
// Threading: setters and getters on any thread (through the render manager's transactions); applies,
// updateLayers, setTextureFilter and appliedLayersHaveContent on the render pass.
#pragma once

#include <cstdint>

#include "foundation/containers/NGeometry.h"
#include "ngl/scene/NGLSceneObject.h"
#include "renderer/layers/QDGLLayer.h"

class NArray;
class NBitmap;

enum : int32_t {
    kQDGLLayerHolderContentRect = 10,
    kQDGLLayerHolderLayers = 11,
    kQDGLLayerHolderAlphaMode = 12,
    kQDGLLayerHolderShadowBitmap = 13,
    kQDGLLayerHolderShadowVisible = 14,
    kQDGLLayerHolderPrimaryDisplayId = 15,
    kQDGLLayerHolderPrimaryDisplayOrder = 16,
};

class QDGLLayerHolder : public NGLSceneObject, public QDGLLayerHost {
    N_OBJECT(QDGLLayerHolder)
public:
    QDGLLayerHolder();
    void* cast(const char* token) override;
    bool setValueForKey(NObject* value, int32_t key) override;
    NRef<NObject> valueForKey(int32_t key) override;
    // Keeps the manager only: the holder's scales stay its own.
    void setRenderManager(NGLRenderManager* manager) override;

    void addLayer(QDPLayer* layer);
    void removeLayer(QDPLayer* layer);
    void removeAllLayers();
    NRef<NArray> layers();
    NIntRect contentRect();
    void setContentRect(NIntRect rect);
    void setAlphaMode(bool alpha);
    void setShadowBitmap(NBitmap* bitmap);
    void setShadowVisible(bool visible);
    int32_t primaryDisplayId();
    int64_t primaryDisplayOrder();

    // Through pending changes: some layer wants a pass / every layer has content (false when none).
    bool needsUpdate();
    bool hasContent();
    void invalidateContent();

    // ---- render pass ----
    bool appliedLayersHaveContent();
    void updateLayers(uint32_t* flags);
    void setTextureFilter(int32_t mode);
    NIntRect appliedContentRect() const override { return contentRect_; }
    NArray* appliedLayers() const { return layers_; }                     // borrowed, may be null
    NGLSceneObject* shadowContainer() const { return shadowContainer_; }  // borrowed, may be null

protected:
    ~QDGLLayerHolder() override;

private:
    void setLayersValue(NArray* layers);
    void updatePrimaryDisplay(NArray* layers);

    NIntRect contentRect_{{0, 0}, {0, 0}};
    NArray* layers_ = nullptr;         // retained: the applied array (null shows nothing)
    NBitmap* shadowBitmap_ = nullptr;  // retained
    bool shadowVisible_ = true;
    int32_t primaryDisplayId_ = -1;
    int64_t primaryDisplayOrder_;
    NGLSceneObject* shadowContainer_ = nullptr;  // retained
};
