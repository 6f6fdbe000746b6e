// One display of a remote computer: its id, its frame in pixels (in the global pixel space) and in
// logical units (in the global logical space), the modes it offers and the id of the current one.
// Fixed at construction and shared between threads by reference counting.
//
// On a high-density display (current mode's scale exactly 2.0) pixels and logical units convert
// two to one; every other display, one without a current mode included, converts one to one.
#pragma once

#include <cstdint>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NGeometry.h"
#include "foundation/core/NObject.h"
#include "keyboard/QDDisplayMode.h"

class QDDisplayInfo : public NObject {
    N_OBJECT(QDDisplayInfo)
public:
    // The modes array is retained (it may be null).
    QDDisplayInfo(uint32_t displayId, NIntRect physicalFrame, NIntRect logicalFrame, uint32_t currentModeId,
                  NArray* modes);
    void* cast(const char* token) override;

    uint32_t displayId() const { return displayId_; }
    NIntRect physicalFrame() const { return physicalFrame_; }
    NIntRect logicalFrame() const { return logicalFrame_; }
    uint32_t currentModeId() const { return currentModeId_; }

    // The same array, or null.
    NRef<NArray> modes() const { return modes_; }
    // The first mode whose id is the current mode id, or null.
    NRef<QDDisplayMode> currentMode() const { return modeWithId(currentModeId_); }
    // The first mode with that id, or null.
    NRef<QDDisplayMode> modeWithId(uint32_t modeId) const;
    bool isHighDensity() const;

    // Halved toward zero on a high-density display, else unchanged.
    NIntRect physicalToLogicalRect(NIntRect rect) const;
    // Doubled on a high-density display (saturating at the 64-bit limits), else unchanged.
    NIntRect logicalToPhysicalRect(NIntRect rect) const;
    // Multiplied by 0.5 on a high-density display, else unchanged.
    NPoint physicalToLogicalPoint(NPoint point) const;

    // "<NDisplayInfo %x: cm %x phys x:y:w:h log ...\n", the modes' descriptions, ">".
    NRef<NString> description() override;

protected:
    ~QDDisplayInfo() override = default;

private:
    uint32_t displayId_;
    NIntRect physicalFrame_;
    NIntRect logicalFrame_;
    NRef<NArray> modes_;  // of QDDisplayMode, may be null
    uint32_t currentModeId_;
};
