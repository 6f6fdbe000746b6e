#include "renderer/QDGLRendererStartup.h"

#include "foundation/NStartup.h"
#include "ngl/NGLShaderRepo.h"
#include "ngl/NGLStartup.h"
#include "ngl/video/NGLVideoStartup.h"
#include "renderer/QDGLRendererHolder.h"
#include "renderer/QDGLShaderCreators.h"

void nstartupOfferRenderer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferNGL);
    catalog.include(nstartupOfferNGLVideo);  // the video layers' sprites
    // What sessions hand their screens to (the class factory's "MQDPRenderer"). Start-up runs on the GUI
    // thread, before any other thread exists.
    QDGLRendererHolder::recordGUIThread();
    catalog.offer(QDGLRendererHolder::kClass, &nclassFactoryCreate<QDGLRendererHolder>, MQDPRenderer::kClass);
    catalog.offer(QDGLDirectX11ShaderCreator::kClass, &nclassFactoryCreate<QDGLDirectX11ShaderCreator>,
                  NGLShaderCreator::kClass);
    catalog.offer(QDGLDirectX9ShaderCreator::kClass, &nclassFactoryCreate<QDGLDirectX9ShaderCreator>,
                  NGLShaderCreator::kClass);
}
