// A sprite that covers its frame with one colour: it darkens the remote screen, and the reconnect
// screen is one. With blocksEvents set it takes the pointer events over its frame and ends them there,
// so nothing under it sees them; without, events pass through to what lies below. With dim set the
// colour is drawn at 0.7 of its strength.
//
// Key 21: the colour (NColor; null: transparent), kept premultiplied.
//
// Threading: the colour through transactions from any thread; flags set by the owner after creation;
// draw and events on the render pass.
#pragma once

#include <cstdint>

#include "ngl/NGLMath.h"
#include "ngl/scene/NGLSprite.h"

class NColor;

enum : int32_t {
    kQDGLDimmerColor = 21,
};

class QDGLDimmer : public NGLSprite {
    N_OBJECT(QDGLDimmer)
public:
    QDGLDimmer() = default;
    void* cast(const char* token) override;
    bool setValueForKey(NObject* value, int32_t key) override;
    // The quad model and the solid-colour effect.
    void initWithRenderManager(NGLRenderManager* manager) override;
    void draw(NGLRenderInfo* info) override;
    bool acceptsTouch(NGLTouch* touch) override;
    bool acceptsMouseEvent(NGLMouseEvent* event) override;
    bool acceptsTabletEvent(NGLTabletEvent* event) override;
    bool acceptsHiLevelEvent(NGLHiLevelEvent* event) override;
    void touchesEvent(NGLMultiTouchEvent* event) override;
    void mouseEvent(NGLMouseEvent* event) override;
    void tabletEvent(NGLTabletEvent* event) override;
    void handleEvent(NGLHiLevelEvent* event) override;

    void setColorTransaction(NColor* color);
    bool blocksEvents() const { return blocksEvents_; }
    void setBlocksEvents(bool blocks) { blocksEvents_ = blocks; }
    bool dim() const { return dim_; }
    void setDim(bool dim) { dim_ = dim; }
    // Premultiplied red, green, blue and alpha, 0 to 1 (render pass).
    const NGLVector4& appliedColor() const { return color_; }

protected:
    ~QDGLDimmer() override = default;
    void setExtraUniforms(NGLEffect* effect) override;

private:
    NGLVector4 color_{0, 0, 0, 0};
    bool blocksEvents_ = false;
    bool dim_ = false;
};
