// The remote-screen renderer's offer to the start-up registrations (foundation/NStartup.h): the renderer
// holder as the implementation of "MQDPRenderer" (with remote-screen renderers as its views) and its two
// shader creators, with the render core's offer.
#pragma once

class NStartupCatalog;
class QDGLRendererFactory;

// The views renderer holders make in the program: remote-screen renderers (QDGLRenderer) without a
// scene yet; the viewer builds a view's scene on the GUI thread when the holder announces the view.
// One shared factory for the process.
QDGLRendererFactory* qdglRemoteScreenRendererFactory();

void nstartupOfferRenderer(NStartupCatalog& catalog);
