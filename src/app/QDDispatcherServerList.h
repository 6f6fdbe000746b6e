// The stored computers and the connection history as the Dispatcher sees them: a list of computers
// loaded from the server storage (servers/QDServerStorage.h), with the look-ups, saves and history
// operations the Dispatcher's connect, import and history-menu code uses. The storage does the file
// work (atomic writes, secrets only in the keychain).
//
// Computers only a network scanner knows and cloud computers are not in this list; the look-ups answer
// null for them.
//
// GUI thread only. Log tag "DispatcherServerList".
#pragma once

#include <cstdint>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "servers/QDServerStorage.h"
#include "settings/RFBServerSettings.h"

// The prefix and extension of a computer's thumbnail in the storage's screenshot folder.
#define kQDDispatcherServerListThumbnailPrefix NSTR("thumb_")
#define kQDDispatcherServerListThumbnailExtension NSTR(".png")

class QDDispatcherServerList : public NObject {
    N_OBJECT(QDDispatcherServerList)
public:
    // Loads the storage's computers; the load's status goes to `status` when it is not null.
    explicit QDDispatcherServerList(QDServerStorage* storage, NResult* status = nullptr);
    void* cast(const char* token) override;

    NRef<QDServerStorage> storage() const { return storage_; }
    NRef<NKeychain> keychain() const;
    // The stored computers, in storage order.
    NRef<NArray> servers() const { return NRef<NArray>(servers_.get()); }

    // The index of the stored computer with the uid, or -1.
    int64_t indexOfServerWithUid(NString* uid);
    NRef<RFBServerSettings> serverWithUid(NString* uid);
    // The stored computer of a known connection type whose name equals the given one ignoring case.
    NRef<RFBServerSettings> serverWithSameName(NString* name);
    // The stored computer whose machine uid equals the given one.
    NRef<RFBServerSettings> serverWithMachineUID(NString* machineUID);
    // The name itself when no stored computer other than the one with the uid has it (ignoring case),
    // else the name followed by " 2", " 3", ... (the first that is free).
    NRef<NString> uniqueNameForServer(NString* name, NString* uid);

    // Writes the computer (unless it is marked not to be saved); the write's status.
    NResult saveServer(RFBServerSettings* settings);
    // Writes the computer's thumbnail (PNG data) into the screenshot folder.
    NResult saveThumbnail(NData* thumbnail, RFBServerSettings* settings);
    NRef<NData> thumbnailForUid(NString* uid);

    // The connection history, newest first.
    NRef<NArray> history() const;
    // Keeps the uid only when it names a stored computer or is an own-protocol quick-connect text;
    // then it moves to the front.
    void addToHistory(NString* uid);
    void clearHistory();

private:
    ~QDDispatcherServerList() override = default;

    NRef<QDServerStorage> storage_;
    NRef<NMutableArray> servers_;
};
