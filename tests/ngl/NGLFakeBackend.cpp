#include "ngl/NGLFakeBackend.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NPixelFormat.h"
#include "ngl/scene/NGLEffect.h"
#include "ngl/scene/NGLVertexFormat.h"

namespace ngltest {

std::string describe(const NString* text) {
    if (!text) return "(null)";
    return const_cast<NString*>(text)->UTF8String();
}

std::string sizeText(NIntSize size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

namespace {

std::string floats(const float* values, uint64_t count) {
    std::string out;
    char number[32];
    for (uint64_t i = 0; i < count; ++i) {
        std::snprintf(number, sizeof(number), "%s%g", i ? "," : "", static_cast<double>(values[i]));
        out += number;
    }
    return out;
}

std::string where(const NGLUniformLocation& location) {
    return "@" + std::to_string(location.index) + "/" + std::to_string(location.stage);
}

}  // namespace

// ---- casts ----

void* FakeTexture::cast(const char* token) {
    N_CAST_AS(FakeTexture)
    return NGLTexture::cast(token);
}

void* FakeFrameBuffer::cast(const char* token) {
    N_CAST_AS(FakeFrameBuffer)
    return NGLFrameBuffer::cast(token);
}

void* FakeProgram::cast(const char* token) {
    N_CAST_AS(FakeProgram)
    return NGLProgram::cast(token);
}

void* FakeVertexBuffer::cast(const char* token) {
    N_CAST_AS(FakeVertexBuffer)
    return NGLVertexBuffer::cast(token);
}

void* FakeStateManager::cast(const char* token) {
    N_CAST_AS(FakeStateManager)
    return NGLStateManager::cast(token);
}

// ---- texture ----

FakeTexture::FakeTexture(SharedLog log, int64_t maxSide)
    : log_(std::move(log)), name_("tex" + std::to_string(log_->next("tex"))), maxSide_(maxSide) {}

FakeTexture::~FakeTexture() {
    log_->add(name_ + ".dtor");
}

NResult FakeTexture::prepareForReset() {
    return log_->call(name_, "prepareForReset");
}

NResult FakeTexture::restoreAfterReset() {
    return log_->call(name_, "restoreAfterReset");
}

void FakeTexture::releaseDeviceObjects() {
    (void)log_->call(name_, "releaseDeviceObjects");
    setInitialised(false);
}

NResult FakeTexture::initRenderTarget(NIntSize size) {
    NResult result = log_->call(name_, "initRenderTarget", sizeText(size));
    if (result.isOK() &&
        (size.width > maxSide_ || size.height > maxSide_ || size.width <= 0 || size.height <= 0))
        result = NResultFail;
    if (result.isOK()) {
        setSize(size);
        setInitialised(true);
    }
    return result;
}

NResult FakeTexture::setBitmap(NBitmap* bitmap) {
    NResult result = log_->call(name_, "setBitmap", bitmap ? "bitmap" : "null");
    if (result.isOK() && bitmap && sizesFromBitmaps_) {
        setSize(bitmap->size());
        setInitialised(true);
    }
    return result;
}

uint64_t FakeTexture::readRows(const void* pixels, NIntSize size, int32_t sourceFormat, int64_t bytesPerRow) {
    if (!readsUploads_) return 0;
    const auto* bytes = static_cast<const uint8_t*>(pixels);
    int64_t rowBytes = size.width * nbitmapFormatBytesPerPixel(sourceFormat);
    uint64_t sum = 0;
    for (int64_t row = 0; bytes && row < size.height; ++row)
        for (int64_t k = 0; k < rowBytes; ++k) sum += bytes[row * bytesPerRow + k];
    lastSum_ = sum;
    return sum;
}

NResult FakeTexture::setBytes(const void* pixels, NIntSize size, int32_t sourceFormat, int64_t bytesPerRow,
                              bool flipped) {
    (void)readRows(pixels, size, sourceFormat, bytesPerRow);
    NResult result = log_->call(name_, "setBytes",
                                sizeText(size) + " format " + std::to_string(sourceFormat) + " row " +
                                    std::to_string(bytesPerRow) + (flipped ? " flipped" : ""));
    if (result.isOK()) {
        setSize(size);
        setInitialised(true);
    }
    return result;
}

NResult FakeTexture::updateBytes(const void* pixels, NIntSize size, int32_t sourceFormat, int64_t bytesPerRow,
                                 bool flipped) {
    (void)readRows(pixels, size, sourceFormat, bytesPerRow);
    return log_->call(name_, "updateBytes",
                      sizeText(size) + " format " + std::to_string(sourceFormat) + " row " +
                          std::to_string(bytesPerRow) + (flipped ? " flipped" : ""));
}

NResult FakeTexture::setFilterMode(int32_t mode) {
    (void)log_->call(name_, "setFilterMode", std::to_string(mode));
    return NGLTexture::setFilterMode(mode);
}

NResult FakeTexture::recreate() {
    return log_->call(name_, "recreate");
}

// ---- frame buffer ----

FakeFrameBuffer::FakeFrameBuffer(SharedLog log)
    : log_(std::move(log)), name_("fb" + std::to_string(log_->next("fb"))) {}

FakeFrameBuffer::~FakeFrameBuffer() {
    log_->add(name_ + ".dtor");
}

NResult FakeFrameBuffer::prepareForReset() {
    return log_->call(name_, "prepareForReset");
}

NResult FakeFrameBuffer::restoreAfterReset() {
    return log_->call(name_, "restoreAfterReset");
}

void FakeFrameBuffer::releaseDeviceObjects() {
    (void)log_->call(name_, "releaseDeviceObjects");
}

void FakeFrameBuffer::setHasDepthBuffer(bool usesDepthBuffer) {
    (void)log_->call(name_, "setHasDepthBuffer", usesDepthBuffer ? "yes" : "no");
}

NResult FakeFrameBuffer::attachTexture(NGLTexture* texture) {
    auto* fake = ncast<FakeTexture>(texture);
    return log_->call(name_, "attachTexture", fake ? fake->name() : "other");
}

NResult FakeFrameBuffer::detachTexture() {
    return log_->call(name_, "detachTexture");
}

// ---- program ----

FakeProgram::FakeProgram(SharedLog log)
    : log_(std::move(log)), name_("prog" + std::to_string(log_->next("prog"))), mirror_("FakeProgram") {}

FakeProgram::~FakeProgram() {
    log_->add(name_ + ".dtor");
}

NResult FakeProgram::prepareForReset() {
    return log_->call(name_, "prepareForReset");
}

NResult FakeProgram::restoreAfterReset() {
    return log_->call(name_, "restoreAfterReset");
}

void FakeProgram::releaseDeviceObjects() {
    (void)log_->call(name_, "releaseDeviceObjects");
    std::lock_guard<std::mutex> hold(mutex_);
    texts_.clear();
    uniforms_ = nullptr;
    mirror_.reset();
}

void FakeProgram::loadTexts(std::vector<std::string> texts) {
    std::lock_guard<std::mutex> hold(mutex_);
    texts_ = std::move(texts);
    uniforms_ = nullptr;
    mirror_.reset();
}

NResult FakeProgram::initWithVertexAndFragmentCode(NString* vertexSource, NString* fragmentSource) {
    NResult result = log_->call(name_, "initWithVertexAndFragmentCode");
    if (result.isOK()) loadTexts({describe(vertexSource), describe(fragmentSource)});
    return result;
}

NResult FakeProgram::initWithByteCode(NData* vertexByteCode, NData* pixelByteCode, NDictionary* uniforms) {
    NResult result = log_->call(name_, "initWithByteCode",
                                std::to_string(vertexByteCode ? vertexByteCode->length() : 0) + "+" +
                                    std::to_string(pixelByteCode ? pixelByteCode->length() : 0) + " bytes");
    if (result.isOK()) {
        std::lock_guard<std::mutex> hold(mutex_);
        texts_.clear();
        uniforms_ = NRef<NDictionary>(uniforms);
        mirror_.initWithUniformTable(uniforms);
    }
    return result;
}

NResult FakeProgram::initWithEffectCode(NString* source) {
    NResult result = log_->call(name_, "initWithEffectCode");
    if (result.isOK()) loadTexts({describe(source)});
    return result;
}

NResult FakeProgram::initWithNames(NString* vertexFunction, NString* fragmentFunction,
                                   NDictionary* /*uniforms*/) {
    return log_->call(name_, "initWithNames", describe(vertexFunction) + " " + describe(fragmentFunction));
}

NResult FakeProgram::initWithLibrary(NData* library, NString* vertexFunction, NString* fragmentFunction,
                                     NDictionary* /*uniforms*/) {
    return log_->call(name_, "initWithLibrary",
                      std::to_string(library ? library->length() : 0) + " bytes " + describe(vertexFunction) +
                          " " + describe(fragmentFunction));
}

NResult FakeProgram::recreateWithNames(NString* vertexFunction, NString* fragmentFunction,
                                       NDictionary* uniforms) {
    (void)log_->call(name_, "recreateWithNames");
    releaseDeviceObjects();
    return initWithNames(vertexFunction, fragmentFunction, uniforms);
}

NResult FakeProgram::begin() {
    return log_->call(name_, "begin");
}

NResult FakeProgram::end() {
    return log_->call(name_, "end");
}

NGLUniformLocation FakeProgram::uniformLocation(const char* name) {
    std::lock_guard<std::mutex> hold(mutex_);
    NGLUniformLocation location;
    if (uniforms_) {
        NRef<NString> key = NString::stringWithUTF8String(name);
        if (NRef<NGLUniformValue> entry = uniforms_->objectOfClassForKey<NGLUniformValue>(key.get())) {
            location.index = static_cast<int32_t>(entry->value());
            location.word = entry->secondValue();
            location.stage = entry->stage();
        }
        return location;
    }
    // In a text: the name followed by something that cannot continue an identifier.
    for (const std::string& text : texts_) {
        for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
            char after = text.c_str()[at + std::strlen(name)];
            bool continues = (after >= 'a' && after <= 'z') || (after >= 'A' && after <= 'Z') ||
                             (after >= '0' && after <= '9') || after == '_';
            if (!continues) {
                location.index = static_cast<int32_t>(at);
                return location;
            }
        }
    }
    return location;
}

NResult FakeProgram::write(const char* operation, const NGLUniformLocation& location, const float* values,
                           uint64_t count) {
    NResult result = log_->call(name_, operation, where(location) + " " + floats(values, count));
    std::lock_guard<std::mutex> hold(mutex_);
    if (uniforms_) {
        NResult written = mirror_.write(location, values, count * sizeof(float));
        if (written.failed()) {
            log_->add(name_ + ".refused " + where(location));
            return written;
        }
    }
    return result;
}

NResult FakeProgram::setMatrix4(const NGLUniformLocation& location, const float matrix[16]) {
    return write("setMatrix4", location, matrix, 16);
}

NResult FakeProgram::setMatrix3(const NGLUniformLocation& location, const float matrix[9]) {
    return write("setMatrix3", location, matrix, 9);
}

NResult FakeProgram::setVector4Array(const NGLUniformLocation& location, const float* values,
                                     uint64_t count) {
    return write("setVector4Array", location, values, 4 * count);
}

NResult FakeProgram::setVector2Array(const NGLUniformLocation& location, const float* values,
                                     uint64_t count) {
    return write("setVector2Array", location, values, 2 * count);
}

NResult FakeProgram::setInt(const NGLUniformLocation& location, int32_t value) {
    return log_->call(name_, "setInt", where(location) + " " + std::to_string(value));
}

NResult FakeProgram::setFloatArray(const NGLUniformLocation& location, const float* values, uint64_t count) {
    return write("setFloatArray", location, values, count);
}

NResult FakeProgram::setTexture(const NGLUniformLocation& location, NGLTexture* texture, uint8_t unit) {
    auto* fake = ncast<FakeTexture>(texture);
    return log_->call(
        name_, "setTexture",
        where(location) + " " + (fake ? fake->name() : "other") + " unit " + std::to_string(unit));
}

// ---- vertex buffer ----

FakeVertexBuffer::FakeVertexBuffer(SharedLog log)
    : log_(std::move(log)), name_("vb" + std::to_string(log_->next("vb"))) {}

FakeVertexBuffer::~FakeVertexBuffer() {
    log_->add(name_ + ".dtor");
}

NResult FakeVertexBuffer::prepareForReset() {
    (void)log_->call(name_, "prepareForReset");
    return NGLVertexBuffer::prepareForReset();
}

NResult FakeVertexBuffer::restoreAfterReset() {
    (void)log_->call(name_, "restoreAfterReset");
    return NGLVertexBuffer::restoreAfterReset();
}

void FakeVertexBuffer::releaseDeviceObjects() {
    (void)log_->call(name_, "releaseDeviceObjects");
}

NResult FakeVertexBuffer::createBuffers(const NGLVertexFormat* format, const float* /*vertices*/,
                                        uint32_t vertexFloatCount, const uint32_t* /*indices*/,
                                        uint32_t indexCount) {
    NResult result = log_->call(name_, "createBuffers",
                                std::to_string(vertexFloatCount) + " floats " + std::to_string(indexCount) +
                                    " indices type " + std::to_string(format ? format->type : -1));
    if (result.isOK()) setLoaded(format, vertexFloatCount, indexCount);
    return result;
}

NResult FakeVertexBuffer::bindBuffers() {
    return log_->call(name_, "bindBuffers");
}

NResult FakeVertexBuffer::bindVertexBuffer() {
    return log_->call(name_, "bindVertexBuffer");
}

NResult FakeVertexBuffer::bindIndexBuffer() {
    return log_->call(name_, "bindIndexBuffer");
}

NResult FakeVertexBuffer::draw(int32_t primitive, uint32_t count, uint64_t byteOffset) {
    return log_->call(
        name_, "draw",
        std::to_string(primitive) + " " + std::to_string(count) + " @" + std::to_string(byteOffset));
}

NResult FakeVertexBuffer::setProgram(NGLEffect* /*effect*/, uint64_t firstByteOffset) {
    return log_->call(name_, "setProgram", std::to_string(firstByteOffset));
}

NResult FakeVertexBuffer::updateVertices(const float* /*data*/, uint32_t firstFloat, uint32_t floatCount) {
    return log_->call(name_, "updateVertices", std::to_string(firstFloat) + "+" + std::to_string(floatCount));
}

NResult FakeVertexBuffer::updateIndices(const uint32_t* /*data*/, uint32_t firstIndex, uint32_t indexCount) {
    return log_->call(name_, "updateIndices", std::to_string(firstIndex) + "+" + std::to_string(indexCount));
}

NResult FakeVertexBuffer::recreate(const float* /*vertices*/, uint32_t vertexFloatCount,
                                   const uint32_t* /*indices*/, uint32_t indexCount) {
    NResult result =
        log_->call(name_, "recreate",
                   std::to_string(vertexFloatCount) + " floats " + std::to_string(indexCount) + " indices");
    if (result.isOK() && (vertexFloatCount != this->vertexFloatCount() || indexCount != this->indexCount()))
        return NResultFail;
    return result;
}

// ---- state manager ----

FakeStateManager::FakeStateManager(int32_t backend) : log_(std::make_shared<CallLog>()), backend_(backend) {}

bool FakeStateManager::takeFailure(const std::string& kind) {
    std::lock_guard<std::mutex> hold(mutex_);
    return failing_.erase(kind) > 0;
}

NResult FakeStateManager::bindFrameBuffer(NGLFrameBuffer* frameBuffer) {
    auto* fake = ncast<FakeFrameBuffer>(frameBuffer);
    return log_->call("sm", "bindFrameBuffer", fake ? fake->name() : "other");
}

NResult FakeStateManager::bindMainRenderTarget() {
    return log_->call("sm", "bindMainRenderTarget");
}

void FakeStateManager::releaseOwnResources() {
    log_->add("sm.releaseOwnResources");
    NGLStateManager::releaseOwnResources();
}

NResult FakeStateManager::beginFrame() {
    return log_->call("sm", "beginFrame");
}

NResult FakeStateManager::endFrame(bool flag) {
    return log_->call("sm", "endFrame", flag ? "yes" : "no");
}

void FakeStateManager::setClearColor(float red, float green, float blue, float alpha) {
    const float colour[4] = {red, green, blue, alpha};
    log_->add("sm.setClearColor " + floats(colour, 4));
}

NResult FakeStateManager::clear(uint32_t mask) {
    return log_->call("sm", "clear", std::to_string(mask));
}

NResult FakeStateManager::setDepthTestEnabled(bool enabled) {
    depthTest_ = enabled;
    return log_->call("sm", "setDepthTestEnabled", enabled ? "yes" : "no");
}

NResult FakeStateManager::setDepthWriteEnabled(bool enabled) {
    depthWrite_ = enabled;
    return log_->call("sm", "setDepthWriteEnabled", enabled ? "yes" : "no");
}

NResult FakeStateManager::setViewport(int32_t x, int32_t y, int32_t width, int32_t height,
                                      bool keepOrientation) {
    viewport_ = NGLViewport{x, y, width, height};
    return log_->call("sm", "setViewport",
                      std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + "x" +
                          std::to_string(height) + (keepOrientation ? " keep" : ""));
}

NResult FakeStateManager::readPixels(int32_t x, int32_t y, int32_t width, int32_t height,
                                     void* /*destination*/, uint64_t /*destinationLength*/,
                                     int32_t pixelFormat) {
    NResult result = log_->call("sm", "readPixels",
                                std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) +
                                    "x" + std::to_string(height) + " format " + std::to_string(pixelFormat));
    return pixelFormat == kNGLReadPixelsRGBA ? result : NResultFail;
}

