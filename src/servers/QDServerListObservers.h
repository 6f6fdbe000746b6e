// The observer lists through which the server list (QDServerList.h) tells the program what changed:
// the group scanners reloaded, a scanner's items, reset or change, the host addresses, the connection
// history and the quick-connect history, the SSH servers, RD gateways and shared credentials, storage
// errors and the cloud computers. Each list is called in registration order with the server list
// first. The server list keeps them together here and raises them; its `...Observers()` accessors
// hand them out for registration.
//
// GUI thread only: the lists take no lock (foundation/thread/NSelectorList.h), and the server list
// changes and calls them on the GUI thread. Owned by the server list and lives as long as it; `removeAll`
// lets every record go.
#pragma once

#include <cstdint>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NError.h"
#include "foundation/thread/NSelectorList.h"

class QDNetScanner;
class QDServerList;

struct QDServerListObservers {
    using ListObservers = NSelectorList<NRef<QDServerList>>;
    using ScannerObservers = NSelectorList<NRef<QDServerList>, NRef<QDNetScanner>>;
    using HostAddressesObservers = NSelectorList<NRef<QDServerList>, NRef<NDictionary>>;
    using HistoryObservers = NSelectorList<NRef<QDServerList>, NRef<NArray>>;
    using StorageErrorObservers = NSelectorList<NRef<QDServerList>, int32_t, NRef<NError>>;
    using CloudServersObservers = NSelectorList<NRef<QDServerList>, bool>;

    void removeAll() {
        scannersReloaded.removeAll();
        scannerUpdated.removeAll();
        scannerReset.removeAll();
        scannerChanged.removeAll();
        hostAddresses.removeAll();
        history.removeAll();
        quickConnectHistory.removeAll();
        sshServers.removeAll();
        rdGateways.removeAll();
        commonCredentials.removeAll();
        storageError.removeAll();
        cloudServers.removeAll();
    }

    ListObservers scannersReloaded;
    ScannerObservers scannerUpdated;
    ScannerObservers scannerReset;
    ScannerObservers scannerChanged;
    HostAddressesObservers hostAddresses;
    HistoryObservers history;
    ListObservers quickConnectHistory;
    ListObservers sshServers;
    ListObservers rdGateways;
    ListObservers commonCredentials;
    StorageErrorObservers storageError;
    CloudServersObservers cloudServers;
};
