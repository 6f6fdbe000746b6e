// The built-in effects, drawn on llvmpipe and compared with pictures computed here from their rules:
// textures with straight and premultiplied alpha (also blended over a background), one colour, vertex
// colours, wide line segments and wide polylines with mitred joins (the ribbons' corners worked out
// from the pixel-snapping rules, the triangles painted by the reference rasteriser), the polygon
// offset against the depth buffer; and the effects' uniform tables.
#include <gtest/gtest.h>

#include <cmath>

#include "NGLD3D11Test.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/text/NString.h"
#include "ngl/NGLTexture.h"
#include "ngl/d3d11/NGLDirectX11ShadersCreator.h"
#include "ngl/d3d11/NGLDirectX11VertexBuffer.h"
#include "ngl/scene/NGLEffectCode.h"
#include "platform/direct3d/ND3D11ShaderTable.h"

using namespace ngldx;

namespace {

using Color = std::array<double, 4>;

Color texelColor(const std::vector<uint8_t>& rgba, int width, int x, int y) {
    const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
    return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0};
}

// A 4 x 4 texture with colours and alphas of every kind.
std::vector<uint8_t> patchwork() {
    std::vector<uint8_t> rgba(4 * 4 * 4);
    for (int i = 0; i < 16; ++i) {
        rgba[size_t(i) * 4] = uint8_t(i * 17);
        rgba[size_t(i) * 4 + 1] = uint8_t(255 - i * 13);
        rgba[size_t(i) * 4 + 2] = uint8_t((i * 71) % 256);
        rgba[size_t(i) * 4 + 3] = uint8_t(i * 16 + 15);
    }
    return rgba;
}

// ---- the wide lines' rules, in pixels ----

struct Widths {
    double plusWidth, plusAlpha, minusWidth, minusAlpha;
};

// The closest whole pixel, halves up (the points of the tests lie on whole pixels already).
std::array<double, 2> snap(double x, double y) {
    return {std::floor(x + 0.5), std::floor(y + 0.5)};
}

// A segment's vertex: P with side s, the other end Q with t.
Vertex2 segmentVertex(std::array<double, 2> p, double s, std::array<double, 2> q, double t,
                      const Color& color, const Widths& w) {
    p = snap(p[0], p[1]);
    q = snap(q[0], q[1]);
    double dx = (q[0] - p[0]) * s * t, dy = (q[1] - p[1]) * s * t;
    double length = std::hypot(dx, dy);
    double nx = -dy / length, ny = dx / length;
    double half = s > 0 ? w.plusWidth : w.minusWidth;
    double alpha = s > 0 ? w.plusAlpha : w.minusAlpha;
    return {p[0] + nx * half * s, p[1] + ny * half * s, {color[0], color[1], color[2], color[3] * alpha}};
}

// A polyline's vertex: previous A, P with side s, next B.
Vertex2 joinVertex(std::array<double, 2> a, std::array<double, 2> p, double s, std::array<double, 2> b,
                   const Color& color, const Widths& w) {
    a = snap(a[0], a[1]);
    p = snap(p[0], p[1]);
    b = snap(b[0], b[1]);
    double ex = b[0] - p[0], ey = b[1] - p[1];
    double lb = std::hypot(ex, ey);
    double nbx = -ey / (lb > 0 ? lb : 1), nby = ex / (lb > 0 ? lb : 1);
    double fx = p[0] - a[0], fy = p[1] - a[1];
    double la = std::hypot(fx, fy);
    double nax = -fy / (la > 0 ? la : 1), nay = fx / (la > 0 ? la : 1);
    double jx = nbx, jy = nby;
    if (nax * nbx + nay * nby < -0.5) jx = -nbx, jy = -nby;
    double rx = la > 0 ? nax : nbx, ry = la > 0 ? nay : nby;
    double mx = nax + jx, my = nay + jy;
    double ml = std::hypot(mx, my);
    mx /= ml, my /= ml;
    double half = s > 0 ? w.plusWidth : w.minusWidth;
    double alpha = s > 0 ? w.plusAlpha : w.minusAlpha;
    double along = mx * rx + my * ry;
    return {p[0] + mx * half * s / along,
            p[1] + my * half * s / along,
            {color[0], color[1], color[2], color[3] * alpha}};
}

