#include "settings/SettingsStartup.h"

#include "foundation/NStartup.h"
#include "security/SecurityStartup.h"
#include "settings/QDGlobalPolicy.h"
#include "settings/QDKeyStrings.h"
#include "settings/QDPSettings.h"
#include "settings/RDPSettings.h"
#include "settings/RFBSettings.h"

void nstartupOfferSettings(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferSecurity);
    // Always offered: a program that links the settings has a policy service, so "no service" is
    // only ever the answer of a program without this library.
    catalog.offer(QDGlobalPolicyImpl::kClass, &QDGlobalPolicyImpl::create, QDGlobalPolicy::kClass);
    // The titles of the settings forms' identifiers, made on the first request.
    catalog.offer(QDKeyStrings::kClass, &QDKeyStrings::create);
    // The protocol classes a computer's connection type chooses from (the start-up table orders them).
    catalog.offer(RDPSettings::kClass, &RDPSettings::create, RFBServerSettings::kClass);
    catalog.offer(RFBSettings::kClass, &RFBSettings::create, RFBServerSettings::kClass);
    catalog.offer(QDPSettings::kClass, &QDPSettings::create, RFBServerSettings::kClass);
}
