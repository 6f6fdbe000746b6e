#include "webapi/NHTTPStaticRouter.h"

#include "foundation/containers/NArray.h"
#include "foundation/containers/NURL.h"
#include "foundation/io/NFileManager.h"
#include "http/NHTTPRequest.h"
#include "http/NHTTPResponse.h"

NHTTPStaticRouter::NHTTPStaticRouter(NString* prefix, NString* rootPath)
    : prefix_(prefix), rootPath_(rootPath), mimeTypes_(NMutableDictionary::dictionary()) {
    mimeTypes_->setObjectForKey(NSTR("application/javascript"), NSTR("js"));
    mimeTypes_->setObjectForKey(NSTR("application/json"), NSTR("json"));
    mimeTypes_->setObjectForKey(NSTR("text/html"), NSTR("html"));
    mimeTypes_->setObjectForKey(NSTR("text/plain"), NSTR("txt"));
}

void* NHTTPStaticRouter::cast(const char* token) {
    N_CAST_AS(NHTTPStaticRouter)
    return NObject::cast(token);
}

bool NHTTPStaticRouter::route(NHTTPAsyncServer* server, NHTTPAsyncServerConnection* connection,
                              NHTTPRequest* request) {
    NRef<NURL> url = request ? request->URL() : nullptr;
    NRef<NString> path = url ? url->path() : nullptr;
    if (!path || !prefix_ || !rootPath_ || !path->hasPrefix(prefix_.get())) return false;
    NRef<NString> rest = path->substringFromIndex(prefix_->length());
    if (rest->hasPrefix(NSTR("/"))) rest = rest->substringFromIndex(1);
    NRef<NData> contents;
    // Only relative paths below the folder: no absolute path, no "..", no backslash (another
    // separator on some systems).
    bool inside =
        rest->length() > 0 && !rest->hasPrefix(NSTR("/")) && rest->rangeOfString(NSTR("\\")).length == 0;
    NRef<NArray> parts = rest->pathComponents();
    NFOREACH(NString, part, parts.get()) {
        if (part && part->isEqual(NSTR(".."))) inside = false;
    }
    NRef<NFileManager> files = NFileManager::defaultManager();
    // The file as it really lies, every link resolved, must lie inside the folder as it really lies:
    // a link planted in the folder (to a file, a folder, or through a sub-folder) serves nothing.
    NRef<NString> root = inside && files ? files->resolvedPathOfItem(rootPath_.get()) : nullptr;
    NRef<NString> file =
        root ? files->resolvedPathOfItem(rootPath_->stringByAppendingPathComponent(rest.get()).get())
             : nullptr;
    NRef<NString> folder = root && !root->hasSuffix(NSTR("/"))
                               ? NRef<NString>(root->stringByAppendingString(NSTR("/")).get())
                               : root;
    if (file && folder && file->hasPrefix(folder.get())) contents = files->contentsAtPath(file.get());
    NRef<NHTTPResponse> response;
    if (contents) {
        NRef<NString> extension = rest->pathExtension();
        auto* type = extension ? ncast<NString>(mimeTypes_->objectForKeyNoRetain(extension.get())) : nullptr;
        response = NHTTPResponse::responseWithBodyTypeAndStatus(
            contents.get(), type ? type : NSTR("application/octet-stream"), 200);
    } else {
        response = NHTTPResponse::responseWithBodyAndStatus(NSTR("not found"), 404);
    }
    server->writeResponse(connection, response.get(), false);
    return true;
}
