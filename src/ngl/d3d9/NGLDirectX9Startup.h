// The Direct3D 9 back end's offer to the start-up registrations (foundation/NStartup.h): its state
// manager, textures, frame buffers, programs, vertex buffers and shader creator, with the render
// core's offer. The module the context loads ("d3d9.dll") is the program's to offer (the Direct3D 11
// stand-in's step, nstartupOfferPlatformDirect3D11Qt, registers it with its own).
#pragma once

class NStartupCatalog;

void nstartupOfferNGLDirectX9(NStartupCatalog& catalog);
