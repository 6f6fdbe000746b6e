// The common base of the back-end objects (textures, frame buffers, programs, vertex buffers): each
// keeps the state manager that made it, retained, and reaches the device through that manager's
// context. Textures and frame buffers extend `setStateManager` to join the manager's registry of live
// resources; programs and vertex buffers are registered by their effects and models instead.
//
// Threading: the state manager is given once, right after creation and before the object is shared.
//
// Lifetime: the object holds its state manager until it is destroyed, so the manager outlives every
// resource it made.
#pragma once

#include "foundation/core/NObject.h"

class NGLStateManager;

class NGLPlatformObject : public NObject {
    N_OBJECT(NGLPlatformObject)
public:
    void* cast(const char* token) override;

    // Keeps the state manager (retained), replacing and releasing a previous one.
    virtual void setStateManager(NGLStateManager* stateManager);
    NGLStateManager* stateManager() const { return stateManager_; }  // borrowed

protected:
    NGLPlatformObject() = default;
    // Releases the state manager.
    ~NGLPlatformObject() override;

private:
    NGLStateManager* stateManager_ = nullptr;  // retained
};
