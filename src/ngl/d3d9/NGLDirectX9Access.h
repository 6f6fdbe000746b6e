// The Direct3D 9 objects' way to their device: the state manager's context, held for the scope.
// Private to the Direct3D 9 back end.
#pragma once

#include "ngl/NGLContext.h"
#include "ngl/NGLStateManager.h"
#include "ngl/d3d9/NGLDirectX9Context.h"

class NGLDirectX9Access {
public:
    // Nothing to reach (no manager, no context, or a context of another back end): `device` is null.
    explicit NGLDirectX9Access(NGLStateManager* manager) {
        if (!manager) return;
        held_ = NRef<NGLContext>(manager->context());
        context_ = ncast<NGLDirectX9Context>(held_.get());
    }
    NGLDirectX9Access(const NGLDirectX9Access&) = delete;
    NGLDirectX9Access& operator=(const NGLDirectX9Access&) = delete;

    NGLDirectX9Context* context() const { return context_; }
    MD3D9Device* device() const { return context_ ? context_->device() : nullptr; }

private:
    NRef<NGLContext> held_;
    NGLDirectX9Context* context_ = nullptr;
};
