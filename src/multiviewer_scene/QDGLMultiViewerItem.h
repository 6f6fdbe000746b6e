// One tile of the multi-viewer grid: an observed computer's remote screen scaled down to fit and
// centred, a footer band with the computer's title, a status subtitle and the remote user's picture,
// a selection frame, a dark tile behind (or, with the error sign, over) the picture, spinners and an
// error sign. The tile is also what the computer's session draws into: it answers MQDPRenderer and
// MQDPWindowedRenderer, so the session adds its layers to the tile's layer holder as it would to a
// full viewer. It reports the display scale of its remote screen (so a smaller picture can be asked
// for) and single and double taps.
//
// Keys of the tile (others go to NGLControl): 23 lay the children out again, 24 active (NNumber bool),
// 25 measure the texts again, 26 show the spinner until the remote screen has content (NNumber false:
// stop waiting). Footer: key 10 shown (NNumber bool).
//
// Children in drawing order: shadow, selection frame, layer holder, tile, spinner, small spinner,
// error sign, footer (title, subtitle, user icon). Coordinates are points in the tile's own space.
//
// Threading: built, laid out and drawn on the GUI thread's render pass; the MQDPRenderer operations
// may come from a session's thread and only change the layer holder and record transactions, which
// the render manager guards with its lock. Lifetime: made and configured by QDGLMultiViewerRenderer;
// the pager that owns it is not retained (it outlives its tiles' time in the grid).
#pragma once

#include <cstdint>

#include "foundation/containers/NGeometry.h"
#include "foundation/thread/NSelectorList.h"
#include "ngl/scene/NGLControl.h"
#include "ngl/scene/NGLSceneObject.h"
#include "renderer_api/MQDPFrameBufferLayer.h"
#include "renderer_api/MQDPRenderer.h"
#include "renderer_api/MQDPVideoLayerSource.h"

class NBitmap;
class NColor;
class NGLTextLabel;
class QDGLDimmer;
class QDGLLayerHolder;
class QDGLMultiViewerItem;
class QDGLMultiViewerItemOwner;
class QDGLShadowSprite;
class QDGLSpinner;

enum : int32_t {
    kQDGLMultiViewerItemNeedsLayout = 23,
    kQDGLMultiViewerItemActive = 24,
    kQDGLMultiViewerItemTextMetrics = 25,
    kQDGLMultiViewerItemWaitForPicture = 26,
    kQDGLMultiViewerFooterShown = 10,
};

// The tile's footer band: hiding it is immediate, showing it waits until the tile's frame animation
// has ended (the band grows with the animation meanwhile).
class QDGLMultiViewerFooter : public NGLSceneObject {
    N_OBJECT(QDGLMultiViewerFooter)
public:
    QDGLMultiViewerFooter() = default;
    void* cast(const char* token) override;
    bool setValueForKey(NObject* value, int32_t key) override;
    NRef<NObject> valueForKey(int32_t key) override;

    void setShown(bool shown);
    void applyShown(bool shown);
    void finishShownChange();
    bool shown() const { return shown_; }
    bool shownChanged() const { return shownChanged_; }

protected:
    ~QDGLMultiViewerFooter() override = default;

private:
    bool shown_ = true;
    bool shownChanged_ = false;
};

