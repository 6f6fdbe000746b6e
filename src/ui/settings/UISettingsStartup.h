// The start-up offer of the settings-editor library (with the libraries it builds on): the four
// settings models, each an implementation of "QDCommonModel".
#pragma once

class NStartupCatalog;

void nstartupOfferUISettings(NStartupCatalog& catalog);
