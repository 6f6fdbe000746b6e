// What the server connection takes from the Dispatcher that owns it. Kept apart from
// QDServerConnection.cpp: the Dispatcher's header includes the connection's, so the connection's own
// unit must not include the Dispatcher's.
#include "app/QDDispatcher.h"
#include "app/QDDispatcherServerList.h"
#include "app/QDServerConnection.h"

void QDServerConnection::initWithSettings(RFBServerSettings* settings, QDDispatcher* owner) {
    initWithDelegates(ncast<MQDServerConnectionDelegate>(owner),
                      ncast<MQDServerConnectionInitDelegate>(owner), settings);
    if (owner && !environment_.serverStorage) {
        NRef<QDDispatcherServerList> list = owner->serverList();
        if (list) environment_.serverStorage = list->storage();
    }
}

NRef<QDServerStorage> QDServerConnection::programServerStorage() {
    NRef<QDDispatcher> dispatcher = QDDispatcher::shared();
    NRef<QDDispatcherServerList> list = dispatcher ? dispatcher->serverList() : nullptr;
    return list ? list->storage() : nullptr;
}
