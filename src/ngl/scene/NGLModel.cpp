#include "ngl/scene/NGLModel.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/core/NVector.h"
#include "ngl/NGLContext.h"
#include "ngl/NGLStateManager.h"
#include "ngl/NGLVertexBuffer.h"

namespace {

constexpr char kNGLModelTag[] = "NGLModel";
constexpr uint64_t kMaxCount = std::numeric_limits<uint32_t>::max();

}  // namespace

float* NGLModel::allocateFloats(uint64_t count) {
    return count ? static_cast<float*>(nmalloc(count * sizeof(float))) : nullptr;
}

uint32_t* NGLModel::allocateIndices(uint64_t count) {
    return count ? static_cast<uint32_t*>(nmalloc(count * sizeof(uint32_t))) : nullptr;
}

NRef<NGLModel> NGLModel::modelWithFormat(const NGLVertexFormat& format) {
    return nadoptNew(new NGLModel(format));
}

NRef<NGLModel> NGLModel::modelWithData(const NGLVertexFormat& format, const float* vertices,
                                       uint32_t vertexFloatCount, const uint32_t* indices,
                                       uint32_t indexCount, bool computeBox) {
    NRef<NGLModel> model = modelWithFormat(format);
    model->setVertexDataCopy(vertices, vertexFloatCount, computeBox);
    (void)model->setIndexDataCopy(indices, indexCount);  // a refused index list is logged; no indices then
    return model;
}

NRef<NGLModel> NGLModel::modelWithDataNoCopy(const NGLVertexFormat& format, float* vertices,
                                             uint32_t vertexFloatCount, uint32_t* indices,
                                             uint32_t indexCount, bool computeBox) {
    NRef<NGLModel> model = modelWithFormat(format);
    model->setVertexData(vertices, vertexFloatCount, computeBox);
    (void)model->setIndexData(indices, indexCount);  // a refused index list is logged; no indices then
    return model;
}

void* NGLModel::cast(const char* token) {
    N_CAST_AS(NGLModel)
    return NObject::cast(token);
}

NGLModel::~NGLModel() {
    nfree(vertices_);
    nfree(indices_);
    if (buffer_) buffer_->release();
}

void NGLModel::destroy() {
    if (buffer_)
        if (NGLStateManager* manager = buffer_->stateManager()) manager->removeVertexBuffer(this);
    NObject::destroy();
}

uint64_t NGLModel::recordCount() const {
    return format_.stride > 0 ? vertexFloatCount_ / static_cast<uint64_t>(format_.stride) : 0;
}

// ---- data ----

bool NGLModel::indicesFit(const uint32_t* indices, uint32_t count) const {
    if (count == 0) return true;
    if (!indices || format_.stride <= 0) return false;
    uint64_t stride = static_cast<uint64_t>(format_.stride);
    int64_t span = format_.recordSpan();
    uint64_t reach = span > format_.stride ? static_cast<uint64_t>(span) : stride;
    if (reach > vertexFloatCount_) return false;
    // The largest index whose record (and what it reads ahead) lies inside the data.
    uint64_t last = (vertexFloatCount_ - reach) / stride;
    for (uint32_t i = 0; i < count; ++i)
        if (indices[i] > last) return false;
    return true;
}

void NGLModel::setVertexData(float* vertices, uint32_t floatCount, bool computeBox) {
    if (vertices_ != vertices) nfree(vertices_);
    vertices_ = vertices;
    vertexFloatCount_ = vertices ? floatCount : 0;
    box_.clear();
    int32_t stride = format_.stride;
    int32_t components = format_.position < 3 ? format_.position : 3;
    if (computeBox && stride >= 3 && components >= 1 && vertexFloatCount_ > 0) {
        double low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
        bool first = true;
        for (uint64_t i = 0; i + static_cast<uint64_t>(components) <= vertexFloatCount_;
             i += static_cast<uint64_t>(stride)) {
            for (int32_t c = 0; c < components; ++c) {
                double v = vertices_[i + static_cast<uint64_t>(c)];
                if (first || v < low[c]) low[c] = v;
                if (first || v > high[c]) high[c] = v;
            }
            first = false;
        }
        box_ = NGLBBox(low[0], low[1], low[2], high[0] - low[0], high[1] - low[1], high[2] - low[2]);
    }
    if (indexCount_ > 0 && !indicesFit(indices_, indexCount_)) {
        nlog(kNGLModelTag, this, kNLogLevelWarn, "indices past the new vertex data [%u records], dropped.",
             static_cast<uint32_t>(recordCount()));
        nfree(indices_);
        indices_ = nullptr;
        indexCount_ = 0;
    }
}

