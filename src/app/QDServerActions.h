// The verbs the user can apply to the computers selected in the server list: control, curtain or
// observe a computer, a file-transfer session, the multi-viewer, chat and the cloud hub pages of a
// cloud computer, editing, duplicating and removing entries, and a new connection made from a
// discovered computer.
//
// - `QDServerAction` is one entry: an identifier ("control", "edit", ... or the layout marks "_flex"
//   and "_separator") with an info dictionary of parameters ("serverUID", "serverUIDs",
//   "machineUID", "protocolName", "isMenuOnly").
// - `QDServerActions::actionsForServers` builds the ordered entries that apply to a selection, from
//   the shared server list, the Dispatcher's connections, the cloud account's permissions and the
//   policy at the time of the call. `performAction` resolves an entry's computer and hands the work to
//   the Dispatcher or the main window's controller (through `QDServerActionTarget`, which tests
//   replace). `actionTitle` gives the translated title. `canObserve` tells the Dispatcher whether a
//   computer can be observed without being controlled (VNC and own-protocol computers can).
//
// Consumers read the marks so: the action pane shows the entries without "isMenuOnly" and skips
// "_flex"; the list's context menu shows only the "isMenuOnly" entries ("_separator" draws a line);
// the Actions menu shows everything but "_flex" and the menu-only copy of "edit".
//
// Stateless; GUI thread only. Log tag "ServerActions".
#pragma once

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"
#include "settings/QDCommonSettings.h"

class QDCloudSettings;
class RFBServerSettings;

// Identifiers of the actions.
#define kQDServerActionControl NSTR("control")
#define kQDServerActionCurtain NSTR("curtain")
#define kQDServerActionObserve NSTR("observe")
#define kQDServerActionFileTransfer NSTR("fileTransfer")
#define kQDServerActionMultiView NSTR("multiView")
#define kQDServerActionChat NSTR("chat")
#define kQDServerActionHubReports NSTR("hubReports")
#define kQDServerActionHubActions NSTR("hubActions")
#define kQDServerActionHubLaunchApps NSTR("hubLaunchApps")
#define kQDServerActionDuplicate NSTR("duplicate")
#define kQDServerActionEdit NSTR("edit")
#define kQDServerActionRemove NSTR("remove")
#define kQDServerActionRemoveFromGroup NSTR("removeFromGroup")
#define kQDServerActionRemoveFromCloud NSTR("removeFromCloud")
#define kQDServerActionMakeNewConnection NSTR("makeNewConnection")
#define kQDServerActionFlex NSTR("_flex")
#define kQDServerActionSeparator NSTR("_separator")

// Keys of an action's info dictionary.
#define kQDServerActionInfoServerUID NSTR("serverUID")
#define kQDServerActionInfoServerUIDs NSTR("serverUIDs")
#define kQDServerActionInfoMachineUID NSTR("machineUID")
#define kQDServerActionInfoProtocolName NSTR("protocolName")
#define kQDServerActionInfoIsMenuOnly NSTR("isMenuOnly")

// The cloud hub pages the hub actions open.
#define kQDServerActionHubPathReports NSTR("reports/overview")
#define kQDServerActionHubPathActions NSTR("manage/actions")
#define kQDServerActionHubPathLaunchApps NSTR("manage/launcher")

class QDServerAction : public NObject {
    N_OBJECT(QDServerAction)
public:
    // Both retained; the info may be null.
    QDServerAction(NString* identifier, NDictionary* info);
    void* cast(const char* token) override;
    // "\n<QDServerAction: %N; %N>" with the identifier and the info's keys, or "\n<QDServerAction: %N>"
    // without info.
    NRef<NString> description() override;

    NRef<NString> identifier() const { return identifier_; }
    NRef<NDictionary> info() const { return info_; }
    // The info's "isMenuOnly" as a bool (false without it).
    bool isMenuOnly();

protected:
    ~QDServerAction() override = default;

private:
    NRef<NString> identifier_;
    NRef<NDictionary> info_;
};

// Where performed actions go: the Dispatcher's and the main window controller's operations.
class QDServerActionTarget {
public:
    virtual ~QDServerActionTarget() = default;
    // The Dispatcher.
    virtual void connect(RFBServerSettings* settings, bool observe, bool curtain) = 0;
    virtual void quickConnect(NString* machineUID, bool fileTransfer) = 0;
    virtual void connectFileTransfer(RFBServerSettings* settings) = 0;
    virtual void openMultiViewer(NArray* settings) = 0;
    // The main window's controller.
    virtual void startChatWithServer(NString* machineUID) = 0;
    virtual void startHubAction(NString* machineUID, NString* hubPath) = 0;
    virtual void duplicateServer(RFBServerSettings* settings) = 0;
    virtual void editServer(QDCommonSettings* settings) = 0;
    virtual void removeServers(NArray* uids) = 0;
    virtual void removeServersFromGroup(NArray* uids) = 0;
    virtual void makeNewConnection(RFBServerSettings* settings) = 0;
};

class QDServerActions {
public:
    // The ordered actions for the selected computers (never null; empty for no uids or a single uid
    // that names no computer). inAllComputers turns the removal entry into "remove" (or
    // "removeFromCloud") instead of "removeFromGroup".
    static NRef<NArray> actionsForServers(NArray* serverUIDs, bool inAllComputers);
    // Performs the action; a missing parameter logs a warning and does nothing. Null does nothing.
    static void performAction(QDServerAction* action);
    // The translated title; the protocol name in brackets after "Control", "Curtain" and "Observe".
    static NRef<NString> actionTitle(QDServerAction* action);
    // Whether the computer can be observed without control.
    static bool canObserve(QDCommonSettings* settings);

    // Where `performAction` sends the work; null restores the program's (the shared Dispatcher and
    // the shared main window controller). Not owned.
    static void setTarget(QDServerActionTarget* target);
};