// Points for the builders: x, y, z, (w), r, g, b, a.
std::vector<float> points(const std::vector<std::array<double, 2>>& at, const Color& color) {
    std::vector<float> out;
    for (const auto& p : at)
        for (double v : {p[0], p[1], 0.0, 0.0, color[0], color[1], color[2], color[3]})
            out.push_back(float(v));
    return out;
}

NGLVector4 widthVector(const Widths& w) {
    return NGLVector4(float(w.plusWidth), float(w.plusAlpha), float(w.minusWidth), float(w.minusAlpha));
}

}  // namespace

TEST(DX11Shaders, TexturesWithStraightAndPremultipliedAlpha) {
    Scene scene(32, 24);
    ASSERT_TRUE(scene.ready());
    std::vector<uint8_t> rgba = patchwork();
    NRef<NGLTexture> texture = makeTexture(scene.manager.get(), 4, 4, rgba);
    NRef<NGLModel> quad = texturedQuad(8, 4, 24, 20);  // 16 x 16 pixels: four per texel
    const Color background = {0.2, 0.4, 0.6, 1.0};
    struct Case {
        int32_t type;
        int32_t blend;
        double alpha;
    };
    const Case cases[] = {{kNGLEffectTexture, kNGLBlendOff, 0.5},
                          {kNGLEffectPremultipliedTexture, kNGLBlendOff, 0.5},
                          {kNGLEffectTexture, kNGLBlendAlpha, 0.8},
                          {kNGLEffectPremultipliedTexture, kNGLBlendPremultiplied, 0.6},
                          {kNGLEffectTexture, kNGLBlendOff, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " blend " + std::to_string(c.blend) + " alpha " +
                     std::to_string(c.alpha));
        scene.beginFrame(float(background[0]), float(background[1]), float(background[2]),
                         float(background[3]));
        ASSERT_EQ(scene.manager->setBlendMode(c.blend), NResultOK);
        scene.draw(scene.effect(c.type).get(), quad.get(), kNGLPrimitiveTriangles, [&](NGLEffect* e) {
            EXPECT_TRUE(e->setAlpha(float(c.alpha)));
            EXPECT_TRUE(e->setTexture(texture.get(), 0));
        });
        ASSERT_EQ(scene.manager->setBlendMode(kNGLBlendOff), NResultOK);
        Picture picture(32, 24, background);
        for (int y = 4; y < 20; ++y)
            for (int x = 8; x < 24; ++x) {
                // Texture row 0 is the quad's top edge.
                Color t = texelColor(rgba, 4, (x - 8) / 4, (19 - y) / 4);
                Color source = c.type == kNGLEffectTexture
                                   ? Color{t[0], t[1], t[2], t[3] * c.alpha}
                                   : Color{t[0] * c.alpha, t[1] * c.alpha, t[2] * c.alpha, t[3] * c.alpha};
                Color out = source;
                if (c.blend != kNGLBlendOff) {
                    double a = source[3];
                    double factor = c.blend == kNGLBlendAlpha ? a : 1.0;
                    for (int k = 0; k < 4; ++k) out[k] = source[k] * factor + background[k] * (1 - a);
                }
                picture.color[size_t(y) * 32 + x] = out;
            }
        EXPECT_EQ(picture.compare(scene.read(), 1, "textured quad"), 32 * 24);
    }
}