void NGLModel::setVertexDataCopy(const float* vertices, uint32_t floatCount, bool computeBox) {
    if (floatCount == 0 || !vertices) return;
    float* copy = allocateFloats(floatCount);
    std::memcpy(copy, vertices, floatCount * sizeof(float));
    setVertexData(copy, floatCount, computeBox);
}

NResult NGLModel::setIndexData(uint32_t* indices, uint32_t count) {
    if (indices_ != indices) nfree(indices_);
    indices_ = nullptr;
    indexCount_ = 0;
    if (!indicesFit(indices, count)) {
        nlog(kNGLModelTag, this, kNLogLevelWarn,
             "indices past the vertex data [%u indices, %u records], refused.", count,
             static_cast<uint32_t>(recordCount()));
        nfree(indices);
        return NResultInvalidArguments;
    }
    indices_ = indices;
    indexCount_ = indices ? count : 0;
    return NResultOK;
}

NResult NGLModel::setIndexDataCopy(const uint32_t* indices, uint32_t count) {
    if (count == 0 || !indices) return NResultOK;
    uint32_t* copy = allocateIndices(count);
    std::memcpy(copy, indices, count * sizeof(uint32_t));
    return setIndexData(copy, count);
}

NResult NGLModel::setIndexData16(const uint16_t* indices, uint32_t count) {
    if (count == 0 || !indices) return setIndexData(nullptr, 0);
    uint32_t* widened = allocateIndices(count);
    for (uint32_t i = 0; i < count; ++i) widened[i] = indices[i];
    return setIndexData(widened, count);
}

// ---- the buffer ----

void NGLModel::setBuffer(NGLVertexBuffer* buffer) {
    if (buffer) buffer->retain();
    NGLVertexBuffer* old = buffer_;
    buffer_ = buffer;
    if (old) old->release();
}

NRef<NGLVertexBuffer> NGLModel::makeBuffer(NGLStateManager* stateManager) {
    return NGLVertexBuffer::vertexBufferWithData(stateManager, &format_, vertices_, vertexFloatCount_,
                                                 indices_, indexCount_);
}

bool NGLModel::prepareWithStateManager(NGLStateManager* stateManager) {
    if (buffer_) return true;
    if (!stateManager) return false;
    NRef<NGLVertexBuffer> buffer = makeBuffer(stateManager);
    if (!buffer) return false;
    setBuffer(buffer.get());
    stateManager->addVertexBuffer(this);
    return true;
}

NResult NGLModel::recreateBuffer() {
    if (!buffer_) return NResultFail;
    return buffer_->recreate(vertices_, vertexFloatCount_, indices_, indexCount_);
}

void NGLModel::releaseBuffer() {
    if (buffer_) buffer_->releaseResources();
}

NResult NGLModel::prepareForReset() {
    if (!buffer_ || !buffer_->stateManager()) return NResultFail;
    switch (buffer_->stateManager()->backendType()) {
        case kNGLBackendOpenGL:
        case kNGLBackendMetal:
            releaseBuffer();
            return NResultOK;
        case kNGLBackendDirect3D9:
        case kNGLBackendDirect3D11:
            return buffer_->prepareForReset();
        default:
            return NResultFail;
    }
}

NResult NGLModel::restoreAfterReset() {
    if (!buffer_ || !buffer_->stateManager()) return NResultFail;
    NGLStateManager* stateManager = buffer_->stateManager();
    switch (stateManager->backendType()) {
        case kNGLBackendOpenGL:
        case kNGLBackendMetal: {
            // The registration stays: the new buffer has the same state manager. Without a new buffer
            // the old one stays, so the model still leaves the registry when it goes.
            NRef<NGLVertexBuffer> buffer = makeBuffer(stateManager);
            if (!buffer) return NResultFail;
            setBuffer(buffer.get());
            return NResultOK;
        }
        case kNGLBackendDirect3D9:
        case kNGLBackendDirect3D11:
            return buffer_->restoreAfterReset();
        default:
            return NResultFail;
    }
}

