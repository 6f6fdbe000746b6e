// The program's server list (servers/QDServerList.h) as the Dispatcher's connect, import and
// history-menu code reads it: no copy of its own, every look-up, save and history operation goes to
// the list, so stored computers, cloud computers and their connections, thumbnails and the connection
// history are the ones the rest of the program sees.
//
// The look-ups answer connection settings (`RFBServerSettings`) only: a cloud computer itself is
// reached through `cloudSettingsForServer` / `cloudServerWithUid`.
//
// GUI thread only. Log tag "DispatcherServerList".
#pragma once

#include <cstdint>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "servers/QDCloudSettings.h"
#include "servers/QDServerList.h"
#include "servers/QDServerStorage.h"
#include "settings/RFBServerSettings.h"

class QDDispatcherServerList : public NObject {
    N_OBJECT(QDDispatcherServerList)
public:
    explicit QDDispatcherServerList(QDServerList* list);
    void* cast(const char* token) override;

    NRef<QDServerList> list() const { return list_; }
    NRef<QDServerStorage> storage() const;
    NRef<NKeychain> keychain() const;
    // The list's computers (stored and cloud), in its order.
    NRef<NArray> servers() const;

    // The index of the list's computer with the uid, or -1.
    int64_t indexOfServerWithUid(NString* uid);
    // The list's computer with the uid when it is connection settings (a cloud computer is not).
    NRef<RFBServerSettings> serverWithUid(NString* uid);
    // The same, also among the computers the scanners found.
    NRef<RFBServerSettings> findServerWithUid(NString* uid);
    // The stored computer of a known connection type whose name equals the given one ignoring case.
    NRef<RFBServerSettings> serverWithSameName(NString* name);
    // The cloud computer with the machine uid.
    NRef<QDCloudSettings> serverWithMachineUID(NString* machineUID);
    // The name itself when no other stored computer has it (ignoring case), else the first free of
    // "name 1", "name 2", ...
    NRef<NString> uniqueNameForServer(NString* name, NString* uid);

    // The cloud connection a cloud computer's uid or a quick-connect text names (the cloud computer
    // to `cloud` when asked for), or null.
    NRef<RFBServerSettings> cloudSettingsForServer(NString* text, NRef<QDCloudSettings>* cloud = nullptr);
    NRef<QDCloudSettings> cloudServerWithUid(NString* text);

    // Writes the computer (unless it is marked not to be saved) and refreshes the groups the save
    // changed; the write's status.
    NResult saveServer(RFBServerSettings* settings);
    // Keeps the session's thumbnail (PNG data) for its computer, a cloud connection's for its cloud
    // computer, unless that computer keeps no pictures.
    void saveThumbnail(NData* thumbnail, RFBServerSettings* settings);
    NRef<NData> thumbnailForUid(NString* uid);

    // The connection history's entries that still name something, newest first.
    NRef<NArray> history() const;
    // Keeps what the list keeps (a stored computer, a cloud connection, an own-protocol quick-connect
    // text); it moves to the front.
    void addToHistory(NString* uid);
    void clearHistory();
    void addQuickConnectHistory(NString* text);

private:
    ~QDDispatcherServerList() override = default;

    NRef<QDServerList> list_;
};
