#include "renderer/QDGLRendererStartup.h"

#include "foundation/NStartup.h"
#include "ngl/NGLShaderRepo.h"
#include "ngl/NGLStartup.h"
#include "ngl/video/NGLVideoStartup.h"
#include "renderer/QDGLRenderer.h"
#include "renderer/QDGLRendererHolder.h"
#include "renderer/QDGLShaderCreators.h"

namespace {

class QDGLRemoteScreenRendererFactory : public NObject, public QDGLRendererFactory {
    N_OBJECT(QDGLRemoteScreenRendererFactory)
public:
    void* cast(const char* token) override {
        N_CAST_AS(QDGLRemoteScreenRendererFactory)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(QDGLRendererFactory)
        return nullptr;
    }
    // Called on a session's thread under the holder's lock: a renderer's construction makes its render
    // manager without a context and touches no Qt object.
    NRef<NObject> newRenderer() override { return NRef<NObject>(nnew<QDGLRenderer>().get()); }
};

}  // namespace

QDGLRendererFactory* qdglRemoteScreenRendererFactory() {
    static QDGLRemoteScreenRendererFactory* const factory = nnew<QDGLRemoteScreenRendererFactory>().detach();
    return factory;
}

void nstartupOfferRenderer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferNGL);
    catalog.include(nstartupOfferNGLVideo);  // the video layers' sprites
    // What sessions hand their screens to (the class factory's "MQDPRenderer"). Start-up runs on the GUI
    // thread, before any other thread exists.
    QDGLRendererHolder::recordGUIThread();
    QDGLRendererHolder::setDefaultFactory(qdglRemoteScreenRendererFactory());
    catalog.offer(QDGLRendererHolder::kClass, &nclassFactoryCreate<QDGLRendererHolder>, MQDPRenderer::kClass);
    catalog.offer(QDGLDirectX11ShaderCreator::kClass, &nclassFactoryCreate<QDGLDirectX11ShaderCreator>,
                  NGLShaderCreator::kClass);
    catalog.offer(QDGLDirectX9ShaderCreator::kClass, &nclassFactoryCreate<QDGLDirectX9ShaderCreator>,
                  NGLShaderCreator::kClass);
}
