// What the tests of the scene graph's 3-D pieces share: a render manager on a real context (the
// program's Xvfb and llvmpipe, tests/support/NGLPixelFixture.h) that applies changes at once, prepare
// records built by hand, a coloured cube, and byte builders of the model file formats.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/containers/NData.h"
#include "ngl/NGLMath.h"
#include "ngl/scene/NGLModel.h"
#include "ngl/scene/NGLRenderInfo.h"
#include "support/NGLPixelFixture.h"

namespace modelstest {

using Fixture = testgl::NGLPixelTest<>;

// A prepare record with the matrices, the viewport and the bounds (the frame time 0).
NRef<NGLPrepareInfo> prepareInfo(const NGLMatrix4& camera, const NGLMatrix4& projection, NRect viewport,
                                 NRect bounds);

// A cube of side `side` centred on `centre`, its six faces one colour each (position xyz and colour
// rgba, 7 floats a vertex; 24 vertices, 36 indices), faces in the order −y, −x, +x, −z, +z, +y.
NRef<NGLModel> colouredCube(const NGLVector4& centre, float side, const std::array<NGLVector4, 6>& colours);

NRef<NData> modelDataOf(const std::string& bytes);
std::string modelBytesOf(NData* data);

// Little-endian writers.
void putU16(std::string& out, uint16_t value);
void putU32(std::string& out, uint32_t value);
void putF32(std::string& out, float value);

// A 3DS chunk: id, length (header included) and the body.
std::string chunk3DS(uint16_t id, const std::string& body);
// A whole 3DS file of one mesh: main, editor, object "name", mesh with the lists (a list is left out
// when empty).
std::string file3DS(const std::vector<std::array<float, 3>>& vertices,
                    const std::vector<std::array<uint16_t, 3>>& faces,
                    const std::vector<std::array<float, 2>>& texCoords);

}  // namespace modelstest
