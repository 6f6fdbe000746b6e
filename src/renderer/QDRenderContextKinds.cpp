#include "renderer/QDRenderContextKinds.h"

#include "ngl/NGLContext.h"

const QDRenderContextKindInfo* qdRenderContextKindInfo(int32_t kind) {
    static const QDRenderContextKindInfo kinds[] = {
        {"DX11 Hardware", kNGLBackendDirect3D11, false}, {"DX11 Software", kNGLBackendDirect3D11, true},
        {"DX9 Hardware", kNGLBackendDirect3D9, false},   {"DX9 Software", kNGLBackendDirect3D9, true},
        {"OpenGL Hardware", kNGLBackendOpenGL, false},
    };
    if (kind < 1 || kind > 5) return nullptr;
    return &kinds[kind - 1];
}
