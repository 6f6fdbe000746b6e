// The quick-connect history: the texts typed into quick connect, newest first, kept in the application
// setting "qcHistory" (it survives account changes, unlike the connection history of the storage).
// The server list keeps one and announces its changes; this object only reads and writes the setting.
//
// Threads: GUI thread only. Lifetime: a member of the server list.
#pragma once

#include <cstdint>

#include "foundation/containers/NArray.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/text/NString.h"

// The application setting of the quick-connect history and how many entries it keeps.
#define kQDServerListQuickConnectHistoryKey NSTR("qcHistory")
constexpr uint64_t kQDServerListQuickConnectHistoryLimit = 10;

class QDQuickConnectHistory {
public:
    // `logObject`: the object the log lines name (the server list).
    explicit QDQuickConnectHistory(const void* logObject) : logObject_(logObject) {}

    // The settings the history is kept in; null: the shared application settings.
    void setAppSettings(NAppSettings* settings) { appSettings_ = NRef<NAppSettings>(settings); }
    NRef<NAppSettings> appSettings() const;

    // The texts of "qcHistory", newest first (an empty array when the setting is missing or no array;
    // entries that are no text are left out).
    NRef<NMutableArray> entries() const;
    // The entry goes to the front, repeats and entries that are no text leave, at most
    // kQDServerListQuickConnectHistoryLimit stay; the settings are written at once. False, with
    // nothing changed, for a null or empty entry or without settings.
    bool add(NString* entry);

private:
    const void* logObject_;
    NRef<NAppSettings> appSettings_;
};
