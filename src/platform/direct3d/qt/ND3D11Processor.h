// The processor device of the Direct3D 11 stand-in, the parts the other files of the stand-in reach:
// whether this process draws on the processor in place of the display's GL, and showing a frame of a
// processor swap chain in its window. Private to the stand-in.
//
// The display's GL is taken as a software rasteriser when the environment forces Mesa's software
// drivers (LIBGL_ALWAYS_SOFTWARE, GALLIUM_DRIVER), when the X server offers no direct rendering at all
// (no DRI3, DRI2 or vendor GLX extension: Mesa can then only rasterise in software), and otherwise
// when the GL's renderer names one (which makes the GL's share group to ask). A process that chose
// the software GL as its GL (nd3d11UseSoftwareRasterizer) keeps using it.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/direct3d/ND3D11Api.h"

namespace nd3d11 {

struct WindowEntry;

namespace processor {

// The process chose the software GL (nd3d11UseSoftwareRasterizer).
void chooseSoftwareGL();
// Whether windows are shown and the hardware driver type is answered by the processor: the display's
// only GL is a software rasteriser (or there is no GL) and the process did not choose the software GL.
// Decided once, on the GUI thread, with a GUI application.
bool replacesGL();
// The primary screen's mode, from Qt's screen (no GL needed); false without a screen.
bool screenMode(NDXGIModeDesc* mode);

// Shows a frame (rows of four-byte texels, red first or blue first) in the window: at once on the GUI
// thread, through the window's backing store; from another thread the frame is copied and shown on
// the GUI thread soon after. The frame is scaled to the window when their sizes differ. Called with
// the entry's lock held. False when the window cannot show anything (gone, not exposed).
bool showFrame(const std::shared_ptr<WindowEntry>& entry, const uint8_t* texels, uint32_t pitch,
               uint32_t width, uint32_t height, bool blueFirst);
// Shows the last frame again in the part of the window that was exposed (GUI thread).
void showAgain(WindowEntry& entry);
// Lets the window's backing store go (GUI thread, the window's surface goes).
void forgetWindow(WindowEntry& entry);

}  // namespace processor
}  // namespace nd3d11
