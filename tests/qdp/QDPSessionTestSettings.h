// The computer settings the session tests connect with, kept apart from the handshake's headers
// (the settings name the authentication types as well).
#pragma once

#include <cstdint>

#include "settings/RFBServerSettings.h"

// A QDP computer at 127.0.0.1:port, over TCP or reliable UDP, without an agent; with a stored
// system login ("alice" and the password) when asked.
NRef<RFBServerSettings> sessionTestComputer(int64_t port, bool tcp, bool storedLogin, const char* password);
// Whether the settings say to store the credentials, and whether their keychain item would get the
// password.
bool sessionTestNeedsStoreAuth(RFBServerSettings* settings);
bool sessionTestKeychainGetsPassword(RFBServerSettings* settings);
