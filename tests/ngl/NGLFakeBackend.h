// A recording back end for the NGL tests: a state manager, textures, programs, vertex buffers and
// frame buffers that do no graphics and log every call they receive into one shared call log, as
// "<object>.<operation> <arguments>" lines (objects are named by kind and number: "tex1", "prog2",
// "vb1", "fb1"; the state manager is "sm"). Tests read the log to see what the code under test asked
// of the back end and in which order. Answers can be scripted per object and operation.
//
// The state manager's back-end type is chosen at creation, so the effect and model paths of every
// back end (OpenGL 0, Direct3D 9 1, Direct3D 11 2, Metal 3) are reachable.
//
// Threading: the log and the scripted answers take a mutex, so fakes may be made and dropped on
// worker threads.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "foundation/containers/NDictionary.h"
#include "foundation/text/NString.h"
#include "ngl/NGLConstantMirror.h"
#include "ngl/NGLContext.h"
#include "ngl/NGLFrameBuffer.h"
#include "ngl/NGLProgram.h"
#include "ngl/NGLStateManager.h"
#include "ngl/NGLTexture.h"
#include "ngl/NGLVertexBuffer.h"

namespace ngltest {

class CallLog {
public:
    void add(const std::string& line) {
        std::lock_guard<std::mutex> hold(mutex_);
        lines_.push_back(line);
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> hold(mutex_);
        return lines_;
    }
    // The lines that start with the prefix, in order.
    std::vector<std::string> linesStartingWith(const std::string& prefix) {
        std::vector<std::string> out;
        for (const std::string& line : lines())
            if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
        return out;
    }
    // The lines that contain the text, in order.
    std::vector<std::string> linesWith(const std::string& part) {
        std::vector<std::string> out;
        for (const std::string& line : lines())
            if (line.find(part) != std::string::npos) out.push_back(line);
        return out;
    }
    void clear() {
        std::lock_guard<std::mutex> hold(mutex_);
        lines_.clear();
    }
    // Scripted answers: `object.operation` answers the code (default 0).
    void script(const std::string& call, int32_t code) {
        std::lock_guard<std::mutex> hold(mutex_);
        answers_[call] = code;
    }
    NResult answer(const std::string& call) {
        std::lock_guard<std::mutex> hold(mutex_);
        auto found = answers_.find(call);
        return found == answers_.end() ? NResultOK : NResult(found->second);
    }
    // Logs the call and answers its scripted code.
    NResult call(const std::string& object, const std::string& operation, const std::string& arguments = "") {
        add(object + "." + operation + (arguments.empty() ? "" : " " + arguments));
        return answer(object + "." + operation);
    }
    // The next number for a kind ("tex" gives 1, 2, ...).
    int next(const std::string& kind) {
        std::lock_guard<std::mutex> hold(mutex_);
        return ++counters_[kind];
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::map<std::string, int32_t> answers_;
    std::map<std::string, int> counters_;
};

using SharedLog = std::shared_ptr<CallLog>;

std::string describe(const NString* text);
std::string sizeText(NIntSize size);

class FakeTexture : public NGLTexture {
    N_OBJECT(FakeTexture)
public:
    void* cast(const char* token) override;
    FakeTexture(SharedLog log, int64_t maxSide);
    const std::string& name() const { return name_; }
    NResult prepareForReset() override;
    NResult restoreAfterReset() override;
    void releaseDeviceObjects() override;
    NResult initRenderTarget(NIntSize size) override;
    NResult setBitmap(NBitmap* bitmap) override;
    NResult setBytes(const void* pixels, NIntSize size, int32_t sourceFormat, int64_t bytesPerRow,
                     bool flipped) override;
    NResult updateBytes(const void* pixels, NIntSize size, int32_t sourceFormat, int64_t bytesPerRow,
                        bool flipped) override;
    NResult setFilterMode(int32_t mode) override;
    NResult recreate() override;
    // With reading on, every upload reads all the bytes of the rows it names, as a device upload
    // does, so that rows outside the caller's memory are caught by AddressSanitizer; the byte sum of
    // the last upload.
    void setReadsUploads(bool reads) { readsUploads_ = reads; }
    // A bitmap upload that succeeds gives the texture the bitmap's size and marks it ready.
    void setSizesFromBitmaps(bool takes) { sizesFromBitmaps_ = takes; }
    uint64_t lastSum() const { return lastSum_; }

protected:
    ~FakeTexture() override;

private:
    uint64_t readRows(const void* pixels, NIntSize size, int32_t sourceFormat, int64_t bytesPerRow);

