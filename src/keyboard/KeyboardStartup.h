// The start-up offer of the keyboard library (with the libraries it builds on): the keymap, the key
// names and the key mapper, each registered by name.
#pragma once

class NStartupCatalog;

void nstartupOfferKeyboard(NStartupCatalog& catalog);
