// The Direct3D 11 objects' way to their device: the state manager's context, held for the scope, with
// its device-access hooks around the work. Private to the Direct3D 11 back end.
#pragma once

#include "ngl/NGLContext.h"
#include "ngl/NGLStateManager.h"
#include "ngl/d3d11/NGLDirectX11Context.h"

class NGLDirectX11Access {
public:
    // Nothing to reach (no manager, no context, or a context of another back end): `ready` is false.
    explicit NGLDirectX11Access(NGLStateManager* manager) {
        if (!manager) return;
        held_ = NRef<NGLContext>(manager->context());
        context_ = ncast<NGLDirectX11Context>(held_.get());
        if (context_) context_->beginDeviceAccess();
    }
    ~NGLDirectX11Access() {
        if (context_) context_->endDeviceAccess();
    }
    NGLDirectX11Access(const NGLDirectX11Access&) = delete;
    NGLDirectX11Access& operator=(const NGLDirectX11Access&) = delete;

    // The context has a device and an immediate context.
    bool ready() const { return context_ && context_->device() && context_->deviceContext(); }
    NGLDirectX11Context* context() const { return context_; }
    MD3D11Device* device() const { return context_ ? context_->device() : nullptr; }
    MD3D11DeviceContext* deviceContext() const { return context_ ? context_->deviceContext() : nullptr; }

private:
    NRef<NGLContext> held_;
    NGLDirectX11Context* context_ = nullptr;
};
