// Form pieces that several settings-editor models build alike: the notes field, the RDP size and
// performance keys, the QDP login fields, the RDP login keys and the pair of SSH tunnel and RD gateway
// choices of an RDP computer (one excludes the other). Each appends to a form array (see
// settings/QDSettingsModelBuilder.h) for one settings object, reading it through its typed accessors.
//
// Built on the thread that asks for the form (the GUI thread); nothing here locks or keeps state.
#pragma once

#include <initializer_list>

#include "foundation/containers/NArray.h"
#include "foundation/text/NString.h"
#include "settings/QDSettingsModel.h"

namespace qdforms {

// Appends the settings keys, in order, as plain key items.
void addKeys(NMutableArray* form, std::initializer_list<NString*> keys);
// True when "agent.useAgentKind" is "agent.useAgentNone": the computer is reached by its address.
bool usesNoAgent(QDSettingsModel* settings);
// The multiline field "notes", with the title or none; never first responder, enabled.
void addNotesField(NMutableArray* form, NString* title);
// "rdp.desktopSizeProfile", then "rdp.desktopWidth" and "rdp.desktopHeight" for the custom size.
void addDesktopSizeKeys(QDSettingsModel* settings, NMutableArray* form);
// "rdp.performanceProfile", "rdp.compression", "rdp.colorDepth", then the eight effect switches for the
// custom profile.
void addPerformanceProfileKeys(QDSettingsModel* settings, NMutableArray* form);
// "rdp.username", "rdp.password", "rdp.domain" unless a stored shared credential supplies the login.
void addRDPLoginKeys(QDSettingsModel* settings, NMutableArray* form);
// The fields of the QDP login by "qdp.authType": absent or 6 (system login) "qdp.username" and the
// password field; 5 the access-code field (titled as given); other types nothing.
void addQDPLoginFields(QDSettingsModel* settings, NMutableArray* form, NString* accessCodeTitle);
// The shared-credential choice, then unless a stored credential supplies the login "qdp.authType" and
// the login fields.
void addQDPAuthenticationItems(QDSettingsModel* settings, NMutableArray* form, NString* accessCodeTitle);
// The SSH tunnel choice, disabled while an RD gateway is on or chosen, and the RD gateway choice,
// disabled while an SSH tunnel is on or chosen; with or without their headers and hints.
void addTunnelAndGatewayChoices(QDSettingsModel* settings, NMutableArray* form, bool withHeaders,
                                bool withHints);

}  // namespace qdforms
