// The flags that travel with a key from the keyboard manager through the dispatcher and the server
// connection to a session, each named once: a layer passes the record on whole, so no layer can swap
// two flags by their position or read one as another.
//
// Plain values; any thread.
#pragma once

// One X keysym's press or release.
struct QDKeysymAction {
    bool down = false;     // pressed (true) or released
    bool deadKey = false;  // a dead key (an accent that composes with the next key)

    // A key that went down or up as `pressed` says.
    static constexpr QDKeysymAction key(bool pressed) { return QDKeysymAction{pressed, false}; }
    static constexpr QDKeysymAction press() { return key(true); }
    static constexpr QDKeysymAction release() { return key(false); }
    // A dead key that went down or up.
    static constexpr QDKeysymAction dead(bool pressed) { return QDKeysymAction{pressed, true}; }
};

// A change of Caps Lock for a connection.
struct QDCapsLockChange {
    bool down = false;    // the Caps Lock key went down (true) or up
    bool active = false;  // Caps Lock is on after the change
    // The key's own press and release follow one by one (the keyboard hook reports both), so the
    // session sends the key as it goes; otherwise the session presses and releases Caps Lock once
    // when `active` differs from the state it last sent.
    bool willSendUp = false;

    // A press or release of the Caps Lock key as the keyboard hook reports it.
    static constexpr QDCapsLockChange key(bool pressed, bool on) {
        return QDCapsLockChange{pressed, on, true};
    }
    // The local state for a connection to reach (a connection that takes the focus learns it).
    static constexpr QDCapsLockChange state(bool on) { return QDCapsLockChange{false, on, false}; }
};
