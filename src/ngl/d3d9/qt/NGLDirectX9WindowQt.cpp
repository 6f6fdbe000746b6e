#include "ngl/d3d9/NGLDirectX9Platform.h"
#include "platform/direct3d/qt/ND3D11System.h"

bool nglDirectX9WindowSize(void* window, uint32_t* width, uint32_t* height) {
    uint32_t w = 0, h = 0;
    const bool found = nd3d11WindowPixelSize(window, &w, &h);
    if (width) *width = found ? w : 0;
    if (height) *height = found ? h : 0;
    return found;
}
