#pragma once

// Points the process at a started private X server and at Mesa's software rasteriser, for the
// Direct3D 11 stand-in's tests and benchmarks: the display for Qt's xcb platform, llvmpipe for every
// GL context, Mesa's driver kept mapped to the end of the process (unloaded at the exit, the blocks
// its globals still hold would read as leaks).

#include <dlfcn.h>

#include <cstdlib>

#include "peers/XvfbDisplay.h"
#include "platform/direct3d/qt/ND3D11System.h"

namespace testgl {

// Call before the process makes its QGuiApplication; then wait for GL with xvfb.waitForOpenGL().
inline void useSoftwareGLOn(const peers::XvfbDisplay& xvfb) {
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    nd3d11UseSoftwareRasterizer();
    (void)dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
}

}  // namespace testgl
