#include "ngl/models/NGLModelDisplayer.h"

#include "foundation/containers/NNumber.h"
#include "ngl/NGLProgram.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLStateManager.h"
#include "ngl/NGLTexture.h"
#include "ngl/NGLVertexBuffer.h"
#include "ngl/scene/NGLEffect.h"
#include "ngl/scene/NGLModel.h"
#include "ngl/scene/NGLRenderInfo.h"

void* NGLModelDisplayer::cast(const char* token) {
    N_CAST_AS(NGLModelDisplayer)
    return NGLTexturedObject::cast(token);
}

bool NGLModelDisplayer::setValueForKey(NObject* value, int32_t key) {
    NNumber* number = ncast<NNumber>(value);
    switch (key) {
        case kNGLModelDisplayerPrimitiveType:
            primitiveType_ = number ? number->intValue() : kNGLModelDisplayerTriangles;
            return true;
        case kNGLModelDisplayerLineWidth:
            lineWidth_ = number ? number->floatValue() : 0.0f;
            return true;
        case kNGLModelDisplayerPolygonOffsetEnabled:
            polygonOffset_ = number && number->boolValue();
            return true;
        default:
            return NGLTexturedObject::setValueForKey(value, key);
    }
}

NRef<NObject> NGLModelDisplayer::valueForKey(int32_t key) {
    switch (key) {
        case kNGLModelDisplayerPrimitiveType:
            return NNumber::numberWithInt(primitiveType_);
        case kNGLModelDisplayerLineWidth:
            return NNumber::numberWithFloat(lineWidth_);
        case kNGLModelDisplayerPolygonOffsetEnabled:
            return polygonOffset_ ? NNumber::trueNumber() : NNumber::falseNumber();
        default:
            return NGLTexturedObject::valueForKey(key);
    }
}

int32_t NGLModelDisplayer::primitiveType() {
    NGLRenderManager* manager = renderManager();
    NRef<NNumber> number =
        manager ? manager->valueForKey<NNumber>(this, kNGLModelDisplayerPrimitiveType) : NRef<NNumber>();
    return number ? number->intValue() : kNGLModelDisplayerTriangles;
}

float NGLModelDisplayer::lineWidth() {
    NGLRenderManager* manager = renderManager();
    NRef<NNumber> number =
        manager ? manager->valueForKey<NNumber>(this, kNGLModelDisplayerLineWidth) : NRef<NNumber>();
    return number ? number->floatValue() : 0.0f;
}

bool NGLModelDisplayer::polygonOffsetEnabled() {
    NGLRenderManager* manager = renderManager();
    NRef<NNumber> number = manager
                               ? manager->valueForKey<NNumber>(this, kNGLModelDisplayerPolygonOffsetEnabled)
                               : NRef<NNumber>();
    return number && number->boolValue();
}

void NGLModelDisplayer::setPrimitiveType(int32_t type) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NNumber::numberWithInt(type).get(), kNGLModelDisplayerPrimitiveType);
}

void NGLModelDisplayer::setLineWidth(float width) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NNumber::numberWithFloat(width).get(), kNGLModelDisplayerLineWidth);
}

void NGLModelDisplayer::setPolygonOffsetEnabled(bool enabled) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, (enabled ? NNumber::trueNumber() : NNumber::falseNumber()).get(),
                                kNGLModelDisplayerPolygonOffsetEnabled);
}

void NGLModelDisplayer::draw(NGLRenderInfo* info) {
    NGLModel* model = appliedModel();
    NGLEffect* effect = appliedEffect();
    if (!model || !effect || !info) return;
    NGLProgram* program = effect->program();
    NGLVertexBuffer* buffer = model->vertexBuffer();
    NRef<NGLStateManager> stateManager = stateManagerOfManager();
    if (!program || !buffer || !stateManager) return;  // nothing was made to draw with
    // The results below are the back end's to log; a failed call leaves nothing to undo.
    (void)program->begin();
    (void)program->beginPass();
    NGLTexture* texture = appliedTexture();
    if (texture && texture->isInitialised()) (void)effect->setTexture(texture, 0);
    (void)effect->setModelViewMatrix(worldMatrix());
    (void)effect->setMVPMatrix(info->outputOrientation.multiply(projectionMatrix()).multiply(worldMatrix()));
    (void)buffer->bind();
    (void)buffer->bindAttributes(effect, 0);
    if (primitiveType_ == kNGLModelDisplayerLines || primitiveType_ == kNGLModelDisplayerLineStrip)
        (void)stateManager->setLineWidth(lineWidth_ * appliedScreenScale() * info->resolutionScale);
    if (polygonOffset_) (void)stateManager->setPolygonOffset(true);
    (void)buffer->draw(primitiveType_);
    if (polygonOffset_) (void)stateManager->setPolygonOffset(false);
    (void)program->endPass();
    (void)program->end();
}
