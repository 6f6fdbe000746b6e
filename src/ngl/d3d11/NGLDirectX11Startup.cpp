#include "ngl/d3d11/NGLDirectX11Startup.h"

#include "foundation/NStartup.h"
#include "ngl/NGLStartup.h"
#include "ngl/d3d11/NGLDirectX11ShadersCreator.h"
#include "ngl/d3d11/NGLDirectX11StateManager.h"
#include "ngl/d3d11/NGLDirectX11Texture.h"
#include "ngl/d3d11/NGLDirectX11VertexBuffer.h"

void nstartupOfferNGLDirectX11(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferNGL);
    catalog.offer(NGLDirectX11FrameBuffer::kClass, &nclassFactoryCreate<NGLDirectX11FrameBuffer>,
                  NGLFrameBuffer::kClass);
    catalog.offer(NGLDirectX11Program::kClass, &nclassFactoryCreate<NGLDirectX11Program>, NGLProgram::kClass);
    catalog.offer(NGLDirectX11StateManager::kClass, &nclassFactoryCreate<NGLDirectX11StateManager>,
                  NGLStateManager::kClass);
    catalog.offer(NGLDirectX11Texture::kClass, &nclassFactoryCreate<NGLDirectX11Texture>, NGLTexture::kClass);
    catalog.offer(NGLDirectX11VertexBuffer::kClass, &nclassFactoryCreate<NGLDirectX11VertexBuffer>,
                  NGLVertexBuffer::kClass);
    catalog.offer(NGLDirectX11ShadersCreator::kClass, &nclassFactoryCreate<NGLDirectX11ShadersCreator>,
                  NGLShaderCreator::kClass);
}
