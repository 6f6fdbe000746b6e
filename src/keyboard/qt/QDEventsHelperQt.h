// The events helper over Qt (QDEventsHelper.h): the modifier questions read
// QGuiApplication::keyboardModifiers at the moment of the call; the lock and Caps Lock go to the
// keyboard manager. Registered as "QDEventsHelper". GUI thread only.
#pragma once

#include "keyboard/QDEventsHelper.h"

class QDEventsHelperQt : public QDEventsHelper {
    N_OBJECT(QDEventsHelperQt)
public:
    void* cast(const char* token) override;

    bool isAltKeyPressed() override;
    bool isControlKeyPressed() override;

protected:
    ~QDEventsHelperQt() override = default;
};