NRef<NGLModel> NGLModel::modelWithParameter(NObject* /*parameter*/) {
    return modelWithData(format_, vertices_, vertexFloatCount_, indices_, indexCount_, !box_.isEmpty());
}

// ---- thick lines ----

namespace {

// The points the line builders read: each a run of `stride` floats. Answers the number of points, or
// -1 when a point index lies outside the points.
int64_t linePoints(const NGLVertexFormat& format, uint32_t floatCount, const int32_t* pointIndices,
                   uint32_t indexCount) {
    uint64_t available = floatCount / static_cast<uint64_t>(format.stride);
    if (!pointIndices) return static_cast<int64_t>(available);
    for (uint32_t i = 0; i < indexCount; ++i)
        if (pointIndices[i] < 0 || static_cast<uint64_t>(pointIndices[i]) >= available) return -1;
    return indexCount;
}

const float* pointAt(const NGLVertexFormat& format, const float* points, const int32_t* pointIndices,
                     int64_t i) {
    int64_t point = pointIndices ? pointIndices[i] : i;
    return points + point * format.stride;
}

void writeRecord(float* out, const float* point, int32_t stride, float sign) {
    std::memcpy(out, point, static_cast<size_t>(stride) * sizeof(float));
    out[3] = sign;
}

}  // namespace

NRef<NGLModel> NGLModel::lineListModel(const NGLVertexFormat& format, const float* points,
                                       uint32_t floatCount, const int32_t* pointIndices,
                                       uint32_t indexCount) {
    NGLVertexFormat lineFormat = format;
    lineFormat.groups = 2;
    lineFormat.skip = 0;
    NRef<NGLModel> model = modelWithFormat(lineFormat);
    if (format.stride < 4 || !points) {
        nlog(kNGLModelTag, nullptr, kNLogLevelDebug, "line list: no points or a stride below 4 [%d].",
             format.stride);
        return model;
    }
    int64_t count = linePoints(format, floatCount, pointIndices, indexCount);
    if (count < 2) {
        nlog(kNGLModelTag, nullptr, kNLogLevelDebug,
             "line list: fewer than two points or a point outside them.");
        return model;
    }
    uint64_t segments = static_cast<uint64_t>(count) / 2;
    uint64_t stride = static_cast<uint64_t>(format.stride);
    uint64_t floats = stride * segments * 5;
    uint64_t indexTotal = segments * 6;
    if (floats > kMaxCount || indexTotal > kMaxCount) return model;
    float* records = allocateFloats(floats);
    uint32_t* indices = allocateIndices(indexTotal);
    for (uint64_t s = 0; s < segments; ++s) {
        const float* a = pointAt(format, points, pointIndices, static_cast<int64_t>(2 * s));
        const float* b = pointAt(format, points, pointIndices, static_cast<int64_t>(2 * s + 1));
        float* out = records + s * 5 * stride;
        writeRecord(out, a, format.stride, 1.0f);
        writeRecord(out + stride, b, format.stride, 1.0f);
        writeRecord(out + 2 * stride, a, format.stride, -1.0f);
        writeRecord(out + 3 * stride, b, format.stride, -1.0f);
        writeRecord(out + 4 * stride, a, format.stride, 1.0f);  // never indexed: read ahead by the fourth
        uint32_t r = static_cast<uint32_t>(s * 5);
        uint32_t* triangle = indices + s * 6;
        triangle[0] = r;
        triangle[1] = r + 2;
        triangle[2] = r + 1;
        triangle[3] = r + 2;
        triangle[4] = r + 3;
        triangle[5] = r + 1;
    }
    model->setVertexData(records, static_cast<uint32_t>(floats), false);
    (void)model->setIndexData(indices, static_cast<uint32_t>(indexTotal));  // they fit by construction
    return model;
}

