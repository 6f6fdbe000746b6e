// What the Direct3D 11 back end's tests share: the private X display and GUI application they run on
// (Mesa's llvmpipe through the Direct3D 11 stand-in), windows registered with the stand-in, a render
// context with its state manager and the built-in effects, drawing helpers that go the way the scene
// graph goes (prepare, begin, uniforms, buffers, input layout, draw), read-backs, and a reference
// rasteriser for the golden pictures: triangles in pixel coordinates (origin at the bottom left)
// covering pixel centres, painted in order, colours interpolated; pixels whose centre lies on an edge
// are left out of the comparison, since which side owns them is the rasteriser's choice.
#pragma once

#include <gtest/gtest.h>

#include <QWindow>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/NLogger.h"
#include "foundation/core/NObject.h"
#include "ngl/NGLMath.h"
#include "ngl/NGLShaderRepo.h"
#include "ngl/NGLStateManager.h"
#include "ngl/d3d11/NGLDirectX11Context.h"
#include "ngl/d3d11/NGLDirectX11StateManager.h"
#include "ngl/scene/NGLEffect.h"
#include "ngl/scene/NGLModel.h"
#include "peers/XvfbDisplay.h"
#include "support/Capture.h"

class NGLTexture;

namespace ngldx {

peers::XvfbDisplay* display();

// A frameless window at the top-left corner of the screen, registered with the stand-in.
struct TestWindow {
    std::unique_ptr<QWindow> window = std::make_unique<QWindow>();
    NDXGIWindow handle = nullptr;
    TestWindow(int width, int height);
    ~TestWindow();
    bool showAndWait();
    bool hideAndWait();
};

// A context on a window of its own, its state manager (made by name through the class registry) and
// a shader repository filled by the creators of the back end.
struct Scene {
    std::unique_ptr<TestWindow> window;
    NRef<NGLDirectX11ContextWin32> context;
    NRef<NGLStateManager> manager;
    NRef<NGLShaderRepo> repository;
    int width = 0;
    int height = 0;

    explicit Scene(int width = 64, int height = 48, NGLContextOptions options = defaultOptions());
    ~Scene();
    static NGLContextOptions defaultOptions();
    NGLDirectX11StateManager* direct() const;
    bool ready() const { return context && context->isValid() && manager && repository; }

    // Begins a frame over the whole window: viewport, culling off, the colour and depth cleared.
    void beginFrame(float r = 0, float g = 0, float b = 0, float a = 1);
    // Pixel coordinates of the target (origin bottom left) to clip space.
    NGLMatrix4 projection() const;
    NRef<NGLEffect> effect(int32_t type);
    // Draws the model with the effect: prepare both, begin, mvp and the given setters, bind, input
    // layout, draw every index (or `count` vertices when the model has no indices).
    void draw(NGLEffect* effect, NGLModel* model, int32_t primitive,
              const std::function<void(NGLEffect*)>& uniforms, uint32_t count = 0);
    // The target's pixels, the bottom row first (readPixels of the whole viewport).
    std::vector<uint8_t> read();
};

// A texture of the scene's state manager with the rows (RGBA, top row first), point sampled.
NRef<NGLTexture> makeTexture(NGLStateManager* manager, int width, int height,
                             const std::vector<uint8_t>& rgba, int32_t filter = 0);

// Vertex formats of the tests: position xyz and texture coordinate (5 floats); position xyz and colour
// (7 floats); position xyzw and colour (8 floats, the wide lines' points).
NGLVertexFormat texturedFormat();
NGLVertexFormat coloredFormat();
NGLVertexFormat pointFormat();
// A quad in pixel coordinates with texture coordinate (0, 0) at its top left, as two triangles.
NRef<NGLModel> texturedQuad(float left, float bottom, float right, float top, float z = 0);
NRef<NGLModel> coloredQuad(float left, float bottom, float right, float top, float z, const float color[4]);

// ---- reference pictures ----
struct Vertex2 {
    double x, y;
    std::array<double, 4> color;
};
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::array<double, 4>> color;  // bottom row first
    std::vector<uint8_t> known;                // 1: the reference says what the pixel is
    std::vector<uint8_t> ambiguous;            // 1: a centre on an edge of some triangle
    Picture(int w, int h, std::array<double, 4> background);
    // Paints the triangle over what is there, colours interpolated.
    void triangle(const Vertex2& a, const Vertex2& b, const Vertex2& c);
    // Expects every known, unambiguous pixel within `tolerance` per channel of the read-back; answers
    // the number of pixels compared.
    int compare(const std::vector<uint8_t>& pixels, int tolerance, const std::string& what) const;
};
inline uint8_t unorm(double value) {
    value = value < 0 ? 0 : value > 1 ? 1 : value;
    return uint8_t(value * 255.0 + 0.5);
}

// Log lines of one level and above, with the tag: "[DX11Context     ] device removed.".
class LevelCapture {
public:
    explicit LevelCapture(int32_t level);
    ~LevelCapture();
    std::string text() { return stream_->text(); }
    bool mentions(const std::string& part) { return text().find(part) != std::string::npos; }

private:
    NRef<NCaptureStream> stream_ = nnew<NCaptureStream>();
    NRef<NLogger> logger_;
    NRef<NLoggerOutputStream> output_;
};

}  // namespace ngldx
