#include "ngl/models/NGLModelLoader.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/containers/NData.h"
#include "foundation/core/NLog.h"
#include "foundation/core/NVector.h"
#include "ngl/scene/NGLModel.h"
#include "ngl/scene/NGLVertexFormat.h"

namespace {

// Every message is about the bytes of one model: debug level, this tag.
constexpr char kNGLModelLoaderTag[] = "NGLModelLoader";

constexpr uint64_t kModelLoaderMaxCount = std::numeric_limits<uint32_t>::max();
constexpr uint64_t kModelLoaderN3DHeader = 79;    // magic, index size, format record, two counts
constexpr uint64_t kModelLoaderPLYPrologue = 21;  // "ply\n" and "format ascii 1.0\n"

// 3DS chunk ids.
enum : uint16_t {
    kModelLoader3DSMain = 0x4D4D,
    kModelLoader3DSEditor = 0x3D3D,
    kModelLoader3DSObject = 0x4000,
    kModelLoader3DSMesh = 0x4100,
    kModelLoader3DSVertices = 0x4110,
    kModelLoader3DSFaces = 0x4120,
    kModelLoader3DSTexCoords = 0x4140,
};
constexpr uint64_t kModelLoader3DSChunkHeader = 6;

// A cursor over the data that never reads past its end; sizes are 64-bit.
class ModelLoaderCursor {
public:
    ModelLoaderCursor(const uint8_t* bytes, uint64_t length) : bytes_(bytes), length_(length) {}
    uint64_t position() const { return position_; }
    uint64_t length() const { return length_; }
    uint64_t remaining() const { return length_ - position_; }
    const uint8_t* at(uint64_t offset) const { return bytes_ + offset; }
    bool seek(uint64_t offset) {
        if (offset > length_) return false;
        position_ = offset;
        return true;
    }
    bool skip(uint64_t count) { return count <= remaining() && seek(position_ + count); }
    bool readU16(uint16_t* out) {
        if (remaining() < 2) return false;
        const uint8_t* p = bytes_ + position_;
        *out = uint16_t(p[0] | (p[1] << 8));
        position_ += 2;
        return true;
    }
    bool readU32(uint32_t* out) {
        if (remaining() < 4) return false;
        const uint8_t* p = bytes_ + position_;
        *out = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
        position_ += 4;
        return true;
    }
    bool readI32(int32_t* out) {
        uint32_t value = 0;
        if (!readU32(&value)) return false;
        std::memcpy(out, &value, 4);
        return true;
    }
    bool readF32(float* out) {
        uint32_t value = 0;
        if (!readU32(&value)) return false;
        std::memcpy(out, &value, 4);
        return true;
    }
    // Copies count bytes (checked beforehand by the caller's size arithmetic or here).
    bool readBytes(void* out, uint64_t count) {
        if (count > remaining()) return false;
        if (count) std::memcpy(out, bytes_ + position_, size_t(count));
        position_ += count;
        return true;
    }

private:
    const uint8_t* bytes_;
    uint64_t length_;
    uint64_t position_ = 0;
};

// Owns an array from the model allocator until a model takes it over.
template <class T>
struct ModelLoaderArray {
    T* items = nullptr;
    ~ModelLoaderArray() { nfree(items); }
    T* release() {
        T* out = items;
        items = nullptr;
        return out;
    }
};

NRef<NGLModel> modelLoaderRefuse(const char* why) {
    nlog(kNGLModelLoaderTag, nullptr, kNLogLevelDebug, "%s, no model.", why);
    return NRef<NGLModel>();
}

bool modelLoaderHasPrefix(const uint8_t* bytes, uint64_t length, const char* prefix) {
    uint64_t n = std::strlen(prefix);
    return length >= n && std::memcmp(bytes, prefix, size_t(n)) == 0;
}

// A double as a float: values past the float range become infinities rather than an undefined
// conversion.
float modelLoaderToFloat(double value) {
    if (value > double(std::numeric_limits<float>::max())) return std::numeric_limits<float>::infinity();
    if (value < -double(std::numeric_limits<float>::max())) return -std::numeric_limits<float>::infinity();
    return float(value);
}

// A count or an index read as a double and truncated; anything that is no whole number in range
// (negative, too large, not a number) answers the largest uint32, which no check lets through.
uint32_t modelLoaderTruncate(double value) {
    if (!(value >= 0.0) || value >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
    return uint32_t(value);
}

// ---- N3D ----

NRef<NGLModel> modelLoaderReadN3D(ModelLoaderCursor& in) {
    int32_t indexSize = 0;
    NGLVertexFormat format;
    int32_t vertexCount = 0;
    uint32_t indexCount = 0;
    if (!in.seek(3) || !in.readI32(&indexSize) || !in.readBytes(&format, sizeof(format)) ||
        !in.readI32(&vertexCount) || !in.readU32(&indexCount))
        return modelLoaderRefuse("N3D data shorter than its header");
    if (vertexCount < 0) return modelLoaderRefuse("N3D vertex count below zero");
    if (vertexCount > 0 && format.stride <= 0) return modelLoaderRefuse("N3D vertex format without a stride");
    const uint64_t floats = uint64_t(vertexCount) * uint64_t(vertexCount > 0 ? format.stride : 0);
    if (floats > kModelLoaderMaxCount) return modelLoaderRefuse("N3D vertex data too large");
    const uint64_t indexBytes = uint64_t(indexCount) * (indexSize == 2 ? 2u : 4u);
    if (floats * 4 > in.remaining() || indexBytes > in.remaining() - floats * 4)
        return modelLoaderRefuse("N3D counts reach past the data");
    NRef<NGLModel> model = NGLModel::modelWithFormat(format);
    if (floats > 0) {
        // The data is unaligned: copy the bytes (little-endian floats, as this machine's).
        float* vertices = NGLModel::allocateFloats(floats);
        (void)in.readBytes(vertices, floats * 4);
        model->setVertexData(vertices, uint32_t(floats), true);
    }
    if (indexCount > 0) {
        uint32_t* indices = NGLModel::allocateIndices(indexCount);
        if (indexSize == 2) {
            for (uint32_t i = 0; i < indexCount; ++i) {
                uint16_t value = 0;
                (void)in.readU16(&value);
                indices[i] = value;
            }
        } else {
            (void)in.readBytes(indices, uint64_t(indexCount) * 4);
        }
        if (model->setIndexData(indices, indexCount) != NResultOK)
            return modelLoaderRefuse("N3D index outside the vertex records");
    }
    return model;
}

// ---- PLY ----

struct ModelLoaderPLYHeader {
    uint64_t vertexCount = 0;
    uint64_t faceCount = 0;
    int properties = 0;
    double divisors[NGLModelLoader::kMaximumPLYProperties] = {};
    int position = 0, normal = 0, texture = 0, color = 0;
    uint64_t bodyStart = 0;
};

// The position of the first byte after the line at `p` and after every line feed that follows it.
uint64_t modelLoaderNextLine(const uint8_t* bytes, uint64_t length, uint64_t p) {
    const void* feed = std::memchr(bytes + p, '\n', size_t(length - p));
    if (!feed) return length;
    p = uint64_t(static_cast<const uint8_t*>(feed) - bytes);
    while (p < length && bytes[p] == '\n') ++p;
    return p;
}

bool modelLoaderLineIs(const uint8_t* bytes, uint64_t length, uint64_t p, const char* text) {
    return modelLoaderHasPrefix(bytes + p, length - p, text);
}

// The decimal number at p, whose text runs up to a space, a line feed or the end; 0 when it is none.
// `end` is set to the delimiter. The number is parsed in place: well-formed text ends at the delimiter,
// and anything after the number up to it (a carriage return, say) is stepped over.
double modelLoaderNumberAt(const uint8_t* bytes, uint64_t length, uint64_t p, uint64_t* end) {
    const char* start = reinterpret_cast<const char*>(bytes + p);
    const char* limit = reinterpret_cast<const char*>(bytes + length);
    const char* first = start < limit && *start == '+' ? start + 1 : start;
    double value = 0.0;
    std::from_chars_result result = std::from_chars(first, limit, value);
    const char* q = start;
    if (result.ec == std::errc())
        q = result.ptr;
    else
        value = 0.0;
    while (q < limit && *q != ' ' && *q != '\n') ++q;
    *end = uint64_t(reinterpret_cast<const uint8_t*>(q) - bytes);
    return value;
}

// False with the reason when the header is not usable.
bool modelLoaderReadPLYHeader(const uint8_t* bytes, uint64_t length, ModelLoaderPLYHeader* header,
                              const char** why) {
    uint64_t p = kModelLoaderPLYPrologue;
    while (p < length) {
        const uint8_t first = bytes[p];
        if (first == 'e') {
            if (modelLoaderLineIs(bytes, length, p, "end_header\n")) {
                header->bodyStart = p + 11;
                return true;
            }
            uint64_t countAt = 0;
            uint64_t* target = nullptr;
            if (modelLoaderLineIs(bytes, length, p, "element vertex ")) {
                countAt = p + 15;
                target = &header->vertexCount;
            } else if (modelLoaderLineIs(bytes, length, p, "element ")) {
                countAt = p + 13;  // "element " and a five-character name with its space ("face ")
                target = &header->faceCount;
            }
            if (target && countAt < length) {
                uint64_t end = 0;
                double count = modelLoaderNumberAt(bytes, length, countAt, &end);
                uint32_t truncated = modelLoaderTruncate(count);
                if (truncated == std::numeric_limits<uint32_t>::max()) {
                    *why = "PLY element count out of range";
                    return false;
                }
                *target = truncated;
            }
        } else if (first == 'p' && modelLoaderLineIs(bytes, length, p, "property ")) {
            const uint64_t typeAt = p + 9;
            double divisor = 0;
            uint64_t nameAt = 0;
            if (modelLoaderLineIs(bytes, length, typeAt, "float ")) {
                divisor = 1.0;
                nameAt = typeAt + 6;
            } else if (modelLoaderLineIs(bytes, length, typeAt, "uchar ")) {
                divisor = 255.0;
                nameAt = typeAt + 6;
            } else if (!modelLoaderLineIs(bytes, length, typeAt, "list ")) {
                nlog(kNGLModelLoaderTag, nullptr, kNLogLevelDebug, "unsupported property type, skipping");
            }
            if (divisor != 0) {
                static const struct {
                    const char* name;
                    int kind;  // 0 position, 1 normal, 2 texture, 3 colour
                } kNames[] = {{"x\n", 0}, {"y\n", 0}, {"z\n", 0},   {"nx\n", 1},    {"ny\n", 1},  {"nz\n", 1},
                              {"s\n", 2}, {"t\n", 2}, {"red\n", 3}, {"green\n", 3}, {"blue\n", 3}};
                int kind = -1;
                for (const auto& entry : kNames)
                    if (modelLoaderLineIs(bytes, length, nameAt, entry.name)) kind = entry.kind;
                if (kind < 0) {
                    nlog(kNGLModelLoaderTag, nullptr, kNLogLevelDebug, "unsupported property name, skipping");
                } else {
                    if (header->properties == NGLModelLoader::kMaximumPLYProperties) {
                        *why = "PLY header with more properties than the reader takes";
                        return false;
                    }
                    header->divisors[header->properties++] = divisor;
                    int* counts[] = {&header->position, &header->normal, &header->texture, &header->color};
                    ++*counts[kind];
                }
            }
        }
        p = modelLoaderNextLine(bytes, length, p);
    }
    *why = "PLY header without its end";
    return false;
}

NRef<NGLModel> modelLoaderReadPLY(const uint8_t* bytes, uint64_t length) {
    if (length < kModelLoaderPLYPrologue ||
        !modelLoaderHasPrefix(bytes + 4, length - 4, "format ascii 1.0\n"))
        return modelLoaderRefuse("PLY data that is not ASCII PLY 1.0");
    ModelLoaderPLYHeader header;
    const char* why = nullptr;
    if (!modelLoaderReadPLYHeader(bytes, length, &header, &why)) return modelLoaderRefuse(why);
    const uint64_t properties = uint64_t(header.properties);
    const uint64_t floats = header.vertexCount * properties;
    const uint64_t indexCount = header.faceCount * 3;
    if (floats > kModelLoaderMaxCount || indexCount > kModelLoaderMaxCount)
        return modelLoaderRefuse("PLY counts too large");
    // Every number takes at least one character and one separator (the last may end the data): a
    // body shorter than that cannot hold what the header declares.
    const uint64_t numbers = floats + header.faceCount * 4;
    uint64_t p = header.bodyStart;
    while (p < length && (bytes[p] == ' ' || bytes[p] == '\n')) ++p;
    if (numbers > 0 && (length - p) / 2 + 1 < numbers)
        return modelLoaderRefuse("PLY body shorter than its counts");

    ModelLoaderArray<float> vertices;
    ModelLoaderArray<uint32_t> indices;
    vertices.items = NGLModel::allocateFloats(floats);
    indices.items = NGLModel::allocateIndices(indexCount);
    bool ended = false;
    auto next = [&]() {
        if (p >= length) {
            ended = true;
            return 0.0;
        }
        uint64_t end = 0;
        double value = modelLoaderNumberAt(bytes, length, p, &end);
        p = end;
        while (p < length && (bytes[p] == ' ' || bytes[p] == '\n')) ++p;
        return value;
    };
    float* out = vertices.items;
    for (uint64_t v = 0; v < header.vertexCount && properties > 0; ++v)
        for (uint64_t k = 0; k < properties; ++k) *out++ = modelLoaderToFloat(next() / header.divisors[k]);
    for (uint64_t f = 0; f < header.faceCount; ++f) {
        (void)next();  // the face's vertex count: faces are taken as triangles
        for (int k = 0; k < 3; ++k) indices.items[f * 3 + uint64_t(k)] = modelLoaderTruncate(next());
    }
    if (ended) return modelLoaderRefuse("PLY body shorter than its counts");

    NGLVertexFormat format;
    format.stride = header.properties;
    format.position = header.position;
    format.normal = header.normal;
    format.texCoord = header.texture;
    format.color[0] = header.color;
    NRef<NGLModel> model = NGLModel::modelWithFormat(format);
    model->setVertexData(vertices.release(), uint32_t(floats), true);
    if (indexCount > 0 && model->setIndexData(indices.release(), uint32_t(indexCount)) != NResultOK)
        return modelLoaderRefuse("PLY face index outside the vertices");
    return model;
}

// ---- 3DS ----

struct ModelLoader3DSLists {
    uint64_t vertexAt = 0;  // the (last) vertex list's first float, 0 when there is none
    uint16_t vertexCount = 0;
    bool hasVertices = false;
    uint64_t faceAt = 0;  // the first face list's first face
    uint16_t faceCount = 0;
    uint64_t texAt = 0;
    uint16_t texCount = 0;
};

NRef<NGLModel> modelLoaderRead3DS(ModelLoaderCursor& in) {
    ModelLoader3DSLists lists;
    const uint64_t length = in.length();
    uint64_t p = 0;
    // The walk: containers are entered (their contents follow their header), lists are noted, and
    // every other chunk is stepped over whole. A chunk shorter than its header or longer than the data
    // ends the walk.
    while (p < length) {
        uint16_t id = 0;
        uint32_t chunkLength = 0;
        if (!in.seek(p) || !in.readU16(&id) || !in.readU32(&chunkLength)) break;
        if (chunkLength < kModelLoader3DSChunkHeader || uint64_t(chunkLength) > length - p) break;
        const uint64_t body = p + kModelLoader3DSChunkHeader;
        const uint64_t end = p + chunkLength;
        switch (id) {
            case kModelLoader3DSMain:
            case kModelLoader3DSEditor:
            case kModelLoader3DSMesh:
                p = body;
                continue;
            case kModelLoader3DSObject: {
                // The name runs to its zero byte; names longer than the classic 20 bytes are common in
                // files other tools write. An object without a terminated name has nothing to walk.
                const void* zero = std::memchr(in.at(body), 0, size_t(end - body));
                p = zero ? uint64_t(static_cast<const uint8_t*>(zero) - in.at(0)) + 1 : end;
                continue;
            }
            case kModelLoader3DSVertices:
            case kModelLoader3DSTexCoords: {
                uint16_t count = 0;
                if (!in.readU16(&count)) return modelLoaderRefuse("3DS list without its count");
                const uint64_t floatsPer = id == kModelLoader3DSVertices ? 3 : 2;
                if (uint64_t(count) * floatsPer * 4 > end - in.position())
                    return modelLoaderRefuse("3DS list longer than its chunk");
                if (id == kModelLoader3DSVertices) {
                    lists.vertexAt = in.position();
                    lists.vertexCount = count;
                    lists.hasVertices = true;
                } else {
                    lists.texAt = in.position();
                    lists.texCount = count;
                }
                break;
            }
            case kModelLoader3DSFaces: {
                if (lists.faceCount > 0) break;  // only the first face list is read
                uint16_t count = 0;
                if (!in.readU16(&count)) return modelLoaderRefuse("3DS list without its count");
                if (uint64_t(count) * 8 > end - in.position())
                    return modelLoaderRefuse("3DS list longer than its chunk");
                lists.faceAt = in.position();
                lists.faceCount = count;
                break;
            }
            default:
                break;
        }
        p = end;
    }
    if (!lists.hasVertices) return modelLoaderRefuse("3DS data without a vertex list");

    const uint64_t n = lists.vertexCount;
    ModelLoaderArray<float> records;
    records.items = NGLModel::allocateFloats(n * 8);
    for (uint64_t v = 0; v < n; ++v) {
        float* r = records.items + v * 8;
        (void)in.seek(lists.vertexAt + v * 12);
        (void)in.readF32(&r[0]);
        (void)in.readF32(&r[1]);
        (void)in.readF32(&r[2]);
        r[3] = r[4] = r[5] = 0.0f;
        r[6] = r[7] = 0.0f;  // a vertex past the texture-coordinate list gets (0, 0)
        if (v < lists.texCount) {
            (void)in.seek(lists.texAt + v * 8);
            (void)in.readF32(&r[6]);
            (void)in.readF32(&r[7]);
        }
    }
    const uint64_t indexCount = uint64_t(lists.faceCount) * 3;
    ModelLoaderArray<uint32_t> indices;
    indices.items = NGLModel::allocateIndices(indexCount);
    for (uint64_t f = 0; f < lists.faceCount; ++f) {
        (void)in.seek(lists.faceAt + f * 8);
        uint16_t a = 0, b = 0, c = 0;
        (void)in.readU16(&a);
        (void)in.readU16(&b);
        (void)in.readU16(&c);
        if (a >= n || b >= n || c >= n) return modelLoaderRefuse("3DS face index outside the vertex list");
        indices.items[f * 3] = a;
        indices.items[f * 3 + 1] = b;
        indices.items[f * 3 + 2] = c;
        const float* pa = records.items + uint64_t(a) * 8;
        const float* pb = records.items + uint64_t(b) * 8;
        const float* pc = records.items + uint64_t(c) * 8;
        // (Pc − Pb) × (Pa − Pb): the face's normal, twice its area long.
        const float ux = pc[0] - pb[0], uy = pc[1] - pb[1], uz = pc[2] - pb[2];
        const float wx = pa[0] - pb[0], wy = pa[1] - pb[1], wz = pa[2] - pb[2];
        const float nx = uy * wz - uz * wy, ny = uz * wx - ux * wz, nz = ux * wy - uy * wx;
        for (const uint16_t corner : {a, b, c}) {
            float* normal = records.items + uint64_t(corner) * 8 + 3;
            normal[0] += nx;
            normal[1] += ny;
            normal[2] += nz;
        }
    }
    for (uint64_t v = 0; v < n; ++v) {
        float* normal = records.items + v * 8 + 3;
        const double x = normal[0], y = normal[1], z = normal[2];
        const double size = std::sqrt(x * x + y * y + z * z);
        if (size > 0.0) {  // a vertex of no face (or of degenerate faces only) keeps the zero normal
            normal[0] = float(x / size);
            normal[1] = float(y / size);
            normal[2] = float(z / size);
        }
    }
    NGLVertexFormat format;
    format.stride = 8;
    format.position = 3;
    format.normal = 3;
    format.texCoord = 2;
    NRef<NGLModel> model = NGLModel::modelWithFormat(format);
    model->setVertexData(records.release(), uint32_t(n * 8), true);
    if (indexCount > 0 && model->setIndexData(indices.release(), uint32_t(indexCount)) != NResultOK)
        return modelLoaderRefuse("3DS face index outside the vertex list");
    return model;
}

}  // namespace

NRef<NGLModel> NGLModelLoader::modelWithData(NData* data) {
    if (!data || data->length() == 0) return NRef<NGLModel>();
    const uint8_t* bytes = data->bytes();
    const uint64_t length = data->length();
    if (modelLoaderHasPrefix(bytes, length, "N3D")) return readN3D(data);
    if (!modelLoaderHasPrefix(bytes, length, "ply\n")) return read3DS(data);
    return readPLY(data);
}

NRef<NGLModel> NGLModelLoader::readN3D(NData* data) {
    if (!data) return NRef<NGLModel>();
    ModelLoaderCursor in(data->bytes(), data->length());
    if (in.length() < kModelLoaderN3DHeader) return modelLoaderRefuse("N3D data shorter than its header");
    return modelLoaderReadN3D(in);
}

NRef<NGLModel> NGLModelLoader::readPLY(NData* data) {
    if (!data) return NRef<NGLModel>();
    return modelLoaderReadPLY(data->bytes(), data->length());
}

NRef<NGLModel> NGLModelLoader::read3DS(NData* data) {
    if (!data) return NRef<NGLModel>();
    ModelLoaderCursor in(data->bytes(), data->length());
    return modelLoaderRead3DS(in);
}

NRef<NMutableData> NGLModelLoader::dataWithModel(NGLModel* model) {
    if (!model) return NRef<NMutableData>();
    const NGLVertexFormat& format = model->vertexFormat();
    if (model->vertexFloatCount() > 0 && format.stride <= 0) {
        nlog(kNGLModelLoaderTag, nullptr, kNLogLevelDebug, "a model without a stride has no N3D form.");
        return NRef<NMutableData>();
    }
    // Whole records only: a partial record at the end would shift the indices that follow.
    const uint32_t records = format.stride > 0 ? model->vertexFloatCount() / uint32_t(format.stride) : 0;
    const uint64_t floats = uint64_t(records) * uint64_t(format.stride > 0 ? format.stride : 0);
    const uint32_t indexCount = model->indexCount();
    NRef<NMutableData> out =
        NMutableData::dataWithCapacity(kModelLoaderN3DHeader + floats * 4 + uint64_t(indexCount) * 4);
    auto appendU32 = [&out](uint32_t value) {
        const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                                  uint8_t(value >> 24)};
        out->appendBytes(bytes, 4);
    };
    out->appendBytes("N3D", 3);
    appendU32(4);
    out->appendBytes(&format, sizeof(format));
    appendU32(records);
    appendU32(indexCount);
    if (floats) out->appendBytes(model->vertexData(), floats * 4);
    if (indexCount) out->appendBytes(model->indexData(), uint64_t(indexCount) * 4);
    return out;
}
