// The program's own stand-in for the platform media library: attribute stores, media types, memory
// buffers and samples held in memory, the AAC decoder transform over libavcodec (class
// kNMFClassAACDecoder), and the entry points of "mfplat.dll", "mf.dll" and "dxva2.dll" registered as
// virtual libraries, so the loader finds them by those names and by no other path.
//
// Not provided here: the DXGI entry points (no Direct3D 11 device sharing on this platform), the
// H.264 decoder transform. MFTEnumEx answers an empty list, MFGetService and
// DXVA2CreateDirect3DDeviceManager9 answer kNComNotImplemented.
#pragma once

#include <cstdint>

#include "platform/mediafoundation/NMediaFoundationApi.h"

// Registers the virtual libraries and the AAC decoder class (start-up step "NMediaFoundationClasses").
void nmediaFoundationRegister();
// Removes both again (tests).
void nmediaFoundationUnregister();
// How many MFStartup calls have not yet been paired with MFShutdown.
int32_t nmediaFoundationStartCount();

// New in-memory objects (count 1, the caller's).
MMFMediaType* nmediaFoundationNewMediaType();
MMFSample* nmediaFoundationNewSample();
MMFMediaBuffer* nmediaFoundationNewBuffer(uint32_t length, uint32_t alignment);
// The AAC decoder transform's creation function, as registered with the class registry.
NComResult nmediaFoundationCreateAACDecoder(const NComGUID& iid, void** out);