NRef<NGLModel> NGLModel::lineStripModel(const NGLVertexFormat& format, const float* points,
                                        uint32_t floatCount, const int32_t* pointIndices, uint32_t indexCount,
                                        bool closed) {
    NGLVertexFormat stripFormat = format;
    stripFormat.groups = 3;
    stripFormat.skip = format.stride;
    NRef<NGLModel> model = modelWithFormat(stripFormat);
    if (format.stride < 4 || !points) {
        nlog(kNGLModelTag, nullptr, kNLogLevelDebug, "line strip: no points or a stride below 4 [%d].",
             format.stride);
        return model;
    }
    int64_t n = linePoints(format, floatCount, pointIndices, indexCount);
    if (n < 2) {
        nlog(kNGLModelTag, nullptr, kNLogLevelDebug,
             "line strip: fewer than two points or a point outside them.");
        return model;
    }
    uint64_t stride = static_cast<uint64_t>(format.stride);
    uint64_t lastRecords = closed ? 6 : 4;
    uint64_t recordTotal = 2 * static_cast<uint64_t>(n) + lastRecords;
    uint64_t floats = recordTotal * stride;
    uint64_t indexTotal = recordTotal - 4;
    if (floats > kMaxCount || indexTotal > kMaxCount) return model;
    float* records = allocateFloats(floats);
    uint64_t written = 0;
    auto emit = [&](int64_t point) {
        float sign = written % 2 == 0 ? 1.0f : -1.0f;
        writeRecord(records + written * stride, pointAt(format, points, pointIndices, point), format.stride,
                    sign);
        ++written;
    };
    for (int64_t p = 0; p < n; ++p) {
        if (p == 0) {
            int64_t before = closed ? n - 1 : 0;
            emit(before);
            emit(before);
            emit(0);
            emit(0);
        } else if (p == n - 1) {
            emit(p);
            emit(p);
            if (closed) {
                emit(0);
                emit(0);
                emit(1);
                emit(1);
            } else {
                emit(p);
                emit(p);
            }
        } else {
            emit(p);
            emit(p);
        }
    }
    uint32_t* indices = allocateIndices(indexTotal);
    for (uint64_t i = 0; i < indexTotal; ++i) indices[i] = static_cast<uint32_t>(i);
    model->setVertexData(records, static_cast<uint32_t>(floats), false);
    (void)model->setIndexData(indices, static_cast<uint32_t>(indexTotal));  // they fit by construction
    return model;
}

// ---- sphere ----

namespace {

NGLVertexFormat sphereFormat() {
    NGLVertexFormat format(5);
    format.stride = 8;
    format.position = 3;
    format.normal = 3;
    format.texCoord = 2;
    return format;
}

}  // namespace

NGLSphereModel::NGLSphereModel() : NGLModel(sphereFormat()) {}

void* NGLSphereModel::cast(const char* token) {
    N_CAST_AS(NGLSphereModel)
    return NGLModel::cast(token);
}

