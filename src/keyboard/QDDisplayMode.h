// One display mode of a remote display: its id, its sizes in pixels and in logical units, refresh
// rate, colour depth, scale and whether it is interlaced. An immutable value, shared between threads
// by reference counting. A scale of exactly 2.0 marks a high-density mode (two pixels per logical
// unit on each axis). The QDP session builds modes from its display-information message.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"

class QDDisplayMode : public NObject {
    N_OBJECT(QDDisplayMode)
public:
    struct Values {
        uint32_t modeId = 0;
        int64_t physicalWidth = 0;
        int64_t physicalHeight = 0;
        int64_t logicalWidth = 0;
        int64_t logicalHeight = 0;
        double refreshRate = 0.0;   // Hz; 0 when not known
        uint32_t bitsPerPixel = 0;  // 0 when not known
        double scale = 0.0;
        bool interlaced = false;
    };

    explicit QDDisplayMode(const Values& values) : values_(values) {}
    void* cast(const char* token) override;

    uint32_t modeId() const { return values_.modeId; }
    double scale() const { return values_.scale; }
    const Values& values() const { return values_; }

    // Same id, sizes, depth and interlacing, refresh rates that compare equal (never with a NaN) and
    // scales less than 1e-7 apart.
    bool isEqual(MObject* other) override;
    // "{1f: logical 1920x1080, physical 3840x2160, 60.00 Hz, 32 bpp, scale 2.0000 i 0}\n".
    NRef<NString> description() override;

protected:
    ~QDDisplayMode() override = default;

private:
    Values values_;
};
