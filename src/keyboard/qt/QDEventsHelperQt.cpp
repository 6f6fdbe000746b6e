#include "keyboard/qt/QDEventsHelperQt.h"

#include <QGuiApplication>

void* QDEventsHelperQt::cast(const char* token) {
    N_CAST_AS(QDEventsHelperQt)
    return QDEventsHelper::cast(token);
}

bool QDEventsHelperQt::isAltKeyPressed() {
    return QGuiApplication::keyboardModifiers().testFlag(Qt::AltModifier);
}

bool QDEventsHelperQt::isControlKeyPressed() {
    return QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier);
}
