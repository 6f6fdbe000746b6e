// The typed-character road of a viewer window: an event filter the viewer installs on its widget (or
// window). Every character a key press types (QKeyEvent::text) and every input-method commit (a
// composed "ê" after a dead key) is handed to the keyboard manager one UTF-16 unit at a time, as the
// typed-character messages the manager expects; the event is consumed when the manager took it (the
// lock is on and the mode is not raw), so the widget never types it locally.
//
// Lives on the GUI thread, owned by its Qt parent.
#pragma once

#include <QObject>

class QDKeyboardCharFilter : public QObject {
    Q_OBJECT
public:
    explicit QDKeyboardCharFilter(QObject* parent = nullptr);

    bool eventFilter(QObject* watched, QEvent* event) override;
};
