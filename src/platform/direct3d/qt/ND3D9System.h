// The Direct3D 9 stand-in: the entry point of "d3d9.dll" (registered with the Direct3D 11 stand-in's
// libraries at start-up, step "NDirect3D11Libraries") and the hooks the tests use. Every Direct3D 9
// device is a face over one Direct3D 11 device of the stand-in (ND3D11System.h) with its swap chain:
// render states become state objects, constant registers constant buffers, sampler stages texture and
// sampler slots, vertex declarations input layouts, and triangle fans indexed lists. docs/direct3d.md
// ("The Direct3D 9 face") gives the mapping.
//
// Device types: HAL is the Direct3D 11 hardware device, or the processor device where that one is
// not available (the display's only GL is a software rasteriser); REF is the processor device;
// NULLREF a device without output.
#pragma once

#include <cstdint>

#include "platform/direct3d/ND3D9Api.h"

// The entry point itself (the function the virtual library holds).
MD3D9* nd3d9Create(uint32_t sdkVersion);

// ---- for tests ----
// The device is lost as the platform loses it: presenting answers kND3D9ErrDeviceLost, drawing does
// nothing, and testCooperativeLevel answers kND3D9ErrDeviceLost for `lostPolls` more calls and then
// kND3D9ErrDeviceNotReset, after which `reset` brings it back.
void nd3d9InjectDeviceLoss(MD3D9Device* device, uint32_t lostPolls);
// Default-pool resources of the device still alive (render-target textures, depth-stencil surfaces).
uint32_t nd3d9DefaultPoolObjects(MD3D9Device* device);
// Device calls that changed a render state, sampler state or shader constant of the device (a call
// that repeats the value the device has is counted too: it is still a call).
uint64_t nd3d9StateCallCount(MD3D9Device* device);