NResult FakeStateManager::setLineWidth(float width) {
    return log_->call("sm", "setLineWidth", floats(&width, 1));
}

NResult FakeStateManager::setBlendMode(int32_t mode) {
    blendMode_ = mode;
    return log_->call("sm", "setBlendMode", std::to_string(mode));
}

NResult FakeStateManager::setBlendFunc(int32_t source, int32_t destination, int32_t sourceAlpha,
                                       int32_t destinationAlpha) {
    blendFunc_ = NGLBlendFunc{source, destination, sourceAlpha, destinationAlpha};
    return log_->call("sm", "setBlendFunc",
                      std::to_string(source) + "," + std::to_string(destination) + "," +
                          std::to_string(sourceAlpha) + "," + std::to_string(destinationAlpha));
}

NResult FakeStateManager::setCullFaceEnabled(bool enabled) {
    cull_ = enabled;
    return log_->call("sm", "setCullFaceEnabled", enabled ? "yes" : "no");
}

NResult FakeStateManager::setFrontFaceCCW(bool ccw) {
    ccw_ = ccw;
    return log_->call("sm", "setFrontFaceCCW", ccw ? "yes" : "no");
}

NResult FakeStateManager::setPolygonOffsetEnabled(bool enabled) {
    return log_->call("sm", "setPolygonOffsetEnabled", enabled ? "yes" : "no");
}