NRef<NGLSphereModel> NGLSphereModel::sphereWithSegmentsAndRings(uint32_t segments, uint32_t rings) {
    NRef<NGLSphereModel> sphere = nadoptNew(new NGLSphereModel);
    if (rings < 3 || segments < 1) {
        nlog(kNGLModelTag, nullptr, kNLogLevelDebug, "sphere: %u segments and %u rings make no sphere.",
             segments, rings);
        return sphere;
    }
    const uint64_t S = segments, ringCount = rings - 2;
    const uint64_t ringVertices = ringCount * (S + 1);
    const uint64_t vertexCount = ringVertices + 2 * S;
    const uint64_t floats = vertexCount * 8;
    const uint64_t indexTotal = 6 * S * ringCount;
    if (floats > kMaxCount || indexTotal > kMaxCount) {
        nlog(kNGLModelTag, nullptr, kNLogLevelDebug, "sphere: %u segments and %u rings are too many.",
             segments, rings);
        return sphere;
    }
    float* v = allocateFloats(floats);
    auto put = [&](uint64_t vertex, double x, double y, double z, double s, double t) {
        float* out = v + vertex * 8;
        out[0] = out[3] = static_cast<float>(x);
        out[1] = out[4] = static_cast<float>(y);
        out[2] = out[5] = static_cast<float>(z);
        out[6] = static_cast<float>(s);
        out[7] = static_cast<float>(t);
    };
    const double pi = M_PI;
    std::vector<double> firstRow(S + 1), lastRow(S + 1);
    for (uint64_t k = 1; k <= ringCount; ++k) {
        double theta = static_cast<double>(k) * pi / static_cast<double>(rings - 1);
        for (uint64_t l = 0; l <= S; ++l) {
            double phi = static_cast<double>(l) * 2.0 * pi / static_cast<double>(S);
            double x = std::cos(phi) * std::sin(theta);
            double y = std::cos(theta);
            double z = -std::sin(phi) * std::sin(theta);
            double s = l < S ? 0.5 - std::atan2(-z, -x) / (2.0 * pi) : 1.0;
            double t = 0.5 - std::asin(-y) / pi;
            put((k - 1) * (S + 1) + l, x, y, z, s, t);
            if (k == 1) firstRow[l] = s;
            if (k == ringCount) lastRow[l] = s;
        }
    }
    const uint64_t north = ringVertices, south = ringVertices + S;
    for (uint64_t m = 0; m < S; ++m) {
        put(north + m, 0, 1, 0, (firstRow[m] + firstRow[m + 1]) / 2.0, 1.0);
        put(south + m, 0, -1, 0, (lastRow[m] + lastRow[m + 1]) / 2.0, 0.0);
    }
    uint32_t* indices = allocateIndices(indexTotal);
    uint64_t at = 0;
    auto triangle = [&](uint64_t a, uint64_t b, uint64_t c) {
        indices[at++] = static_cast<uint32_t>(a);
        indices[at++] = static_cast<uint32_t>(b);
        indices[at++] = static_cast<uint32_t>(c);
    };
    for (uint64_t k = 0; k + 1 < ringCount; ++k) {
        uint64_t u = k * (S + 1), w = (k + 1) * (S + 1);
        for (uint64_t m = 0; m < S; ++m) {
            triangle(u + m, w + m + 1, u + m + 1);
            triangle(u + m, w + m, w + m + 1);
        }
    }
    const uint64_t e = (ringCount - 1) * (S + 1);
    for (uint64_t m = 0; m < S; ++m) {
        triangle(north + m, m, m + 1);
        triangle(south + m, e + m + 1, e + m);
    }
    sphere->setVertexData(v, static_cast<uint32_t>(floats), false);
    (void)sphere->setIndexData(indices, static_cast<uint32_t>(indexTotal));  // they fit by construction
    return sphere;
}

NRef<NGLSphereModel> NGLSphereModel::sphereWithSegments(int32_t segments) {
    uint32_t n = segments > 0 ? static_cast<uint32_t>(segments) : 0;
    return sphereWithSegmentsAndRings(n, n);
}

NRef<NGLModel> NGLSphereModel::modelWithParameter(NObject* parameter) {
    NNumber* number = ncast<NNumber>(parameter);
    return sphereWithSegments(number ? number->intValue() : 32);
}

// ---- model key ----

NGLModelKey::NGLModelKey(int32_t type, NObject* parameter) : type_(type), parameter_(parameter) {}

NGLModelKey::~NGLModelKey() = default;

NRef<NGLModelKey> NGLModelKey::keyWithType(int32_t type, NObject* parameter) {
    return nnew<NGLModelKey>(type, parameter);
}

void* NGLModelKey::cast(const char* token) {
    N_CAST_AS(NGLModelKey)
    return NObject::cast(token);
}

bool NGLModelKey::isEqual(MObject* other) {
    NGLModelKey* key = ncast<NGLModelKey>(other);
    if (!key) return false;
    if (key->parameter_) return key->type_ == type_ && key->parameter_->isEqual(parameter_.get());
    return !parameter_ && key->type_ == type_;
}

uint64_t NGLModelKey::hash() {
    uint64_t type = static_cast<uint64_t>(static_cast<int64_t>(type_));
    if (!parameter_) return type;
    return parameter_->hash() + 31 * type + 22103;
}
