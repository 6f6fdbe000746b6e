// The Direct3D 11 stand-in's offer to the start-up: the step that registers its virtual libraries
// "d3d11.dll" and "dxgi.dll".
#pragma once

class NStartupCatalog;

void nstartupOfferPlatformDirect3D11Qt(NStartupCatalog& catalog);