NResult FakeStateManager::setScissorTestEnabled(bool enabled) {
    return log_->call("sm", "setScissorTestEnabled", enabled ? "yes" : "no");
}

NResult FakeStateManager::setScissorRect(NRect rect) {
    const float values[4] = {static_cast<float>(rect.origin.x), static_cast<float>(rect.origin.y),
                             static_cast<float>(rect.size.width), static_cast<float>(rect.size.height)};
    return log_->call("sm", "setScissorRect", floats(values, 4));
}

NRef<NGLFrameBuffer> FakeStateManager::createFrameBuffer() {
    log_->add("sm.createFrameBuffer");
    if (takeFailure("frameBuffer")) return nullptr;
    return nadoptNew<NGLFrameBuffer>(new FakeFrameBuffer(log_));
}

NRef<NGLProgram> FakeStateManager::createProgram() {
    log_->add("sm.createProgram");
    if (takeFailure("program")) return nullptr;
    return nadoptNew<NGLProgram>(new FakeProgram(log_));
}

NRef<NGLTexture> FakeStateManager::createTexture() {
    log_->add("sm.createTexture");
    if (takeFailure("texture")) return nullptr;
    auto* texture = new FakeTexture(log_, maxSide_);
    texture->setReadsUploads(texturesReadUploads_);
    texture->setSizesFromBitmaps(texturesSizedFromBitmaps_);
    return nadoptNew<NGLTexture>(texture);
}

NRef<NGLVertexBuffer> FakeStateManager::createVertexBuffer() {
    log_->add("sm.createVertexBuffer");
    if (takeFailure("vertexBuffer")) return nullptr;
    return nadoptNew<NGLVertexBuffer>(new FakeVertexBuffer(log_));
}

}  // namespace ngltest
