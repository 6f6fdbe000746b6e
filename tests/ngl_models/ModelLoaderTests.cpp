// The model loader: N3D written and read back; N3D, ASCII PLY and 3DS vectors made here byte by byte
// and by the assimp command-line tool from one OBJ cube; and data that lies about its sizes, which
// must give no model (and no read past the data, which the sanitizers would report).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ModelsTestSupport.h"
#include "foundation/containers/NData.h"
#include "ngl/models/NGLModelLoader.h"
#include "ngl/scene/NGLModel.h"
#include "support/LogCapture.h"
#include "support/RunTool.h"
#include "support/TestFiles.h"

namespace {

using namespace modelstest;

NRef<NGLModel> loadModel(const std::string& bytes) {
    return NGLModelLoader::modelWithData(modelDataOf(bytes).get());
}

std::vector<float> floatsOf(NGLModel* model) {
    return std::vector<float>(model->vertexData(), model->vertexData() + model->vertexFloatCount());
}

std::vector<uint32_t> indicesOf(NGLModel* model) {
    return std::vector<uint32_t>(model->indexData(), model->indexData() + model->indexCount());
}

// ---- N3D ----

struct LoaderRoundTripCase {
    const char* name;
    NRef<NGLModel> (*make)();
};

NRef<NGLModel> loaderCube() {
    return colouredCube(NGLVector4(1, 2, 3, 1), 2,
                        {NGLVector4(1, 0, 0, 1), NGLVector4(0, 1, 0, 1), NGLVector4(0, 0, 1, 1),
                         NGLVector4(1, 1, 0, 1), NGLVector4(0, 1, 1, 1), NGLVector4(1, 0, 1, 1)});
}
NRef<NGLModel> loaderSphere() {
    return NGLSphereModel::sphereWithSegments(12);
}
NRef<NGLModel> loaderPointsOnly() {
    NGLVertexFormat format(9);
    format.stride = 3;
    format.position = 3;
    format.lodThreshold = 42.5f;
    const float points[] = {0, 0, 0, 1, -2, 5, 7, 8, -9};
    return NGLModel::modelWithData(format, points, 9, nullptr, 0, false);
}

class LoaderRoundTrip : public ::testing::TestWithParam<LoaderRoundTripCase> {};

TEST_P(LoaderRoundTrip, WrittenAndReadBackTheSameWithTheBoxComputed) {
    NRef<NGLModel> model = GetParam().make();
    NRef<NMutableData> data = NGLModelLoader::dataWithModel(model.get());
    ASSERT_TRUE(data);
    EXPECT_EQ(modelBytesOf(data.get()).substr(0, 7), std::string("N3D\x04\x00\x00\x00", 7));
    NRef<NGLModel> back = NGLModelLoader::modelWithData(data.get());
    ASSERT_TRUE(back);
    EXPECT_EQ(std::memcmp(&back->vertexFormat(), &model->vertexFormat(), sizeof(NGLVertexFormat)), 0);
    EXPECT_EQ(floatsOf(back.get()), floatsOf(model.get()));
    EXPECT_EQ(indicesOf(back.get()), indicesOf(model.get()));
    NRef<NGLModel> reference = NGLModel::modelWithData(model->vertexFormat(), model->vertexData(),
                                                       model->vertexFloatCount(), nullptr, 0, true);
    EXPECT_TRUE(back->boundingBox().isEqual(reference->boundingBox()));
    EXPECT_FALSE(back->boundingBox().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Models, LoaderRoundTrip,
                         ::testing::Values(LoaderRoundTripCase{"cube", &loaderCube},
                                           LoaderRoundTripCase{"sphere", &loaderSphere},
                                           LoaderRoundTripCase{"pointsWithoutIndices", &loaderPointsOnly}),
                         [](const auto& param) { return std::string(param.param.name); });

// N3D bytes of three xyz records and the indices at the index size.
std::string n3dTriangle(int32_t indexSize, const std::vector<uint32_t>& indices, int32_t vertexCount = 3) {
    std::string out = "N3D";
    putU32(out, uint32_t(indexSize));
    NGLVertexFormat format;
    format.stride = 3;
    format.position = 3;
    out.append(reinterpret_cast<const char*>(&format), sizeof(format));
    putU32(out, uint32_t(vertexCount));
    putU32(out, uint32_t(indices.size()));
    for (float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) putF32(out, v);
    for (uint32_t i : indices) indexSize == 2 ? putU16(out, uint16_t(i)) : putU32(out, i);
    return out;
}

TEST(LoaderN3D, IndexSizeTwoIsWidenedAnyOtherIsThirtyTwoBits) {
    const struct { int32_t indexSize; } cases[] = {{2}, {4}, {7}, {0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.indexSize);
        NRef<NGLModel> model = loadModel(n3dTriangle(c.indexSize, {2, 0, 1}));
        ASSERT_TRUE(model);
        EXPECT_EQ(indicesOf(model.get()), (std::vector<uint32_t>{2, 0, 1}));
        EXPECT_EQ(model->vertexFloatCount(), 9u);
    }
}

TEST(LoaderN3D, DataThatLiesAboutItsSizesGivesNoModel) {
    const std::string whole = n3dTriangle(4, {0, 1, 2});
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"cut in the header", whole.substr(0, 50)},
        {"cut in the vertices", whole.substr(0, 79 + 20)},
        {"cut in the indices", whole.substr(0, whole.size() - 1)},
        {"vertex count past the data", n3dTriangle(4, {0, 1, 2}, 0x7FFFFFFF)},
        {"negative vertex count", n3dTriangle(4, {0, 1, 2}, -1)},
        {"index past the records", n3dTriangle(4, {0, 1, 3})},
        {"16-bit index past the records", n3dTriangle(2, {0, 9, 1})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        EXPECT_FALSE(loadModel(c.bytes));
        EXPECT_NE(log.text().find("] N3D"), std::string::npos) << log.text();
    }
}

TEST(LoaderN3D, NullEmptyAndStridelessModels) {
    EXPECT_FALSE(NGLModelLoader::modelWithData(nullptr));
    EXPECT_FALSE(loadModel(""));
    EXPECT_FALSE(NGLModelLoader::dataWithModel(nullptr));
    NGLVertexFormat noStride;
    const float floats[] = {1, 2, 3};
    NRef<NGLModel> model = NGLModel::modelWithData(noStride, floats, 3, nullptr, 0, false);
    EXPECT_FALSE(NGLModelLoader::dataWithModel(model.get()));
}

TEST(LoaderN3D, OnlyWholeRecordsAreWrittenSoTheIndicesStayInPlace) {
    NGLVertexFormat format;
    format.stride = 3;
    format.position = 3;
    const float floats[] = {0, 0, 0, 1, 1, 1, 9, 9};  // two records and two stray floats
    const uint32_t indices[] = {1, 0};
    NRef<NGLModel> model = NGLModel::modelWithData(format, floats, 8, indices, 2, true);
    NRef<NGLModel> back = NGLModelLoader::modelWithData(NGLModelLoader::dataWithModel(model.get()).get());
    ASSERT_TRUE(back);
    EXPECT_EQ(floatsOf(back.get()), (std::vector<float>{0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(indicesOf(back.get()), (std::vector<uint32_t>{1, 0}));
}

// ---- PLY ----

std::string plyHeader(const std::string& properties, int vertices, int faces) {
    return "ply\nformat ascii 1.0\ncomment made by the tests\nelement vertex " + std::to_string(vertices) +
           "\n" + properties + "element face " + std::to_string(faces) +
           "\nproperty list uchar int vertex_index\nend_header\n";
}

TEST(LoaderPLY, PropertiesAndFacesAsTheHeaderDeclaresThem) {
    const struct {
        const char* what;
        std::string text;
        int32_t stride, position, normal, texCoord, color;
        std::vector<float> floats;
        std::vector<uint32_t> indices;
    } cases[] = {
        {"positions and a face",
         plyHeader("property float x\nproperty float y\nproperty float z\n", 3, 1) +
             "0 0 0\n1 0 0\n0 1.5 -2e1\n3 0 1 2\n",
         3,
         3,
         0,
         0,
         0,
         {0, 0, 0, 1, 0, 0, 0, 1.5f, -20},
         {0, 1, 2}},
        {"uchar colours read between 0 and 1",
         plyHeader("property float x\nproperty uchar red\nproperty uchar green\nproperty uchar blue\n", 2,
                   0) +
             "1 255 0 51\n2 0 255 255\n",
         4,
         1,
         0,
         0,
         3,
         {1, 1, 0, 0.2f, 2, 0, 1, 1},
         {}},
        {"nz before x keeps the file's order",
         plyHeader("property float nz\nproperty float x\nproperty float y\nproperty float z\n", 1, 0) +
             "9 1 2 3\n",
         4,
         3,
         1,
         0,
         0,
         {9, 1, 2, 3},
         {}},
        {"texture coordinates and normals",
         plyHeader("property float x\nproperty float nx\nproperty float s\nproperty float t\n", 1, 0) +
             "1 0.5 0.25 0.75",
         4,
         1,
         1,
         2,
         0,
         {1, 0.5f, 0.25f, 0.75f},
         {}},
        {"a quad's fourth index is the next face's count",
         plyHeader("property float x\n", 4, 2) + "0\n1\n2\n3\n4 0 1 2 3\n3 0 1 2\n",
         1,
         1,
         0,
         0,
         0,
         {0, 1, 2, 3},
         {0, 1, 2, 3, 0, 1}},
        {"spaces and line feeds in any number, a plus sign and malformed numbers",
         plyHeader("property float x\nproperty float y\n", 2, 0) + "\n+4   x7\n\n\n 6 -0.5",
         2,
         2,
         0,
         0,
         0,
         {4, 0, 6, -0.5f},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NRef<NGLModel> model = loadModel(c.text);
        ASSERT_TRUE(model);
        const NGLVertexFormat& f = model->vertexFormat();
        EXPECT_EQ(f.type, 1);
        EXPECT_EQ(f.groups, 1);
        EXPECT_EQ(f.stride, c.stride);
        EXPECT_EQ(f.position, c.position);
        EXPECT_EQ(f.normal, c.normal);
        EXPECT_EQ(f.texCoord, c.texCoord);
        EXPECT_EQ(f.color[0], c.color);
        std::vector<float> floats = floatsOf(model.get());
        ASSERT_EQ(floats.size(), c.floats.size());
        for (size_t i = 0; i < floats.size(); ++i) EXPECT_FLOAT_EQ(floats[i], c.floats[i]) << i;
        EXPECT_EQ(indicesOf(model.get()), c.indices);
    }
}

TEST(LoaderPLY, UnsupportedPropertiesAreSkippedWithTheirWarning) {
    const struct {
        const char* what;
        const char* property;
        const char* warning;  // null: no warning
    } cases[] = {
        {"a list", "property list uchar int vertex_index\n", nullptr},
        {"a double", "property double x\n", "unsupported property type, skipping"},
        {"a float named u", "property float u\n", "unsupported property name, skipping"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        NRef<NGLModel> model =
            loadModel(plyHeader(std::string("property float y\n") + c.property, 1, 0) + "5\n");
        ASSERT_TRUE(model);
        EXPECT_EQ(model->vertexFormat().stride, 1);
        EXPECT_EQ(floatsOf(model.get()), std::vector<float>{5});
        if (c.warning)
            EXPECT_NE(log.text().find(c.warning), std::string::npos) << log.text();
        else
            EXPECT_EQ(log.text().find("unsupported"), std::string::npos) << log.text();
    }
}

TEST(LoaderPLY, DataThatCannotBeReadGivesNoModel) {
    std::string thirteen;
    for (int i = 0; i < 13; ++i) thirteen += "property float x\n";
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"binary PLY",
         "ply\nformat binary_little_endian 1.0\nelement vertex 1\nproperty float x\nend_header\n\x01\x02"},
        {"a header that does not end", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\n"},
        {"more properties than the divisor table", plyHeader(thirteen, 1, 0) + std::string(26, '1')},
        {"a body shorter than its counts", plyHeader("property float x\n", 3, 1) + "0\n1\n2\n3 0 1"},
        {"counts far past the body", plyHeader("property float x\n", 2000000000, 2000000000) + "1 2 3"},
        {"a negative count", plyHeader("property float x\n", -4, 0) + "1"},
        {"a face index past the vertices", plyHeader("property float x\n", 2, 1) + "0\n1\n3 0 1 2\n"},
        {"a negative face index", plyHeader("property float x\n", 3, 1) + "0\n1\n2\n3 0 -1 2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        EXPECT_FALSE(loadModel(c.text));
        EXPECT_NE(log.text().find("] PLY"), std::string::npos) << log.text();
    }
}

// ---- 3DS ----

TEST(Loader3DS, ATriangleGetsItsRightHandedNormalAndTextureCoordinates) {
    NRef<NGLModel> model =
        loadModel(file3DS({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 1, 2}}}, {{0, 0}, {1, 0}, {0.5f, 1}}));
    ASSERT_TRUE(model);
    const NGLVertexFormat& f = model->vertexFormat();
    EXPECT_EQ(f.stride, 8);
    EXPECT_EQ(f.position, 3);
    EXPECT_EQ(f.normal, 3);
    EXPECT_EQ(f.texCoord, 2);
    EXPECT_EQ(floatsOf(model.get()), (std::vector<float>{0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0,    0,
                                                         0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 0.5f, 1}));
    EXPECT_EQ(indicesOf(model.get()), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_TRUE(model->boundingBox().isEqual(NGLBBox(0, 0, 0, 1, 1, 0)));
}

TEST(Loader3DS, NormalsAreAveragedAndAVertexOfNoFaceKeepsAZeroNormal) {
    // Two faces of a square folded along its diagonal, and a vertex no face uses; no texture list.
    NRef<NGLModel> model = loadModel(
        file3DS({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 5, 5}}, {{{0, 1, 2}}, {{0, 3, 1}}}, {}));
    ASSERT_TRUE(model);
    const float* r = model->vertexData();
    const float half = float(1 / std::sqrt(2.0));
    // Vertices 0 and 1 belong to both faces, whose normals are (0, 0, 1) and (0, 1, 0) with equal
    // areas; vertices 2 and 3 to one each.
    const float expected[4][3] = {{0, half, half}, {0, half, half}, {0, 0, 1}, {0, 1, 0}};
    for (int v = 0; v < 4; ++v)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(r[v * 8 + 3 + k], expected[v][k], 1e-6) << v << " " << k;
    for (int k = 3; k < 8; ++k) EXPECT_EQ(r[4 * 8 + k], 0.0f) << k;  // no face, no texture list
}

TEST(Loader3DS, AnObjectNameLongerThanTwentyBytesIsSkippedToItsEnd) {
    std::string vertices;
    putU16(vertices, 1);
    for (float v : {4.f, 5.f, 6.f}) putF32(vertices, v);
    const std::string name = "an_object_name_of_thirty_bytes";
    const std::string object = name + std::string(1, '\0') + chunk3DS(0x4100, chunk3DS(0x4110, vertices));
    NRef<NGLModel> model = loadModel(chunk3DS(0x4D4D, chunk3DS(0x3D3D, chunk3DS(0x4000, object))));
    ASSERT_TRUE(model);
    EXPECT_EQ(floatsOf(model.get()), (std::vector<float>{4, 5, 6, 0, 0, 0, 0, 0}));
}

TEST(Loader3DS, ThirtyThousandFacesGiveNinetyThousandIndices) {
    std::vector<std::array<uint16_t, 3>> faces(30000, std::array<uint16_t, 3>{0, 1, 2});
    NRef<NGLModel> model = loadModel(file3DS({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, faces, {}));
    ASSERT_TRUE(model);
    EXPECT_EQ(model->indexCount(), 90000u);
}

TEST(Loader3DS, OnlyTheLastVertexListAndTheFirstFaceListAreUsed) {
    std::string mesh;
    std::string vertices;
    putU16(vertices, 3);
    for (float v : {0.f, 0.f, 0.f, 2.f, 0.f, 0.f, 0.f, 2.f, 0.f}) putF32(vertices, v);
    std::string faces1, faces2;
    putU16(faces1, 1);
    for (uint16_t i : {2, 1, 0, 0}) putU16(faces1, i);
    putU16(faces2, 1);
    for (uint16_t i : {0, 1, 2, 0}) putU16(faces2, i);
    std::string old;
    putU16(old, 1);
    for (float v : {7.f, 7.f, 7.f}) putF32(old, v);
    mesh = chunk3DS(0x4110, old) + chunk3DS(0x4120, faces1) + chunk3DS(0x4110, vertices) +
           chunk3DS(0x4120, faces2);
    NRef<NGLModel> model = loadModel(chunk3DS(0x4D4D, chunk3DS(0x3D3D, chunk3DS(0x4100, mesh))));
    ASSERT_TRUE(model);
    EXPECT_EQ(model->vertexFloatCount(), 24u);
    EXPECT_EQ(indicesOf(model.get()), (std::vector<uint32_t>{2, 1, 0}));
}

TEST(Loader3DS, ChunksThatLieAboutTheirSizesGiveNoModel) {
    const std::string good = file3DS({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 1, 2}}}, {});
    std::string zeroLength = good;
    zeroLength[2] = zeroLength[3] = zeroLength[4] = zeroLength[5] = 0;  // the main chunk's length
    std::string overlong = good;
    overlong[5] = char(0x7F);
    std::string shortList;
    putU16(shortList, 40);  // forty vertices announced, one given
    for (float v : {1.f, 2.f, 3.f}) putF32(shortList, v);
    std::string badFace;
    putU16(badFace, 1);
    for (uint16_t i : {0, 1, 5, 0}) putU16(badFace, i);
    std::string oneVertex;
    putU16(oneVertex, 3);
    for (int i = 0; i < 9; ++i) putF32(oneVertex, 0);
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"zero-length main chunk", zeroLength},
        {"main chunk longer than the data", overlong},
        {"a vertex list longer than its chunk", chunk3DS(0x4D4D, chunk3DS(0x4110, shortList))},
        {"a face index past the vertices",
         chunk3DS(0x4D4D, chunk3DS(0x4110, oneVertex) + chunk3DS(0x4120, badFace))},
        {"text that is no model", "hello, this is not a model file at all\n"},
        {"one byte", "x"},
        {"a header cut short", good.substr(0, 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        EXPECT_FALSE(loadModel(c.bytes));
        EXPECT_NE(log.text().find("] 3DS"), std::string::npos) << log.text();
    }
}

// ---- files written by another tool ----

// A cube from (−1, −1, −1) to (1, 1, 1) as an OBJ file: 8 corners, 12 triangles.
const char kLoaderCubeOBJ[] =
    "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
    "f 1 3 2\nf 1 4 3\nf 5 6 7\nf 5 7 8\nf 1 2 6\nf 1 6 5\nf 4 8 7\nf 4 7 3\nf 1 5 8\nf 1 8 4\nf 2 3 7\nf 2 "
    "7 6\n";

// The corner number (bits x, y, z) of a position, or −1 when it is no corner.
int loaderCorner(const float* p) {
    int corner = 0;
    for (int k = 0; k < 3; ++k) {
        if (std::fabs(std::fabs(p[k]) - 1.0f) > 1e-5f) return -1;
        if (p[k] > 0) corner |= 1 << k;
    }
    return corner;
}

class LoaderExported : public ::testing::TestWithParam<const char*> {};

TEST_P(LoaderExported, TheCubeExportedByAssimpReadsAsTwelveTrianglesOnItsCorners) {
    ASSERT_TRUE(haveTool("assimp")) << "the assimp tool is missing (package assimp-utils)";
    TempFolder folder("models-export");
    ASSERT_FALSE(folder.path().empty());
    ASSERT_TRUE(writeFile(folder.file("cube.obj"), kLoaderCubeOBJ));
    const std::string out = folder.file(std::string("cube.") + GetParam());
    std::string log;
    ASSERT_EQ(runTool({"assimp", "export", folder.file("cube.obj"), out}, &log), 0) << log;
    NRef<NGLModel> model = loadModel(readFile(out));
    ASSERT_TRUE(model) << readFile(out).substr(0, 400);
    const int32_t stride = model->vertexFormat().stride;
    ASSERT_GE(stride, 3);
    ASSERT_EQ(model->vertexFormat().position, 3);
    ASSERT_EQ(model->indexCount(), 36u);
    // Every triangle lies on three corners of one face of the cube (the exporters may repeat corners
    // and turn the axes, which maps the cube onto itself), and the twelve cover all six faces twice.
    std::map<int, int> perFace;  // axis × 2 + (1 for the positive side)
    std::set<int> corners;
    for (uint32_t t = 0; t < 12; ++t) {
        std::array<int, 3> triangle{};
        for (int k = 0; k < 3; ++k) {
            const float* p =
                model->vertexData() + uint64_t(model->indexData()[t * 3 + uint32_t(k)]) * uint64_t(stride);
            triangle[size_t(k)] = loaderCorner(p);
            ASSERT_GE(triangle[size_t(k)], 0) << "vertex " << p[0] << " " << p[1] << " " << p[2];
            corners.insert(triangle[size_t(k)]);
        }
        const int shared = triangle[0] & triangle[1] & triangle[2];
        const int unshared = ~(triangle[0] | triangle[1] | triangle[2]) & 7;
        for (int axis = 0; axis < 3; ++axis) {
            if (shared & (1 << axis)) ++perFace[axis * 2 + 1];
            if (unshared & (1 << axis)) ++perFace[axis * 2];
        }
    }
    EXPECT_EQ(corners.size(), 8u);
    EXPECT_EQ(perFace, (std::map<int, int>{{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}}));
    EXPECT_TRUE(model->boundingBox().isEqual(NGLBBox(-1, -1, -1, 2, 2, 2)));
}

INSTANTIATE_TEST_SUITE_P(Formats, LoaderExported, ::testing::Values("ply", "3ds"),
                         [](const auto& param) { return std::string(param.param); });

}  // namespace
