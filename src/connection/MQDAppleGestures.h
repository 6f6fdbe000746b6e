// The trackpad gestures a session may pass on to an Apple-protocol server: whether the server takes
// them, and one sender per gesture message, each answering a status (-1 when the server does not
// take gestures). Coordinates are remote pixels.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class MQDAppleGestures : public virtual MObject {
    N_INTERFACE(MQDAppleGestures)
public:
    virtual bool gesturesSupported() = 0;
    virtual NResult sendGestureStart(uint32_t subtype, uint16_t x, uint16_t y) = 0;
    virtual NResult sendGestureLookup(uint16_t x, uint16_t y) = 0;
    virtual NResult sendGestureMagnify(double zoom, uint16_t x, uint16_t y) = 0;
    virtual NResult sendGesturePageSwipe(uint32_t a, uint32_t b, const std::array<float, 6>& values,
                                         uint32_t c, uint32_t d, uint16_t x, uint16_t y) = 0;
    virtual NResult sendGestureRotation(double rotation, uint16_t x, uint16_t y) = 0;
    virtual NResult sendGestureScroll(float a, float b, const std::array<uint32_t, 4>& values, uint16_t c,
                                      uint16_t d) = 0;
    virtual NResult sendGestureEvent(uint16_t a, uint16_t b, uint16_t c,
                                     const std::array<uint32_t, 10>& values, uint16_t d, uint16_t e) = 0;
    virtual NResult sendGestureSmartMagnify(uint16_t x, uint16_t y) = 0;
    virtual NResult sendGestureEnd(uint32_t subtype, uint16_t x, uint16_t y) = 0;
};
