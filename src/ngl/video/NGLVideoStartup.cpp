#include "ngl/video/NGLVideoStartup.h"

#include "foundation/NStartup.h"
#include "ngl/d3d11/NGLDirectX11Startup.h"
#include "ngl/d3d9/NGLDirectX9Startup.h"
#include "ngl/video/NGLVideoSprite.h"
#include "ngl/video/NGLVideoSpriteDX11.h"
#include "ngl/video/NGLVideoSpriteDX9.h"

void nstartupOfferNGLVideo(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferNGLDirectX11);
    catalog.include(nstartupOfferNGLDirectX9);
    catalog.offer(NGLVideoSpriteDX11::kClass, &nclassFactoryCreate<NGLVideoSpriteDX11>,
                  NGLVideoSprite::kClass);
    catalog.offer(NGLVideoSpriteDX9::kClass, &nclassFactoryCreate<NGLVideoSpriteDX9>, NGLVideoSprite::kClass);
    catalog.offer(NGLRGBVideoSprite::kClass, &nclassFactoryCreate<NGLRGBVideoSprite>, NGLVideoSprite::kClass);
}
