// The private interface through which the Direct3D 9 context reaches the window system
// (qt/NGLDirectX9WindowQt.cpp).
#pragma once

#include <cstdint>

// The window's size in device pixels (its rectangle); false, with 0 x 0, for a handle that names no
// window.
bool nglDirectX9WindowSize(void* window, uint32_t* width, uint32_t* height);
