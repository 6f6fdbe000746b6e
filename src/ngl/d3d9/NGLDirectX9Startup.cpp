#include "ngl/d3d9/NGLDirectX9Startup.h"

#include "foundation/NStartup.h"
#include "ngl/NGLStartup.h"
#include "ngl/d3d9/NGLDirectX9Program.h"
#include "ngl/d3d9/NGLDirectX9ShadersCreator.h"
#include "ngl/d3d9/NGLDirectX9StateManager.h"
#include "ngl/d3d9/NGLDirectX9Texture.h"
#include "ngl/d3d9/NGLDirectX9VertexBuffer.h"

void nstartupOfferNGLDirectX9(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferNGL);
    catalog.offer(NGLDirectX9FrameBuffer::kClass, &nclassFactoryCreate<NGLDirectX9FrameBuffer>,
                  NGLFrameBuffer::kClass);
    catalog.offer(NGLDirectX9Program::kClass, &nclassFactoryCreate<NGLDirectX9Program>, NGLProgram::kClass);
    catalog.offer(NGLDirectX9StateManager::kClass, &nclassFactoryCreate<NGLDirectX9StateManager>,
                  NGLStateManager::kClass);
    catalog.offer(NGLDirectX9Texture::kClass, &nclassFactoryCreate<NGLDirectX9Texture>, NGLTexture::kClass);
    catalog.offer(NGLDirectX9VertexBuffer::kClass, &nclassFactoryCreate<NGLDirectX9VertexBuffer>,
                  NGLVertexBuffer::kClass);
    catalog.offer(NGLDirectX9ShadersCreator::kClass, &nclassFactoryCreate<NGLDirectX9ShadersCreator>,
                  NGLShaderCreator::kClass);
}
