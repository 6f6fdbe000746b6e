#include "ModelsTestSupport.h"

#include <cstring>

#include "foundation/NStartup.h"
#include "media/imaging/qt/MediaQtStartup.h"
#include "ngl/d3d11/NGLDirectX11Startup.h"
#include "platform/direct3d/qt/Direct3D11QtStartup.h"
#include "support/SoftwareGLEnvironment.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferPlatformDirect3D11Qt);
    catalog.include(nstartupOfferNGLDirectX11);
    catalog.include(nstartupOfferMediaQt);
}

namespace modelstest {

namespace {

// One X display with Mesa's software rasteriser and one GUI application for the whole program.
[[maybe_unused]] testing::Environment* const kModelsDisplay =
    testing::AddGlobalTestEnvironment(new testgl::SoftwareGLEnvironment("ngl_models_tests"));

}  // namespace

NRef<NGLPrepareInfo> prepareInfo(const NGLMatrix4& camera, const NGLMatrix4& projection, NRect viewport,
                                 NRect bounds) {
    return NGLPrepareInfo::prepareInfoWith(camera, projection, NGLMatrix4(), viewport, bounds, 0.0f, false,
                                           false, 1.0f, NPoint{0, 0});
}

NRef<NGLModel> colouredCube(const NGLVector4& c, float side, const std::array<NGLVector4, 6>& colours) {
    const float h = side / 2;
    // Each face: the axis, the side (−1 or +1); its four corners in the plane.
    struct Face {
        int axis;
        float sign;
    };
    const Face faces[6] = {{1, -1}, {0, -1}, {0, 1}, {2, -1}, {2, 1}, {1, 1}};
    std::vector<float> vertices;
    std::vector<uint32_t> indices;
    for (int f = 0; f < 6; ++f) {
        const int a = faces[f].axis, u = (a + 1) % 3, v = (a + 2) % 3;
        const uint32_t first = uint32_t(vertices.size() / 7);
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& corner : corners) {
            float p[3];
            p[a] = faces[f].sign * h;
            p[u] = corner[0] * h;
            p[v] = corner[1] * h;
            vertices.insert(vertices.end(),
                            {c.x + p[0], c.y + p[1], c.z + p[2], colours[size_t(f)].x, colours[size_t(f)].y,
                             colours[size_t(f)].z, colours[size_t(f)].w});
        }
        indices.insert(indices.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
    }
    NGLVertexFormat format;
    format.stride = 7;
    format.position = 3;
    format.color[0] = 4;
    return NGLModel::modelWithData(format, vertices.data(), uint32_t(vertices.size()), indices.data(),
                                   uint32_t(indices.size()), true);
}

NRef<NData> modelDataOf(const std::string& bytes) {
    return NData::dataWithBytes(bytes.data(), bytes.size());
}

std::string modelBytesOf(NData* data) {
    return data ? std::string(reinterpret_cast<const char*>(data->bytes()), size_t(data->length()))
                : std::string();
}

void putU16(std::string& out, uint16_t value) {
    out.push_back(char(value & 0xFF));
    out.push_back(char(value >> 8));
}

void putU32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(char((value >> (8 * i)) & 0xFF));
}

void putF32(std::string& out, float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    putU32(out, bits);
}

std::string chunk3DS(uint16_t id, const std::string& body) {
    std::string out;
    putU16(out, id);
    putU32(out, uint32_t(body.size() + 6));
    return out + body;
}

std::string file3DS(const std::vector<std::array<float, 3>>& vertices,
                    const std::vector<std::array<uint16_t, 3>>& faces,
                    const std::vector<std::array<float, 2>>& texCoords) {
    std::string mesh;
    if (!vertices.empty()) {
        std::string body;
        putU16(body, uint16_t(vertices.size()));
        for (const auto& v : vertices)
            for (float x : v) putF32(body, x);
        mesh += chunk3DS(0x4110, body);
    }
    if (!faces.empty()) {
        std::string body;
        putU16(body, uint16_t(faces.size()));
        for (const auto& f : faces) {
            for (uint16_t i : f) putU16(body, i);
            putU16(body, 7);  // flags
        }
        body += chunk3DS(0x4150, std::string(faces.size() * 4, '\0'));  // smoothing groups, skipped
        mesh += chunk3DS(0x4120, body);
    }
    if (!texCoords.empty()) {
        std::string body;
        putU16(body, uint16_t(texCoords.size()));
        for (const auto& t : texCoords)
            for (float x : t) putF32(body, x);
        mesh += chunk3DS(0x4140, body);
    }
    std::string object = std::string("name", 4) + std::string(1, '\0') + chunk3DS(0x4100, mesh);
    std::string editor = chunk3DS(0x3D3E, std::string("\x03\x00\x00\x00", 4)) + chunk3DS(0x4000, object);
    return chunk3DS(0x4D4D, chunk3DS(0x0002, std::string("\x03\x00\x00\x00", 4)) + chunk3DS(0x3D3D, editor));
}

}  // namespace modelstest