class QDGLMultiViewerItem : public NGLControl,
                            public MQDPWindowedRenderer,
                            public MQDPFrameBufferLayerSource,
                            public MQDPVideoLayerSource {
    N_OBJECT(QDGLMultiViewerItem)
public:
    using ScaleListeners = NSelectorList<NRef<QDGLMultiViewerItem>, float>;
    using ItemListeners = NSelectorList<NRef<QDGLMultiViewerItem>>;

    QDGLMultiViewerItem() = default;
    void* cast(const char* token) override;
    bool setValueForKey(NObject* value, int32_t key) override;
    NRef<NObject> valueForKey(int32_t key) override;
    // Attaches to the manager and builds the children.
    void initWithRenderManager(NGLRenderManager* manager) override;
    NGLMatrix4 updateWorldTransform(NGLPrepareInfo* info) override;
    void draw(NGLRenderInfo* info) override;
    void handleEvent(NGLHiLevelEvent* event) override;
    bool hitTest(NPoint point) override;
    bool hitTestImmediate(NPoint point) override;
    // Truncated to whole points; the children are placed again.
    void setFrameImmediate(NRect frame) override;

    // ---- used by the renderer and the pager ----
    void setPager(QDGLMultiViewerItemOwner* pager) { pager_ = pager; }
    QDGLMultiViewerItemOwner* pager() const { return pager_; }
    // Fades the visual children in (true) or out over the duration; then key 24 and interaction.
    void setActive(bool active, float duration);
    // Ends the fades at full alpha and makes the tile active again at once.
    void activateNow();
    void setSelected(bool selected);
    void setSelectedImmediate(bool selected);
    bool isSelected();
    void setNeedsContentLayout();
    void invalidateTextMetrics();
    void waitForPicture();
    // The spinner goes without a picture (the connection stopped trying).
    void stopWaitingForPicture();
    // 0 while the footer is hidden, else 35 × content scale (the texts measured once per change).
    double footerHeight();
    // The remote screen's height per width as last applied, 0 while there is no picture.
    double screenAspect();
    // Brings the layers up to date when they have pending updates; true when it did.
    bool updateLayers(uint32_t* flags);
    void setTitleColor(NColor* color);
    void setSubtitleColor(NColor* color);
    void setSelectionColor(NColor* color);
    void setTileColor(NColor* color);

    // ---- MQDPRenderer / MQDPWindowedRenderer ----
    NResult prepare() override;
    NRef<NObject> renderDevice() override;
    void addLayer(NObject* layer) override;
    void removeLayer(NObject* layer) override;
    void removeAllLayers() override;
    NRef<NArray> layers() override;
    NIntRect contentRect() override;
    void setContentRect(NIntRect rect) override;
    NRect desktopRect() override;
    NIntRect frameBufferRect() override { return contentRect(); }
    void setFrameBufferRect(NIntRect rect) override { setContentRect(rect); }
    void setAlphaMode(int32_t /*mode*/) override {}
    void setFixedInteraction(bool /*fixed*/) override {}
    bool hasContent() override { return true; }
    // ---- the layers a session shows its screen in: drawn by this tile ----
    NRef<NObject> newFrameBufferLayer(RFBFramebuffer* frameBuffer) override;
    NRef<NObject> newVideoLayer() override;

    // ---- children (borrowed; null before initWithRenderManager) ----
    QDGLLayerHolder* layerHolder() const { return layerHolder_; }
    NGLTextLabel* titleLabel() const { return titleLabel_; }
    NGLTextLabel* subtitleLabel() const { return subtitleLabel_; }
    QDGLSpinner* spinner() const { return spinner_; }
    QDGLSpinner* smallSpinner() const { return smallSpinner_; }
    NGLSprite* errorSign() const { return errorSign_; }
    QDGLShadowSprite* shadow() const { return shadow_; }
    // How far (scene points) the tile's drawing reaches outside its frame: the selection frame and the
    // shadow.
    double drawingMargin() const;
    QDGLDimmer* selectionFrame() const { return selectionFrame_; }
    QDGLDimmer* tile() const { return tile_; }
    NGLSprite* userIcon() const { return userIcon_; }
    QDGLMultiViewerFooter* footer() const { return footer_; }

    // ---- applied state (render pass and tests) ----
    bool appliedActive() const { return active_; }
    bool waitingForPicture() const { return waitingForPicture_; }
    float lastReportedScale() const { return lastReportedScale_; }
    double appliedFitScale() const { return fitScale_; }
    // Where the remote screen's picture lies in the tile (its own coordinates) as last laid out; empty
    // without a picture. The picture is opaque: a new picture changes only these pixels.
    NRect pictureFrame() const { return pictureFrame_; }

    ScaleListeners scaleChanged;
    ItemListeners tapped;
    ItemListeners doubleTapped;

protected:
    ~QDGLMultiViewerItem() override;

private:
    void layoutContent(bool compact);
    void updateTooltip(bool footerUsed, bool subtitleCut);
    bool zoomedMode() const;
    bool isPagerZoomedItem() const;
    bool hitsChildren(NPoint point, bool immediate);
    static void enableInteractionLater(QDGLMultiViewerItem* item);

    QDGLMultiViewerItemOwner* pager_ = nullptr;  // not retained: the owning grid
    QDGLLayerHolder* layerHolder_ = nullptr;     // retained, as every child below
    NGLTextLabel* titleLabel_ = nullptr;
    NGLTextLabel* subtitleLabel_ = nullptr;
    QDGLSpinner* spinner_ = nullptr;
    QDGLSpinner* smallSpinner_ = nullptr;
    NGLSprite* errorSign_ = nullptr;
    QDGLShadowSprite* shadow_ = nullptr;
    QDGLDimmer* selectionFrame_ = nullptr;
    QDGLDimmer* tile_ = nullptr;
    NGLSprite* userIcon_ = nullptr;
    QDGLMultiViewerFooter* footer_ = nullptr;
    bool needsLayout_ = false;
    bool active_ = true;
    double titleWidth_ = 0, titleHeight_ = 0, subtitleWidth_ = 0, subtitleHeight_ = 0;
    float lastReportedScale_ = 1.0f;
    double footerHeightCache_ = -1;
    bool waitingForPicture_ = false;
    double fitScale_ = 1.0;
    NRect pictureFrame_{{0, 0}, {0, 0}};
    NPoint childOrigin_{0, 0};  // where the children's coordinates start in the pass
};