TEST(DX11Shaders, OneColourAndVertexColours) {
    Scene scene(40, 32);
    ASSERT_TRUE(scene.ready());
    scene.beginFrame(0, 0, 0, 0);
    // Type 4: a triangle in u_color.
    const float solidPoints[] = {2, 2, 0, 18, 2, 0, 2, 30, 0};
    NGLVertexFormat positions;
    positions.stride = 3;
    positions.position = 3;
    NRef<NGLModel> triangle = NGLModel::modelWithData(positions, solidPoints, 9, nullptr, 0, false);
    const Color solid = {0.2, 0.4, 0.6, 0.8};
    scene.draw(
        scene.effect(kNGLEffectSolidColor).get(), triangle.get(), kNGLPrimitiveTriangles,
        [&](NGLEffect* e) {
            EXPECT_TRUE(e->setColor(NGLVector4(0.2f, 0.4f, 0.6f, 0.8f)));
            EXPECT_FALSE(e->setAlpha(1));  // type 4 has no u_alpha
        },
        3);
    // Type 5: a quad whose corners have their own colours.
    const Color corners[4] = {
        {1, 0, 0, 1}, {0, 1, 0, 0.5}, {0, 0, 1, 1}, {1, 1, 1, 0}};  // top left, top right,
                                                                    // bottom left, right
    const double left = 20, right = 38, bottom = 2, top = 30;
    std::vector<float> vertices;
    const double at[4][2] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
    for (int i = 0; i < 4; ++i)
        for (double v : {at[i][0], at[i][1], 0.0, corners[i][0], corners[i][1], corners[i][2], corners[i][3]})
            vertices.push_back(float(v));
    const uint32_t indices[] = {0, 1, 2, 2, 1, 3};
    NRef<NGLModel> quad = NGLModel::modelWithData(coloredFormat(), vertices.data(), 28, indices, 6, false);
    scene.draw(scene.effect(kNGLEffectVertexColor).get(), quad.get(), kNGLPrimitiveTriangles, nullptr);

    Picture picture(40, 32, {0, 0, 0, 0});
    picture.triangle({2, 2, solid}, {18, 2, solid}, {2, 30, solid});
    Vertex2 v[4];
    for (int i = 0; i < 4; ++i) v[i] = {at[i][0], at[i][1], corners[i]};
    picture.triangle(v[0], v[1], v[2]);
    picture.triangle(v[2], v[1], v[3]);
    EXPECT_GT(picture.compare(scene.read(), 1, "colours"), 1000);
}

