#include "qdp/QDPStartup.h"

#include "clipboard/ClipboardStartup.h"
#include "connection/ConnectionStartup.h"
#include "foundation/NStartup.h"
#include "media/types/MediaTypesStartup.h"
#include "net/NetStartup.h"
#include "qdp/QDPClientAsyncImpl.h"
#include "qdp/QDRemoteConnectionQDP.h"
#include "qdp/channels/QDPFileClient.h"
#include "settings/SettingsStartup.h"

void nstartupOfferQDP(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferNet);
    catalog.include(nstartupOfferSettings);
    catalog.include(nstartupOfferMediaTypes);  // the channel messages carry media types
    catalog.include(nstartupOfferClipboard);   // and clipboards
    catalog.include(nstartupOfferConnection);  // the session is a remote connection
    catalog.offer(QDPClientAsyncImpl::kClass, &QDPClientAsyncImpl::create, QDPClientAsync::kClass);
    catalog.offer(QDRemoteConnectionQDP::kClass, &QDRemoteConnectionQDP::create, QDRemoteConnection::kClass);
    catalog.offer(QDPFileClient::kClass, &QDPFileClient::create, MQDPFileClient::kClass);
}
