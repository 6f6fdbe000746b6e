// Shared helpers of the widget kit's tests: the program's QApplication (offscreen platform), mouse
// events with explicit buttons, and the advance of a text in a widget's font.
#pragma once

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QWidget>

// Sends a mouse event of the type to the widget at the position, with the button and the buttons held.
inline void sendMouse(QWidget* widget, QEvent::Type type, QPoint position, Qt::MouseButton button,
                      Qt::MouseButtons buttons) {
    QMouseEvent event(type, position, widget->mapToGlobal(position), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

inline void sendEnter(QWidget* widget) {
    QEvent event(QEvent::Enter);
    QApplication::sendEvent(widget, &event);
}

inline void sendLeave(QWidget* widget) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

inline int advanceOf(const QWidget& widget, const QString& text) {
    return widget.fontMetrics().horizontalAdvance(text);
}
