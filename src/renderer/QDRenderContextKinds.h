// The kinds of render context a view can be asked for, as the settings number them (1 to 5): the
// name the logs give each, the NGL back end that makes it and whether it draws in software. The
// remote-screen view and the multi-viewer's view try them in their orders of preference.
#pragma once

#include <cstdint>

struct QDRenderContextKindInfo {
    const char* name;  // "DX11 Hardware" and so on
    int32_t backend;   // an NGL back end (NGLContext.h)
    bool software;
};

// The kind's description; null outside 1 to 5.
const QDRenderContextKindInfo* qdRenderContextKindInfo(int32_t kind);
