// What the HTTP library offers to the start-up registrations.
#include "http/HTTPStartup.h"

#include "foundation/NStartup.h"
#include "http/NHTTPConnection.h"
#include "http/NHTTPConnectionManager.h"
#include "http/NHTTPCookie.h"
#include "http/NHTTPProxyClient.h"
#include "http/NWebSocketClient.h"
#include "net/NetStartup.h"

void nstartupOfferHTTP(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferNet);
    // The process-wide cookie jar, a singleton registered by name only.
    // Tunnels through HTTP proxies for the socket connector (the SOCKS client is the net library's).
    catalog.offer(NHTTPProxyClient::kClass, &nclassFactoryCreate<NHTTPProxyClient>, NProxyClient::kClass);
    catalog.offer(NHTTPCookieManager::kClass, &nclassFactoryCreate<NHTTPCookieManager>);
    // The asynchronous client connection.
    catalog.offer(NHTTPConnectionGeneric::kClass, &nclassFactoryCreate<NHTTPConnectionGeneric>,
                  NHTTPConnection::kClass);
    // The pool of idle kept-alive connections, a singleton registered by name only.
    catalog.offer(NHTTPConnectionManager::kClass, &nclassFactoryCreate<NHTTPConnectionManager>);
    // The WebSocket client, created by its interface's name.
    catalog.offer(NWebSocketClientGeneric::kClass, &nclassFactoryCreate<NWebSocketClientGeneric>,
                  NWebSocketClient::kClass);
}