    bool readsUploads_ = false;
    bool sizesFromBitmaps_ = false;
    uint64_t lastSum_ = 0;
    SharedLog log_;
    std::string name_;
    int64_t maxSide_;
};

class FakeFrameBuffer : public NGLFrameBuffer {
    N_OBJECT(FakeFrameBuffer)
public:
    void* cast(const char* token) override;
    explicit FakeFrameBuffer(SharedLog log);
    const std::string& name() const { return name_; }
    NResult prepareForReset() override;
    NResult restoreAfterReset() override;
    void releaseDeviceObjects() override;
    void setHasDepthBuffer(bool usesDepthBuffer) override;
    NResult attachTexture(NGLTexture* texture) override;
    NResult detachTexture() override;

protected:
    ~FakeFrameBuffer() override;

private:
    SharedLog log_;
    std::string name_;
};

// Uniforms: a byte-code program answers its table's entries (index = offset) and writes its values
// into a constant mirror sized by the table; a program loaded from texts answers every standard name
// that occurs in its texts (index = position in the text) and keeps no values.
class FakeProgram : public NGLProgram {
    N_OBJECT(FakeProgram)
public:
    void* cast(const char* token) override;
    explicit FakeProgram(SharedLog log);
    const std::string& name() const { return name_; }
    NResult prepareForReset() override;
    NResult restoreAfterReset() override;
    void releaseDeviceObjects() override;
    NResult initWithVertexAndFragmentCode(NString* vertexSource, NString* fragmentSource) override;
    NResult initWithByteCode(NData* vertexByteCode, NData* pixelByteCode, NDictionary* uniforms) override;
    NResult initWithEffectCode(NString* source) override;
    NResult initWithNames(NString* vertexFunction, NString* fragmentFunction, NDictionary* uniforms) override;
    NResult initWithLibrary(NData* library, NString* vertexFunction, NString* fragmentFunction,
                            NDictionary* uniforms) override;
    NResult recreateWithNames(NString* vertexFunction, NString* fragmentFunction,
                              NDictionary* uniforms) override;
    NResult begin() override;
    NResult end() override;
    NGLUniformLocation uniformLocation(const char* name) override;
    NResult setMatrix4(const NGLUniformLocation& location, const float matrix[16]) override;
    NResult setMatrix3(const NGLUniformLocation& location, const float matrix[9]) override;
    NResult setVector4Array(const NGLUniformLocation& location, const float* values, uint64_t count) override;
    NResult setVector2Array(const NGLUniformLocation& location, const float* values, uint64_t count) override;
    NResult setInt(const NGLUniformLocation& location, int32_t value) override;
    NResult setFloatArray(const NGLUniformLocation& location, const float* values, uint64_t count) override;
    NResult setTexture(const NGLUniformLocation& location, NGLTexture* texture, uint8_t unit) override;

    // The texts the last text load received.
    std::vector<std::string> texts() {
        std::lock_guard<std::mutex> hold(mutex_);
        return texts_;
    }
    const NGLConstantMirror& mirror() const { return mirror_; }

protected:
    ~FakeProgram() override;

private:
    NResult write(const char* operation, const NGLUniformLocation& location, const float* values,
                  uint64_t count);
    void loadTexts(std::vector<std::string> texts);

    SharedLog log_;
    std::string name_;
    std::mutex mutex_;
    std::vector<std::string> texts_;
    NRef<NDictionary> uniforms_;
    NGLConstantMirror mirror_;
};

class FakeVertexBuffer : public NGLVertexBuffer {
    N_OBJECT(FakeVertexBuffer)
public:
    void* cast(const char* token) override;
    explicit FakeVertexBuffer(SharedLog log);
    using NGLVertexBuffer::draw;
    const std::string& name() const { return name_; }
    NResult prepareForReset() override;
    NResult restoreAfterReset() override;
    void releaseDeviceObjects() override;
    NResult createBuffers(const NGLVertexFormat* format, const float* vertices, uint32_t vertexFloatCount,
                          const uint32_t* indices, uint32_t indexCount) override;
    NResult bindBuffers() override;
    NResult bindVertexBuffer() override;
    NResult bindIndexBuffer() override;
    NResult draw(int32_t primitive, uint32_t count, uint64_t byteOffset) override;
    NResult setProgram(NGLEffect* effect, uint64_t firstByteOffset) override;
    NResult updateVertices(const float* data, uint32_t firstFloat, uint32_t floatCount) override;
    NResult updateIndices(const uint32_t* data, uint32_t firstIndex, uint32_t indexCount) override;
    NResult recreate(const float* vertices, uint32_t vertexFloatCount, const uint32_t* indices,
                     uint32_t indexCount) override;

protected:
    ~FakeVertexBuffer() override;

private:
    SharedLog log_;
    std::string name_;
};

class FakeStateManager : public NGLStateManager {
    N_OBJECT(FakeStateManager)
public:
    void* cast(const char* token) override;
    // A state manager of the back-end type, logging into its own new log.
    explicit FakeStateManager(int32_t backend = 2);
    // Made by a class registry: a Direct3D 11 or Direct3D 9 fake with a log of its own.
    static NObject* createDirectX11() { return new FakeStateManager(2); }
    static NObject* createDirectX9() { return new FakeStateManager(1); }

