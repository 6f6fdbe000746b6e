// What a render device offers the video decoders: the Direct3D 11 device it draws with and that
// device's immediate context, so that hardware decoders can write pictures the view draws without a
// copy. A renderer hands its device out as a plain object (`MQDPRenderer::renderDevice`); a session's
// video client asks it for this interface and runs hardware decoders only on a device that answers.
//
// Threading: the getters are called on the video client's thread; the device and its immediate
// context are shared with the view under the device's multithread protection. Lifetime: the pointers
// are borrowed and valid for as long as the render device keeps its device.
#pragma once

#include "foundation/core/NObject.h"
#include "platform/direct3d/ND3D11Api.h"

class MVideoRenderDevice : public virtual MObject {
    N_INTERFACE(MVideoRenderDevice)
public:
    // Borrowed; null while the render device has no device.
    virtual MD3D11Device* device() = 0;
    virtual MD3D11DeviceContext* deviceContext() = 0;

protected:
    ~MVideoRenderDevice() override = default;
};
