// The typed-character road of a viewer window: an event filter on whatever holds the keyboard focus
// inside the window (the window itself, the surface the remote picture is presented in). Every
// character a key press types (QKeyEvent::text) and every input-method commit (a composed "ê" after a
// dead key, the text an input method commits) is handed to the keyboard manager one UTF-16 unit at a
// time, as the typed-character messages the manager expects; control characters (Return, Tab, Escape,
// Backspace) are keys, not text, and are left to the keyboard hook. The event is consumed when the
// manager took it (the lock is on and the mode is not raw), so nothing types it locally.
//
// `watch` makes an object an input-method client: a widget gets Qt::WA_InputMethodEnabled, and the
// filter answers the input method's "enabled" question for any watched object (a QWindow has no such
// attribute), so that Qt's input methods compose for it and send their commits to it.
//
// Lives on the GUI thread, owned by its Qt parent; it may end before what it watches (Qt forgets a
// destroyed event filter).
#pragma once

#include <QObject>

class QDKeyboardCharFilter : public QObject {
    Q_OBJECT
public:
    explicit QDKeyboardCharFilter(QObject* parent = nullptr);

    // Installs the filter on the object and lets input methods talk to it.
    void watch(QObject* target);

    bool eventFilter(QObject* watched, QEvent* event) override;
};
