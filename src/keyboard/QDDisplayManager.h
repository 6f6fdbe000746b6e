// The keeper of the local computer's display configuration. A connection asked for the local
// displays makes the manager once through the class factory (`create`) and hands out its current
// configuration. The manager is abstract: a platform implementation registered under
// "QDDisplayManager" keeps the configuration current and puts display modes in force. None is
// registered in this program, so `create` answers null.
//
// The lock guards the configuration and the requested modes; `applyRequestedModes` holds it for the
// whole walk, the `setDisplayMode` calls included.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/containers/NDictionary.h"
#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "keyboard/QDDisplayConfig.h"

class QDDisplayManager : public NObject {
    N_OBJECT(QDDisplayManager)
public:
    // A plain object the implementation keeps with the manager (deleted with it).
    class OwnedObject {
    public:
        virtual ~OwnedObject() = default;
    };

    // A new manager of the registered implementation, retained, or null when none is registered.
    static NRef<QDDisplayManager> create();
    void* cast(const char* token) override;

    // Lets the implementation bring its configuration up to date; the base does nothing.
    virtual void updateConfiguration() {}
    // The current configuration, retained, or null.
    virtual NRef<QDDisplayConfig> currentConfiguration();
    // Puts the mode in force on the display.
    virtual NResult setDisplayMode(uint32_t displayId, QDDisplayMode* mode) = 0;
    // Puts each requested mode that the configuration offers in force (entries without a matching
    // mode are skipped); NResultOK.
    virtual NResult applyRequestedModes();

protected:
    QDDisplayManager();
    ~QDDisplayManager() override = default;

    // For the implementation.
    void setConfiguration(QDDisplayConfig* configuration);
    void setRequestedMode(uint32_t displayId, uint32_t modeId);
    void keepOwnedObject(std::unique_ptr<OwnedObject> object) { ownedObjects_.push_back(std::move(object)); }

private:
    NRecursiveLock lock_;
    NRef<QDDisplayConfig> configuration_;      // may be null
    NRef<NMutableDictionary> requestedModes_;  // NNumber display id to NNumber mode id
    std::vector<std::unique_ptr<OwnedObject>> ownedObjects_;
};
