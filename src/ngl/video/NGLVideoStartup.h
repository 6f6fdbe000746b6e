// The video sprites' start-up offer: the Direct3D 11 and OpenGL implementations of "NGLVideoSprite".
#pragma once

class NStartupCatalog;

void nstartupOfferNGLVideo(NStartupCatalog& catalog);
