#pragma once

// The window, Direct3D 11 context and render manager the render-core benchmarks draw into.

#include <QWindow>

#include "ngl/NGLRenderManager.h"
#include "ngl/d3d11/NGLDirectX11Context.h"
#include "platform/direct3d/qt/ND3D11System.h"

namespace benchgl {

// Opens the window at the given size with a Direct3D 11 context and a render manager that draws the
// render pass only (no transactions: the benchmarks measure the pass). Answers whether all of it
// exists; the caller keeps what was made and lets it go with closeSoftwareGLView.
inline bool openSoftwareGLView(QWindow* window, int width, int height, NDXGIWindow* handle,
                               NRef<NGLDirectX11ContextWin32>* context, NRef<NGLRenderManager>* manager) {
    window->setGeometry(0, 0, width, height);
    *handle = nd3d11RegisterWindow(window);
    NGLContextOptions options;
    options.backend = kNGLBackendDirect3D11;
    *context = NGLDirectX11ContextWin32::contextWithWindow(*handle, options);
    if (!*context || !(*context)->isValid() || (*context)->setMultithreadProtected(true).failed())
        return false;
    (*context)->setupDefaultStates();
    *manager = NGLRenderManager::managerWithContext(context->get());
    if (!(*manager)->stateManager()) return false;
    (*manager)->setTransactionsEnabled(false);
    return true;
}

// The manager shut down first, then the context and the window's registration.
inline void closeSoftwareGLView(NDXGIWindow handle, NRef<NGLDirectX11ContextWin32>* context,
                                NRef<NGLRenderManager>* manager) {
    if (*manager) (*manager)->shutdown();
    *manager = nullptr;
    *context = nullptr;
    nd3d11UnregisterWindow(handle);
}

}  // namespace benchgl
