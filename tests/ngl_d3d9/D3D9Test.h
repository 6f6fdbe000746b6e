// What the Direct3D 9 back end's tests share: the private X display and GUI application (Mesa's
// llvmpipe behind the Direct3D 9 face, or the processor device), windows registered with the
// stand-in, a Direct3D 9 context with its state manager and built-in effects, drawing the way the
// scene graph draws, and read-backs.
#pragma once

#include <gtest/gtest.h>

#include <QWindow>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ngl/NGLMath.h"
#include "ngl/NGLShaderRepo.h"
#include "ngl/NGLStateManager.h"
#include "ngl/d3d9/NGLDirectX9Context.h"
#include "ngl/d3d9/NGLDirectX9StateManager.h"
#include "ngl/scene/NGLEffect.h"
#include "ngl/scene/NGLModel.h"
#include "ngl/scene/NGLVertexFormat.h"

class NGLTexture;

namespace ngl9 {

// A frameless window at the top-left corner of the screen, registered with the stand-in.
struct TestWindow {
    std::unique_ptr<QWindow> window = std::make_unique<QWindow>();
    void* handle = nullptr;
    TestWindow(int width, int height);
    ~TestWindow();
};

// A Direct3D 9 context on a window of its own, its state manager (made by name through the class
// registry) and a shader repository filled by the back end's creators.
struct Scene {
    std::unique_ptr<TestWindow> window;
    NRef<NGLDirectX9Context> context;
    NRef<NGLStateManager> manager;
    NRef<NGLShaderRepo> repository;
    int width = 0;
    int height = 0;

    explicit Scene(int width = 32, int height = 24, NGLContextOptions options = defaultOptions());
    ~Scene();
    static NGLContextOptions defaultOptions();
    NGLDirectX9StateManager* direct() const { return ncast<NGLDirectX9StateManager>(manager.get()); }
    MD3D9Device* device() const { return context ? context->device() : nullptr; }
    bool ready() const { return context && context->isValid() && manager && repository; }

    // Begins a frame over the whole window: viewport, culling off, the colour cleared.
    void beginFrame(float r = 0, float g = 0, float b = 0, float a = 1);
    NGLMatrix4 projection() const;
    // Draws every index of the model with the effect of the type: prepare, begin, mvp, the setters,
    // bind, declaration, draw.
    void draw(int32_t type, NGLModel* model, const std::function<void(NGLEffect*)>& uniforms);
    // The target's pixels, the bottom row first.
    std::vector<uint8_t> read();
    // The pixel at (x, y), y from the bottom, as 0xRRGGBBAA.
    static uint32_t at(const std::vector<uint8_t>& pixels, int width, int x, int y);
};

// A texture of the state manager with rows (RGBA, top row first), point sampled.
NRef<NGLTexture> makeTexture(NGLStateManager* manager, int width, int height,
                             const std::vector<uint8_t>& rgba);
// Position xyz and texture coordinate (5 floats).
NGLVertexFormat texturedFormat();
// A quad in pixel coordinates with texture coordinate (0, 0) at its top left, as two triangles.
NRef<NGLModel> texturedQuad(float left, float bottom, float right, float top);

}  // namespace ngl9