TEST(DX11Shaders, WideLineSegmentsAreRibbonsOnWholePixels) {
    Scene scene(64, 48);
    ASSERT_TRUE(scene.ready());
    const Color color = {0.9, 0.6, 0.3, 1.0};
    struct Case {
        const char* what;
        std::vector<std::array<double, 2>> ends;  // pairs
        Widths widths;
    };
    const std::vector<Case> cases = {
        {"level and upright", {{8, 10}, {40, 10}, {52, 6}, {52, 40}}, {2, 1, 3, 0.5}},
        {"sloped, both sides alike", {{6, 20}, {46, 44}, {60, 44}, {20, 28}}, {2.5, 1, 2.5, 1}},
        {"one side only", {{4, 40}, {30, 40}}, {4, 0.25, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> pointData = points(c.ends, color);
        NRef<NGLModel> model =
            NGLModel::lineListModel(pointFormat(), pointData.data(), uint32_t(pointData.size()), nullptr, 0);
        ASSERT_GT(model->indexCount(), 0u);
        scene.beginFrame(0, 0, 0, 0);
        scene.draw(scene.effect(kNGLEffectWideLines).get(), model.get(), kNGLPrimitiveTriangles,
                   [&](NGLEffect* e) {
                       EXPECT_TRUE(e->setPixelSize(64, 48));
                       EXPECT_TRUE(e->setWidth(widthVector(c.widths)));
                       EXPECT_TRUE(e->setPolygonOffset(NGLVector4(0, 0, 0, 0)));
                   });
        // The builder's records per segment: (a, +1), (b, +1), (a, −1), (b, −1), each with the next record
        // as its other end; triangles (0, 2, 1) and (2, 3, 1).
        Picture picture(64, 48, {0, 0, 0, 0});
        for (size_t s = 0; s + 1 < c.ends.size(); s += 2) {
            auto a = c.ends[s], b = c.ends[s + 1];
            Vertex2 v0 = segmentVertex(a, 1, b, 1, color, c.widths);
            Vertex2 v1 = segmentVertex(b, 1, a, -1, color, c.widths);
            Vertex2 v2 = segmentVertex(a, -1, b, -1, color, c.widths);
            Vertex2 v3 = segmentVertex(b, -1, a, 1, color, c.widths);
            picture.triangle(v0, v2, v1);
            picture.triangle(v2, v3, v1);
        }
        EXPECT_GT(picture.compare(scene.read(), 1, c.what), 2000);
    }
    // The rule's example: P at (0, 0), Q at (10, 0), widths (2, 1, 3, 0.5).
    const Widths example = {2, 1, 3, 0.5};
    const Color white = {1, 1, 1, 1};
    struct Move {
        double s, t, x, y, alpha;
    };
    for (const Move& m :
         {Move{1, 1, 0, 2, 1}, Move{1, -1, 0, -2, 1}, Move{-1, -1, 0, -3, 0.5}, Move{-1, 1, 0, 3, 0.5}}) {
        Vertex2 v = segmentVertex({0, 0}, m.s, {10, 0}, m.t, white, example);
        EXPECT_NEAR(v.x, m.x, 1e-12);
        EXPECT_NEAR(v.y, m.y, 1e-12);
        EXPECT_EQ(v.color[3], m.alpha);
    }
}

TEST(DX11Shaders, WidePolylinesKeepTheirWidthAcrossTheJoins) {
    Scene scene(64, 48);
    ASSERT_TRUE(scene.ready());
    const Color color = {0.2, 0.8, 0.5, 1.0};
    struct Case {
        const char* what;
        std::vector<std::array<double, 2>> line;
        Widths widths;
    };
    const std::vector<Case> cases = {
        {"a right angle", {{8, 40}, {40, 40}, {40, 8}}, {3, 1, 3, 1}},
        {"a zigzag with sides unlike", {{4, 8}, {20, 30}, {36, 12}, {58, 36}}, {2, 1, 4, 0.5}},
        {"turning back sharply", {{6, 10}, {56, 18}, {8, 26}}, {2, 1, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> pointData = points(c.line, color);
        NRef<NGLModel> model = NGLModel::lineStripModel(pointFormat(), pointData.data(),
                                                        uint32_t(pointData.size()), nullptr, 0, false);
        ASSERT_EQ(model->indexCount(), 2 * c.line.size());
        scene.beginFrame(0, 0, 0, 0);
        scene.draw(scene.effect(kNGLEffectWidePolyline).get(), model.get(), kNGLPrimitiveTriangleStrip,
                   [&](NGLEffect* e) {
                       EXPECT_TRUE(e->setPixelSize(64, 48));
                       EXPECT_TRUE(e->setWidth(widthVector(c.widths)));
                   });
        // Point k has the vertices 2k (+1) and 2k + 1 (−1), with the points before and after it (itself
        // at the ends); the strip's triangles are (i, i + 1, i + 2).
        std::vector<Vertex2> strip;
        size_t n = c.line.size();
        for (size_t k = 0; k < n; ++k) {
            auto a = c.line[k == 0 ? 0 : k - 1];
            auto b = c.line[k + 1 == n ? k : k + 1];
            strip.push_back(joinVertex(a, c.line[k], 1, b, color, c.widths));
            strip.push_back(joinVertex(a, c.line[k], -1, b, color, c.widths));
        }
        Picture picture(64, 48, {0, 0, 0, 0});
        for (size_t i = 0; i + 2 < strip.size(); ++i) picture.triangle(strip[i], strip[i + 1], strip[i + 2]);
        EXPECT_GT(picture.compare(scene.read(), 1, c.what), 2000);
    }
    // The rules' examples: the first point moves along the next segment's normal by the half-width; a
    // right-angle bend moves its vertex by the half-width times the square root of 2 along the bisector.
    const Widths three = {3, 1, 3, 1};
    const Color white = {1, 1, 1, 1};
    Vertex2 first = joinVertex({8, 40}, {8, 40}, 1, {40, 40}, white, three);
    EXPECT_NEAR(first.x, 8, 1e-12);
    EXPECT_NEAR(first.y, 43, 1e-12);
    Vertex2 bend = joinVertex({8, 40}, {40, 40}, 1, {40, 8}, white, three);
    EXPECT_NEAR(std::hypot(bend.x - 40, bend.y - 40), 3 * std::sqrt(2.0), 1e-9);
    EXPECT_NEAR(bend.x, 43, 1e-9);  // the outer corner of the bend, as square as the ribbon
    EXPECT_NEAR(bend.y, 43, 1e-9);
}

TEST(DX11Shaders, ThePolygonOffsetMovesDepthOnly) {
    Scene scene(48, 32);
    ASSERT_TRUE(scene.ready());
    const Color color = {1, 1, 0, 1};
    std::vector<std::array<double, 2>> ends = {{8, 16}, {40, 16}};
    std::vector<float> pointData = points(ends, color);
    pointData[2] = pointData[10] = -0.5f;  // depth 0.5, as the quad's
    NRef<NGLModel> line =
        NGLModel::lineListModel(pointFormat(), pointData.data(), uint32_t(pointData.size()), nullptr, 0);
    const float blue[4] = {0, 0, 1, 1};
    NRef<NGLModel> quad = coloredQuad(0, 0, 48, 32, -0.5f, blue);
    const Widths widths = {2, 1, 2, 1};
    for (float offset : {0.0f, -0.001f}) {
        SCOPED_TRACE(offset);
        scene.beginFrame(0, 0, 0, 1);
        ASSERT_EQ(scene.manager->setDepthTestEnabled(true), NResultOK);
        ASSERT_EQ(scene.manager->setDepthWriteEnabled(true), NResultOK);
        scene.draw(scene.effect(kNGLEffectVertexColor).get(), quad.get(), kNGLPrimitiveTriangles, nullptr);
        scene.draw(scene.effect(kNGLEffectWideLines).get(), line.get(), kNGLPrimitiveTriangles,
                   [&](NGLEffect* e) {
                       EXPECT_TRUE(e->setPixelSize(48, 32));
                       EXPECT_TRUE(e->setWidth(widthVector(widths)));
                       EXPECT_TRUE(e->setPolygonOffset(NGLVector4(0, 0, offset, 0)));
                   });
        ASSERT_EQ(scene.manager->setDepthTestEnabled(false), NResultOK);
        // Without the offset the line is as deep as the quad and fails the test; with it, it is drawn
        // exactly where it would be drawn anyway.
        Picture picture(48, 32, {0, 0, 1, 1});
        if (offset != 0) {
            Vertex2 v[4] = {segmentVertex(ends[0], 1, ends[1], 1, color, widths),
                            segmentVertex(ends[1], 1, ends[0], -1, color, widths),
                            segmentVertex(ends[0], -1, ends[1], -1, color, widths),
                            segmentVertex(ends[1], -1, ends[0], 1, color, widths)};
            picture.triangle(v[0], v[2], v[1]);
            picture.triangle(v[2], v[3], v[1]);
        }
        EXPECT_EQ(picture.compare(scene.read(), 1, "offset line"), 48 * 32);
    }
}

TEST(DX11Shaders, TheCreatorRegistersTypesTwoToEightAndTenWithTheirTables) {
    NRef<NGLShaderRepo> repository = NGLShaderRepo::repository();
    NRef<NGLDirectX11ShadersCreator> creator = nnew<NGLDirectX11ShadersCreator>();
    EXPECT_EQ(creator->backend(), kNGLBackendDirect3D11);
    creator->registerEffects(repository.get());
    EXPECT_EQ(repository->count(), 8u);
    struct Entry {
        const char* name;
        int64_t value;
        int32_t stage;
    };
    struct Case {
        int32_t type;
        const char* vertex;
        const char* pixel;
        std::vector<Entry> table;
    };
    const std::vector<Entry> texture = {{"u_mvpMatrix", 0, 0},
                                        {"VS_CB0_TOTAL_BYTES", 64, 0},
                                        {"u_map_0", 0, 1},
                                        {"u_alpha", 0, 1},
                                        {"PS_CB0_TOTAL_BYTES", 4, 1}};
    const std::vector<Entry> lines = {{"u_mvpMatrix", 0, 0},
                                      {"u_pixelSize", 64, 0},
                                      {"u_polygonOffset", 80, 0},
                                      {"u_width", 96, 0},
                                      {"VS_CB0_TOTAL_BYTES", 112, 0}};
    const std::vector<Case> cases = {
        {2, "ngl.dx11.textured", "ngl.dx11.straight", texture},
        {3, "ngl.dx11.textured", "ngl.dx11.premultiplied", texture},
        {4,
         "ngl.dx11.position",
         "ngl.dx11.solid",
         {{"u_mvpMatrix", 0, 0},
          {"VS_CB0_TOTAL_BYTES", 64, 0},
          {"u_color", 0, 1},
          {"PS_CB0_TOTAL_BYTES", 16, 1}}},
        {5, "ngl.dx11.colored", "ngl.dx11.color", {{"u_mvpMatrix", 0, 0}, {"VS_CB0_TOTAL_BYTES", 64, 0}}},
        {6, "ngl.dx11.line", "ngl.dx11.color", lines},
        {7, "ngl.dx11.polyline", "ngl.dx11.color", lines},
        {8, "ngl.dx11.batch", "ngl.dx11.batch.premultiplied", {{"u_map_0", 0, 1}}},
        {10,
         "ngl.dx11.batch",
         "ngl.dx11.batch.textures",
         {{"u_map_0", 0, 1},
          {"u_map_1", 1, 1},
          {"u_map_2", 2, 1},
          {"u_map_3", 3, 1},
          {"u_map_4", 4, 1},
          {"u_map_5", 5, 1},
          {"u_map_6", 6, 1},
          {"u_map_7", 7, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        NRef<NGLEffect> effect = repository->effectForType(c.type);
        ASSERT_TRUE(effect);
        auto* code = ncast<NGLEffectTypedByteCode>(effect->code());
        ASSERT_TRUE(code && code->isValid());
        ND3D11ShaderStage stage;
        std::string name;
        ASSERT_TRUE(nd3d11ShaderByteCodeRead(code->vertexByteCode()->bytes(),
                                             code->vertexByteCode()->length(), &stage, &name));
        EXPECT_EQ(stage, kND3D11ShaderStageVertex);
        EXPECT_EQ(name, c.vertex);
        EXPECT_TRUE(nd3d11ShaderTableFind(name, stage));
        ASSERT_TRUE(nd3d11ShaderByteCodeRead(code->pixelByteCode()->bytes(), code->pixelByteCode()->length(),
                                             &stage, &name));
        EXPECT_EQ(stage, kND3D11ShaderStagePixel);
        EXPECT_EQ(name, c.pixel);
        EXPECT_TRUE(nd3d11ShaderTableFind(name, stage));
        EXPECT_EQ(code->uniforms()->count(), c.table.size());
        for (const Entry& entry : c.table) {
            NRef<NString> key = NString::stringWithUTF8String(entry.name);
            NRef<NGLUniformValue> value = code->uniforms()->objectOfClassForKey<NGLUniformValue>(key.get());
            ASSERT_TRUE(value) << entry.name;
            EXPECT_EQ(value->value(), entry.value) << entry.name;
            EXPECT_EQ(value->secondValue(), 0) << entry.name;
            EXPECT_EQ(value->stage(), entry.stage) << entry.name;
        }
    }
}
