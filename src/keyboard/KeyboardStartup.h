// The start-up offer of the keyboard library (with the libraries it builds on): the keymap, the key
// names, the key mapper and the keyboard manager (under "QDKeyboardManager"), each registered by name.
#pragma once

class NStartupCatalog;

void nstartupOfferKeyboard(NStartupCatalog& catalog);