    SharedLog log() const { return log_; }
    // Render targets wider or taller than this fail (and so do textures asked for them).
    void setMaxTextureSide(int64_t side) { maxSide_ = side; }
    // Textures made from now on read the rows of every upload (FakeTexture::setReadsUploads).
    void setTexturesReadUploads(bool reads) { texturesReadUploads_ = reads; }
    void setTexturesSizedFromBitmaps(bool takes) { texturesSizedFromBitmaps_ = takes; }
    // The next create of that kind ("texture", "program", "vertexBuffer", "frameBuffer") answers null.
    void failNextCreate(const std::string& kind) {
        std::lock_guard<std::mutex> hold(mutex_);
        failing_.insert(kind);
    }

    NResult bindFrameBuffer(NGLFrameBuffer* frameBuffer) override;
    NResult bindMainRenderTarget() override;
    void releaseOwnResources() override;
    NResult beginFrame() override;
    NResult endFrame(bool flag) override;
    void setClearColor(float red, float green, float blue, float alpha) override;
    NResult clear(uint32_t mask) override;
    bool isDepthTestEnabled() override { return depthTest_; }
    NResult setDepthTestEnabled(bool enabled) override;
    bool isDepthWriteEnabled() override { return depthWrite_; }
    NResult setDepthWriteEnabled(bool enabled) override;
    NGLViewport viewport() override { return viewport_; }
    NResult setViewport(int32_t x, int32_t y, int32_t width, int32_t height, bool keepOrientation) override;
    NResult readPixels(int32_t x, int32_t y, int32_t width, int32_t height, void* destination,
                       uint64_t destinationLength, int32_t pixelFormat) override;
    NResult setLineWidth(float width) override;
    int32_t blendMode() override { return blendMode_; }
    NResult setBlendMode(int32_t mode) override;
    NGLBlendFunc blendFunc() override { return blendFunc_; }
    NResult setBlendFunc(int32_t source, int32_t destination, int32_t sourceAlpha,
                         int32_t destinationAlpha) override;
    bool isCullFaceEnabled() override { return cull_; }
    NResult setCullFaceEnabled(bool enabled) override;
    bool isFrontFaceCCW() override { return ccw_; }
    NResult setFrontFaceCCW(bool ccw) override;
    int32_t maxVertexUniformComponents() override { return 4096; }
    int32_t maxFragmentUniformComponents() override { return 4096; }
    NIntSize maxTextureSize() override { return NIntSize{maxSide_, maxSide_}; }
    NIntSize maxRenderTargetSize() override { return NIntSize{maxSide_, maxSide_}; }
    NResult setPolygonOffsetEnabled(bool enabled) override;
    NResult setScissorTestEnabled(bool enabled) override;
    NResult setScissorRect(NRect rect) override;
    int32_t backendType() override { return backend_; }
    NRef<NGLFrameBuffer> createFrameBuffer() override;
    NRef<NGLProgram> createProgram() override;
    NRef<NGLTexture> createTexture() override;
    NRef<NGLVertexBuffer> createVertexBuffer() override;

protected:
    ~FakeStateManager() override = default;

private:
    bool takeFailure(const std::string& kind);

    SharedLog log_;
    int32_t backend_;
    std::mutex mutex_;
    std::set<std::string> failing_;
    int64_t maxSide_ = 8192;
    bool texturesReadUploads_ = false;
    bool texturesSizedFromBitmaps_ = false;
    bool depthTest_ = false, depthWrite_ = false, cull_ = false, ccw_ = false;
    NGLViewport viewport_;
    int32_t blendMode_ = kNGLBlendOff;
    NGLBlendFunc blendFunc_;
};

// Lines of the call log, as tests expect them.
using Lines = std::vector<std::string>;

// A recording state manager of the given back end.
inline NRef<FakeStateManager> fakeManager(int32_t backend = kNGLBackendDirect3D11) {
    return nadoptNew(new FakeStateManager(backend));
}

}  // namespace ngltest
