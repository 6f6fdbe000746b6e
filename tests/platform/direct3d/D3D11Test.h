// What the Direct3D 11 stand-in's tests share: the private X display and GUI application they run
// on (environment D3D11Display), the test programs of the shader table, and small helpers that make
// devices, targets and buffers and read a texture back through a staging copy.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "peers/XvfbDisplay.h"
#include "platform/direct3d/ND3D11Api.h"
#include "platform/direct3d/ND3D11ShaderTable.h"
#include "platform/direct3d/qt/ND3D11System.h"

namespace d3dtest {

// The X display of the program (null when the program runs without one: the no-GL child).
peers::XvfbDisplay* display();
// The program runs on a platform without OpenGL (the child process of the no-GL test).
bool withoutGL();

// Names of the test programs in the shader table (registered at the start of the program):
//   "test.color"   vertex POSITION 0 (xyzw) and COLOR 0 passed on; pixel: the colour.
//   "test.offset"  vertex: as test.color, the position moved by the vertex constants at slot 1.
//   "test.uv"      vertex POSITION 0 and TEXCOORD 0 passed on.
//   "test.sample"  pixel: texture 0 with sampler 0, times the tint of the pixel constants at slot 0.
//   "test.load"    pixel: texel (x, y) of texture 0 at pixel (x, y), read exactly.
//   "test.nv12"    pixel: (Y, Cb, Cr, 1) of an NV12 texture's two planes (resources 0 and 1).
//   "test.sum"     pixel: tint + more of a 32-byte pixel constant block at slot 0.
void registerTestPrograms();

std::vector<uint8_t> byteCode(ND3D11ShaderStage stage, const char* name);

// A device on the hardware driver type (the software GL in the tests), multithread protected.
struct Device {
    NComPtr<MD3D11Device> device;
    NComPtr<MD3D11DeviceContext> context;
    ND3DFeatureLevel level = kND3DFeatureLevel9_1;
    NComResult result = kNComFail;
    explicit Device(ND3DDriverType type = kND3DDriverTypeHardware);
    explicit operator bool() const { return bool(device); }
};

// A vertex of the test programs: position and colour.
struct ColorVertex {
    float x, y, z, w;
    float r, g, b, a;
};
// A vertex with a texture coordinate.
struct UVVertex {
    float x, y, z;
    float u, v;
};

struct Target {
    NComPtr<MD3D11Texture2D> texture;
    NComPtr<MD3D11RenderTargetView> view;
    uint32_t width = 0;
    uint32_t height = 0;
};
// A render target (also a shader resource) of the format, bound with a viewport over all of it.
Target makeTarget(Device& device, uint32_t width, uint32_t height,
                  NDXGIFormat format = kNDXGIFormatR8G8B8A8UNorm);
void bindTarget(Device& device, Target& target, MD3D11DepthStencilView* depth = nullptr);

NComPtr<MD3D11Buffer> makeBuffer(Device& device, uint32_t bind, const void* data, uint32_t bytes);
NComPtr<MD3D11Texture2D> makeTexture(Device& device, uint32_t width, uint32_t height, NDXGIFormat format,
                                     uint32_t bind, const void* data = nullptr, uint32_t pitch = 0,
                                     uint32_t misc = 0);

// The pipeline of "test.color" (or another vertex program over the same vertex) with the vertices
// bound as a triangle list.
struct ColorPipeline {
    NComPtr<MD3D11VertexShader> vertex;
    NComPtr<MD3D11PixelShader> pixel;
    NComPtr<MD3D11InputLayout> layout;
    NComPtr<MD3D11Buffer> vertices;
    bool ready = false;
};
ColorPipeline bindColor(Device& device, const std::vector<ColorVertex>& vertices,
                        const char* vertexProgram = "test.color");
// The "test.uv" quad over the whole target (texture coordinate (0, 0) at the top left) with a pixel
// program of the test table.
struct QuadPipeline {
    NComPtr<MD3D11VertexShader> vertex;
    NComPtr<MD3D11PixelShader> pixel;
    NComPtr<MD3D11InputLayout> layout;
    NComPtr<MD3D11Buffer> vertices;
    bool ready = false;
};
QuadPipeline bindQuad(Device& device, const char* pixelProgram);

// A rectangle of two triangles in clip space, in one colour.
std::vector<ColorVertex> rectangle(float left, float top, float right, float bottom, float z,
                                   const float color[4]);

// The texture's texels through a staging copy: rows of width x texel bytes, top row first (NV12:
// the luma rows, then the chroma rows). Empty when the copy or the map fails.
std::vector<uint8_t> readBack(Device& device, MD3D11Texture2D* texture);
// The RGBA bytes of one pixel of a four-channel 8-bit read-back.
uint32_t rgbaAt(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t x, uint32_t y);

inline uint8_t unorm(double value) {
    value = value < 0 ? 0 : value > 1 ? 1 : value;
    return uint8_t(value * 255.0 + 0.5);
}

}  // namespace d3dtest
