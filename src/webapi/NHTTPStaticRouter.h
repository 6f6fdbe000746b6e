// Serves the files below a folder for the request paths that begin with a prefix: "/docs/" with the
// folder /usr/share/quendal/docs answers GET /docs/index.html with that folder's index.html. The MIME
// type comes from the file's extension ("js", "json", "html", "txt"; anything else is
// "application/octet-stream"). A path with a ".." component, an absolute rest ("/docs//etc/x"), a
// backslash, a missing file, one that cannot be read, or one whose real path (every link resolved) is
// not below the folder's real path is answered 404 "not found": nothing outside the folder is ever
// served, also through links planted inside it.
//
// A value object after construction; `route` may be called on any thread the HTTP server's
// handlers run on.
#pragma once

#include "foundation/containers/NDictionary.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"
#include "http/NHTTPAsyncServer.h"

class NHTTPRequest;

class NHTTPStaticRouter : public NObject {
    N_OBJECT(NHTTPStaticRouter)
public:
    NHTTPStaticRouter(NString* prefix, NString* rootPath);
    void* cast(const char* token) override;

    // Answers the request on the connection when its path begins with the prefix: true then, false
    // (nothing written) otherwise.
    bool route(NHTTPAsyncServer* server, NHTTPAsyncServerConnection* connection, NHTTPRequest* request);

protected:
    ~NHTTPStaticRouter() override = default;

private:
    NRef<NString> prefix_;
    NRef<NString> rootPath_;
    NRef<NMutableDictionary> mimeTypes_;
};
