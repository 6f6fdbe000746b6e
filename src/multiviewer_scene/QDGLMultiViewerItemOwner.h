// What a multi-viewer tile asks of the grid that owns it (QDGLMultiViewerPager): whether the grid
// shows one tile per page, which tile is zoomed, and whether a rectangle lies on the visible page.
//
// Threading: the GUI thread's render pass and the renderer's calls, as the tile itself.
#pragma once

#include "foundation/containers/NGeometry.h"

class QDGLMultiViewerItem;

class QDGLMultiViewerItemOwner {
public:
    // The grid shows one tile per page (zoom mode 1).
    virtual bool showsZoomedPages() const = 0;
    // The applied zoom target and zoomed tile (borrowed, may be null).
    virtual QDGLMultiViewerItem* currentZoomTarget() const = 0;
    virtual QDGLMultiViewerItem* currentZoomedItem() const = 0;
    // The tile is the zoom target or the zoomed tile, read through pending changes.
    virtual bool isZoomedItem(QDGLMultiViewerItem* item) = 0;
    // The rectangle meets the visible page, through pending changes or on applied values.
    virtual bool isRectVisible(NRect rect) = 0;
    virtual bool isRectVisibleImmediate(NRect rect) = 0;

protected:
    ~QDGLMultiViewerItemOwner() = default;
};
