// A second process for the cloud tests: it synchronises a folder with the fake cloud storage (own cloud,
// type 3, through a gateway session of its own) and works through the steps it is given, printing a
// line after each, so a test can kill it at a chosen point and start it again.
//
//   cloud_sync_tool FOLDER GATEWAY-URL CA-FILE STEP...
//   steps: idle (run until up to date; prints "idle"), store:NAME=TEXT, remove:NAME, forever
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "cloud/CloudStartup.h"
#include "cloud/NCloudFileStorageDropbox.h"
#include "cloud/NDropboxLocalState.h"
#include "foundation/NStartup.h"
#include "foundation/containers/NURL.h"
#include "foundation/thread/NRunLoop.h"
#include "gateway/QDGSConnection.h"
#include "http/NHTTPCookie.h"

namespace {

NRef<NString> text(const std::string& value) {
    return NString::stringWithStdString(value, NStringEncodingUTF8);
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

int run(int argc, char** argv) {
    if (argc < 4) return 2;
    NRef<NRunLoop> loop = NRunLoop::newRunLoop();
    NRef<QDGSConnection> session = QDGSConnection::newConnection();
    session->setRunLoop(loop.get());
    session->setTimeScale(0.001);
    session->setCookieManager(nnew<NHTTPCookieManager>().get());
    session->setTrustedCertificatesFile(text(argv[3]).get());
    NRef<NURL> url = NURL::URLWithString(text(argv[2]).get());
    if (session->setServerURL(url.get(), NSTR("com.quendal.client"), NSTR("QD"), NSTR("1.0"), 0, nullptr,
                              NSTR("tool-device"), NSTR("tool-device")) != NResultOK)
        return 3;
    session->setLoginWithPassword(NSTR("user@example.com"), NSTR("secret"));

    NRef<NCloudFileStorageDropbox> storage =
        ncast<NCloudFileStorageDropbox>(NCloudFileStorage::storageWithType(kNCloudFileStorageTypeOwnCloud));
    if (!storage) return 4;
    storage->setRunLoop(loop.get());
    storage->setGatewaySession(session.get());
    storage->setTimeScale(0.001);
    if (storage->createLocalStorage(text(argv[1]).get()).failed()) return 5;
    storage->setIgnoredNames(NArray::arrayWithObject(kNDropboxLocalStateFileName).get());
    if (storage->setSyncEnabled(true, nullptr).failed()) return 6;
    session->start();
    say("started");

    int status = 0;
    for (int i = 4; i < argc && status == 0; ++i) {
        const std::string step = argv[i];
        if (step == "idle") {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (!storage->isIdle() && std::chrono::steady_clock::now() < deadline)
                (void)loop->runForTimeInterval(0.01);
            if (!storage->isIdle()) status = 7;
            say(status == 0 ? "idle" : "not idle");
        } else if (step.rfind("store:", 0) == 0) {
            const size_t equals = step.find('=');
            const std::string content = step.substr(equals + 1);
            NRef<NData> data = NData::dataWithBytes(content.data(), content.size());
            if (storage->storeData(data.get(), text(step.substr(6, equals - 6)).get()).failed()) status = 8;
            say("stored " + step.substr(6, equals - 6));
        } else if (step.rfind("remove:", 0) == 0) {
            if (storage->removeItem(text(step.substr(7)).get()).failed()) status = 9;
            say("removed " + step.substr(7));
        } else if (step == "forever") {
            for (;;) (void)loop->runForTimeInterval(1.0);
        } else {
            status = 10;
        }
    }
    (void)storage->setSyncEnabled(false, nullptr);
    session->reset();
    loop->cancelPerformSelectorsWithTarget(session.get());
    loop->stop();
    return status;
}

void offer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferCloud);
}

}  // namespace

int main(int argc, char** argv) {
    nstartup(&offer);
    int status = run(argc, argv);
    nshutdown();
    return status;
}
