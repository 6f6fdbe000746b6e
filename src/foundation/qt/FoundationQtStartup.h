// What the Qt layer of the foundation offers to the start-up registrations (NStartup.h): the text
// services and the date formatter through Qt. A program that wants the user's collation, Qt's case
// mapping, translations and the locale's date formats includes this offer.
#pragma once

class NStartupCatalog;

void nstartupOfferFoundationQt(NStartupCatalog& catalog);
