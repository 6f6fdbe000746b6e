// The static file router behind a real HTTP server on loopback: files below its folder with their
// MIME types, requests outside its prefix left to the next handler, and nothing outside the folder,
// also through links planted inside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/thread/NRunLoop.h"
#include "foundation/thread/NThread.h"
#include "http/NHTTPRequest.h"
#include "http/NHTTPResponse.h"
#include "support/TestFiles.h"
#include "webapi/NHTTPStaticRouter.h"
#include "webapi/WebAPITestSupport.h"

namespace webapitest {
namespace {

class RouterOwner final : public NObject {
public:
    NRef<NHTTPStaticRouter> router;
    NRef<NRunLoop> loop;
    void onRequest(NRef<NHTTPAsyncServer> server, NRef<NHTTPAsyncServerConnection> connection,
                   NRef<NHTTPRequest> request) {
        if (router->route(server.get(), connection.get(), request.get())) return;
        server->writeResponse(connection.get(),
                              NHTTPResponse::responseWithBodyAndStatus(NSTR("elsewhere"), 418).get(), false);
    }
    static void serve(RouterOwner* self) { (void)self->loop->run(); }
};

TEST(WebAPIStaticRouter, ServesFilesBelowItsFolderOnly) {
    TempFolder outside("webapi-router");
    ASSERT_FALSE(outside.path().empty());
    const std::string root = outside.file("site");
    std::filesystem::create_directories(root + "/js");
    ASSERT_TRUE(writeFile(root + "/index.html", "<p>hi</p>"));
    ASSERT_TRUE(writeFile(root + "/js/app.js", "let a = 1;"));
    ASSERT_TRUE(writeFile(root + "/data.json", "{\"a\":1}"));
    ASSERT_TRUE(writeFile(root + "/blob.bin", "\x01\x02"));
    ASSERT_TRUE(writeFile(outside.file("secret.txt"), "secret"));
    // Links planted in the folder: to a file outside, to a folder outside, through a sub-folder that
    // is a link; and a link that stays inside, which serves.
    std::filesystem::create_directories(outside.file("private"));
    ASSERT_TRUE(writeFile(outside.file("private/key.txt"), "key"));
    std::filesystem::create_symlink(outside.file("secret.txt"), root + "/leak.txt");
    std::filesystem::create_directory_symlink(outside.file("private"), root + "/private");
    std::filesystem::create_directories(root + "/sub");
    std::filesystem::create_directory_symlink("../../private", root + "/sub/up");
    std::filesystem::create_symlink("index.html", root + "/home.html");

    NRef<NSocket> listener = NSocket::tcpSocketBoundToEndpoint(
        NSocketEndpoint::endpointWithHostString(NSTR("127.0.0.1"), 0).get());
    ASSERT_TRUE(listener);
    ASSERT_FALSE(listener->listen(16).failed());
    NRef<NSocketEndpoint> where = listener->localEndpoint();
    NRef<RouterOwner> owner = nnew<RouterOwner>();
    owner->router =
        nnew<NHTTPStaticRouter>(NSTR("/static"), NString::stringWithUTF8String(root.c_str()).get());
    owner->loop = NRunLoop::newRunLoop();
    NRef<NHTTPAsyncServer> server = nnew<NHTTPAsyncServer>(NArray::arrayWithObjects(listener.get()).get());
    server->requestHandlers().addMethod(owner.get(), &RouterOwner::onRequest);
    server->startWithSockets(owner->loop.get());
    NRef<NThread> thread = NThread::threadWithSelector(
        NSelectorBase::selectorWithFunction(owner.get(), &RouterOwner::serve).get(), "router", false);
    thread->start();

    struct Case {
        const char* target;
        int status;
        const char* type;  // null: none
        const char* body;
    };
    const Case cases[] = {
        {"/static/index.html", 200, "text/html", "<p>hi</p>"},
        {"/static/js/app.js", 200, "application/javascript", "let a = 1;"},
        {"/static/data.json", 200, "application/json", "{\"a\":1}"},
        {"/static/blob.bin", 200, "application/octet-stream", "\x01\x02"},
        {"/static/missing.html", 404, nullptr, "not found"},
        {"/static/../secret.txt", 404, nullptr, "not found"},
        {"/static/js/../../secret.txt", 404, nullptr, "not found"},
        {"/static/%2e%2e/secret.txt", 404, nullptr, "not found"},
        {"/static/js%5Capp.js", 404, nullptr, "not found"},
        {"/static/..%5Csecret.txt", 404, nullptr, "not found"},
        {"/static//index.html", 404, nullptr, "not found"},
        {"/static/leak.txt", 404, nullptr, "not found"},
        {"/static/private/key.txt", 404, nullptr, "not found"},
        {"/static/sub/up/key.txt", 404, nullptr, "not found"},
        {"/static/home.html", 200, "text/html", "<p>hi</p>"},
        {"/static/", 404, nullptr, "not found"},
        {"/other/index.html", 418, nullptr, "elsewhere"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        Answer answer = parseAnswer(exchangeBlocking(where.get(), requestText("GET", c.target, where.get())));
        EXPECT_EQ(answer.status, c.status) << answer.raw;
        EXPECT_EQ(answer.body, c.body);
        if (c.type)
            EXPECT_EQ(answer.fields["content-type"], c.type);
        else
            EXPECT_EQ(answer.fields.count("content-type"), 0u);
    }
    owner->loop->stop();
    thread->join();
    server->stop();
}

}  // namespace
}  // namespace webapitest
