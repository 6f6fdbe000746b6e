#include "app/QDPointerRelay.h"

#include "connection/QDRemoteConnection.h"
#include "foundation/text/NString.h"

void QDPointerRelay::sendPointer(QDRemoteConnection* session, uint8_t buttons, int64_t x, int64_t y,
                                 bool force) {
    if (!force && buttons == buttons_ && x == x_ && y == y_) return;
    buttons_ = buttons;
    if (session) (void)session->sendPointerEvent(buttons, int32_t(x), int32_t(y), false);
    x_ = x;
    y_ = y;
}

void QDPointerRelay::sendScroll(QDRemoteConnection* session, int64_t x, int64_t y, float dx, float dy,
                                bool flag) {
    if (session) (void)session->sendScrollEvent(int32_t(x), int32_t(y), dx, dy, flag);
    x_ = x;
    y_ = y;
}

void QDPointerRelay::focusLost(QDRemoteConnection* session) {
    if (session && !dragging_) {
        (void)session->sendPointerEvent(0, int32_t(x_), int32_t(y_), false);
        buttons_ = 0;
    }
    dragging_ = false;
}
