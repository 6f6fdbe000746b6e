// The Direct3D 11 / DXGI stand-in over OpenGL 3.3 core through Qt: the entry points of "d3d11.dll"
// and "dxgi.dll" (registered as virtual libraries at start-up, step "NDirect3D11Libraries"), the
// windows presenting draws into, and the hooks the tests use. docs/direct3d.md describes how the
// calls map onto the GL.
//
// All devices of the process share one GL share group, made on the GUI thread by the first device
// (or factory query) there; each thread that calls a device gets a GL context of its own in that
// group, current while it holds the device's lock, and fences order work between the contexts.
// Driver types: hardware is the display's GL (llvmpipe where the process chose it with
// nd3d11UseSoftwareRasterizer before its GUI application), WARP the processor device (the stand-in's
// own rasteriser on memory, ND3D11CpuRaster.h; no GL), null a device without output. Without a GL
// (no GUI application, a platform without OpenGL, no display) the hardware driver type answers
// kNDXGIUnsupported.
#pragma once

#include <cstdint>
#include <string>

#include "platform/direct3d/ND3D11Api.h"

class QWindow;

// Start-up step "NDirect3D11Libraries": registers the virtual libraries (with "d3d9.dll" of the
// Direct3D 9 face, ND3D9System.h); the reverse for tests.
void nd3d11Register();
void nd3d11Unregister();

// Makes the GL of this process the software rasteriser, and the process draws with it (it stands as
// the hardware device). Only before the GUI application is created.
void nd3d11UseSoftwareRasterizer();

// The process draws with the display's GL even where it is a software rasteriser (the processor
// device then stands in for WARP only). Before the first device or factory query on the GUI thread.
void nd3d11KeepDisplayGL();

// Whether the devices of this process draw on the processor in place of the display's GL: the
// display's only GL is a software rasteriser (or there is none) and the process did not choose it
// with nd3d11UseSoftwareRasterizer or nd3d11KeepDisplayGL. The hardware driver type then answers
// kNDXGIUnsupported, the factory's adapter is the processor's, and registered windows are raster
// windows the processor device shows its frames in. Decided once, on the GUI thread with a GUI
// application (false elsewhere until then); cheap where the environment or the X server tells, else
// it asks the GL.
bool nd3d11DrawsOnProcessor();

// Lets the GL share group go (on the GUI thread, before the application object goes, once every
// other thread that called a device has ended). Devices still alive answer kNDXGIDeviceRemoved.
void nd3d11ShutdownGL();

// The window a swap chain presents into (GUI thread). Its surface becomes an OpenGL surface when it
// has no native window yet. The handle stays valid until the window is unregistered or destroyed;
// presenting to a handle whose window is gone answers kNDXGIStatusOccluded.
NDXGIWindow nd3d11RegisterWindow(QWindow* window);
void nd3d11UnregisterWindow(NDXGIWindow handle);
// The window's size in device pixels (what the render context takes as the window's rectangle);
// false for a handle that names no window.
bool nd3d11WindowPixelSize(NDXGIWindow handle, uint32_t* width, uint32_t* height);

// The entry points themselves (the same functions the virtual libraries hold).
NComResult nd3d11CreateDevice(MDXGIAdapter* adapter, ND3DDriverType driverType, void* softwareModule,
                              uint32_t flags, const ND3DFeatureLevel* levels, uint32_t levelCount,
                              uint32_t sdkVersion, MD3D11Device** device, ND3DFeatureLevel* level,
                              MD3D11DeviceContext** context);
NComResult nd3d11CreateDeviceAndSwapChain(MDXGIAdapter* adapter, ND3DDriverType driverType,
                                          void* softwareModule, uint32_t flags,
                                          const ND3DFeatureLevel* levels, uint32_t levelCount,
                                          uint32_t sdkVersion, const NDXGISwapChainDesc* swapChainDesc,
                                          MDXGISwapChain** swapChain, MD3D11Device** device,
                                          ND3DFeatureLevel* level, MD3D11DeviceContext** context);
NComResult ndxgiCreateFactory(const NComGUID& iid, void** factory);

// Direct3D 9's rule for the device's draws (the Direct3D 9 face sets it): pixel centres lie on whole
// target coordinates, so every position is drawn half a pixel further right and down than Direct3D 11
// draws it. Off for every other device.
void nd3d11UseIntegerPixelCentres(MD3D11Device* device, bool on);

// The GL renderer's name ("llvmpipe (...)"), empty before the share group exists.
std::string nd3d11RendererName();

// ---- for tests ----
// While `failure` is not 0, the entry points of the virtual library "d3d11.dll" answer it and make no
// device, as a machine whose Direct3D 11 cannot be made; the functions above and the Direct3D 9 face
// still make devices. 0 ends it.
void nd3d11InjectCreationFailure(NComResult failure);
// The device is removed as the platform would remove it: presenting answers `reason`
// (kNDXGIDeviceRemoved, kNDXGIDeviceReset, kNDXGIDeviceHung or kND3DDriverDeviceRemoved), and
// every other call kNDXGIDeviceRemoved or nothing.
void nd3d11InjectDeviceRemoval(MD3D11Device* device, NComResult reason);
// The share group is taken as lost, exactly as when the GL reports a context reset: every device of
// it is removed, and the next device made on the GUI thread gets a new share group.
void nd3d11InjectContextLoss();
// While held, fences read as not yet signalled: maps asked not to wait answer kNDXGIWasStillDrawing.
void nd3d11HoldFences(bool held);
// Draw calls (Draw and DrawIndexed) that reached the GL, over every device of the process.
uint64_t nd3d11DrawCallCount();
// Depth-stencil clears that reached the GL, over every device of the process. A clear waits until a
// draw tests depth or stencil, or something else uses the texture; two clears before that reach the
// GL as one.
uint64_t nd3d11DepthStencilClearCount();
