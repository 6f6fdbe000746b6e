// Distances from a parent's edges in points, as the overlays keep them: set from an NGLMarginValue
// (their margins key), a null or other value meaning all 0.
#pragma once

#include "foundation/core/NObject.h"
#include "ngl/scene/NGLValues.h"

struct QDGLMargins {
    double left = 0;
    double right = 0;
    double bottom = 0;
    double top = 0;

    static QDGLMargins fromValue(NObject* value) {
        NGLMarginValue* margins = ncast<NGLMarginValue>(value);
        return margins ? QDGLMargins{margins->left(), margins->right(), margins->bottom(), margins->top()}
                       : QDGLMargins{};
    }
};
