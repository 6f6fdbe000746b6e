// The Direct3D 11 back end's offer to the start-up registrations (foundation/NStartup.h): its state
// manager, textures, frame buffers, programs, vertex buffers and shader creator, with the render
// core's offer. The modules the context loads ("d3d11.dll", "dxgi.dll") are the program's to offer
// (the Direct3D 11 stand-in's step, nstartupOfferPlatformDirect3D11Qt).
#pragma once

class NStartupCatalog;

void nstartupOfferNGLDirectX11(NStartupCatalog& catalog);
