// The processor device of the Direct3D 11 stand-in, the parts the other files of the stand-in reach:
// whether this process draws on the processor in place of the display's GL, and the screen's mode
// without a GL. Its frames are shown in windows by ND3D11Windows.h. Private to the stand-in.
//
// The display's GL is taken as a software rasteriser when the environment forces Mesa's software
// drivers (LIBGL_ALWAYS_SOFTWARE, GALLIUM_DRIVER), when the X server offers no direct rendering at all
// (no DRI3, DRI2 or vendor GLX extension: Mesa can then only rasterise in software), and otherwise
// when the GL's renderer names one (which makes the GL's share group to ask). A process that chose
// the software GL as its GL (nd3d11UseSoftwareRasterizer), or asked for the display's GL whatever it
// is (nd3d11KeepDisplayGL), keeps using it.
#pragma once

#include "platform/direct3d/ND3D11Api.h"

namespace nd3d11 {

namespace processor {

// The process draws with the display's GL whatever it is (nd3d11UseSoftwareRasterizer,
// nd3d11KeepDisplayGL).
void keepDisplayGL();
// Whether windows are shown and the hardware driver type is answered by the processor: the display's
// only GL is a software rasteriser (or there is no GL) and the process did not choose the software GL.
// Decided once, on the GUI thread, with a GUI application.
bool replacesGL();
// The primary screen's mode, from Qt's screen (no GL needed); false without a screen.
bool screenMode(NDXGIModeDesc* mode);

}  // namespace processor
}  // namespace nd3d11
