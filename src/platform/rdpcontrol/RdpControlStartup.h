// What the RDP control offers to the start-up registrations (foundation/NStartup.h): the step
// "NRdpControlClasses", which registers the control's class id with the COM-style class registry.
#pragma once

class NStartupCatalog;

void nstartupOfferRdpControl(NStartupCatalog& catalog);
