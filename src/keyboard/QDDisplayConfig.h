// An arrangement of displays: the displays, the frames that bound them in pixels and in logical
// units, and the main display, with look-ups by id and conversions of points between the global
// spaces and one display. A platform implementation fills a configuration when it makes it; nothing
// changes it afterwards, so it may be read from any thread.
#pragma once

#include <cstdint>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NGeometry.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "keyboard/QDDisplayInfo.h"

class QDDisplayConfig : public NObject {
    N_OBJECT(QDDisplayConfig)
public:
    // No displays, zero frames, main display id 0.
    QDDisplayConfig();
    void* cast(const char* token) override;

    // ---- filling (the platform implementation, before the configuration is handed out) ----
    void addDisplay(QDDisplayInfo* display);
    void setFrames(NIntRect physicalFrame, NIntRect logicalFrame);
    void setMainDisplayId(uint32_t displayId) { mainDisplayId_ = displayId; }

    virtual NIntRect physicalFrame() { return physicalFrame_; }
    virtual NIntRect logicalFrame() { return logicalFrame_; }
    virtual uint32_t mainDisplayId() { return mainDisplayId_; }
    // A new mutable copy of the displays array.
    virtual NRef<NMutableArray> displays();
    // The first display with that id, or null.
    virtual NRef<QDDisplayInfo> displayWithId(uint32_t displayId);
    virtual NRef<QDDisplayMode> modeForDisplay(uint32_t displayId, uint32_t modeId);

    // A pixel point of the global pixel space to the global logical space, through the first display
    // whose physical frame holds it: the point is replaced and written to `out`. NResultFail, with
    // both untouched, when no display holds it.
    virtual NResult convertPointToDisplay(NIntPoint* point, NIntPoint* out);
    // `physicalToLogicalPoint` of the display; NResultFail when there is no such display.
    virtual NResult scalePointForDisplay(NPoint in, NPoint* out, uint32_t displayId);
    // A point of the display's logical space to the global logical space; NResultFail when there is
    // no such display.
    virtual NResult convertPointFromDisplay(NPoint in, NPoint* out, uint32_t displayId);

    // The same displays (element-wise), frames and main display.
    bool isEqual(MObject* other) override;
    NRef<NString> description() override;

protected:
    ~QDDisplayConfig() override = default;

private:
    NRef<NMutableArray> displays_;  // of QDDisplayInfo
    NIntRect physicalFrame_{};
    NIntRect logicalFrame_{};
    uint32_t mainDisplayId_ = 0;
};
