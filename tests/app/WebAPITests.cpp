// The local HTTP API stand-in stopped from its own serving thread (what a request handler that turns
// the API off does): the stop must not wait for the thread it runs on, the API can be started again,
// and the last reference may go on that thread.
#include <gtest/gtest.h>

#include <atomic>

#include "app/QDWebAPI.h"
#include "foundation/thread/NRunLoop.h"
#include "foundation/thread/NThread.h"
#include "net/NSocketEndpoint.h"
#include "support/Waiting.h"

namespace {

// Runs on the serving thread: stops the API there, and optionally lets go of it there.
class StopProbe final : public NObject {
    N_OBJECT(StopProbe)
public:
    void* cast(const char* token) override {
        N_CAST_AS(StopProbe)
        return NObject::cast(token);
    }
    void run() {
        thread = NThread::currentThreadNoRetain();
        api->stop();
        stillServing = api->servingLoop() != nullptr;
        if (releaseHere) api = nullptr;
        done = true;
    }
    NRef<WDispatcherStandIn> api;
    bool releaseHere = false;
    NThread* thread = nullptr;
    bool stillServing = true;
    std::atomic<bool> done{false};
};

NRef<WDispatcherStandIn> makeAPI() {
    NRef<WDispatcherStandIn> api =
        NRef<WDispatcherStandIn>::adoptNew(static_cast<WDispatcherStandIn*>(WDispatcherStandIn::create()));
    api->setEndpoint(NSocketEndpoint::endpointWithHostString(NSTR("127.0.0.1"), 0).get());
    return api;
}

TEST(WebAPIStandInTest, StopFromTheServingThreadDoesNotWaitForItself) {
    struct Case {
        const char* name;
        bool releaseOnServingThread;
    };
    const Case cases[] = {{"the GUI thread keeps the API", false}, {"the last reference goes there", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NRef<WDispatcherStandIn> api = makeAPI();
        ASSERT_FALSE(api->start().failed());
        NRef<NRunLoop> loop = api->servingLoop();
        ASSERT_TRUE(loop);
        NRef<StopProbe> probe = nnew<StopProbe>();
        probe->api = api;
        probe->releaseHere = c.releaseOnServingThread;
        if (c.releaseOnServingThread) api = nullptr;
        NRef<NVoidSelector> call = NSelectorBase::selectorWithMethod(probe.get(), &StopProbe::run);
        NRunLoop::performSelector(call.get(), loop.get(), false);
        // A stop that waited for its own thread would never come back.
        ASSERT_TRUE(waitUntil([&] { return probe->done.load(); }));
        EXPECT_NE(probe->thread, NThread::currentThreadNoRetain());
        EXPECT_FALSE(probe->stillServing);
        if (c.releaseOnServingThread) {
            EXPECT_FALSE(probe->api);
            continue;
        }
        // Stopped from inside, the API starts again and stops from the GUI thread as usual.
        EXPECT_FALSE(api->servingLoop());
        ASSERT_FALSE(api->start().failed());
        EXPECT_TRUE(api->servingLoop());
        api->stop();
        EXPECT_FALSE(api->servingLoop());
        api->stop();  // a second stop finds nothing to do
    }
}

}  // namespace
