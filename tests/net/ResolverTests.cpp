#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NIOLoop.h"
#include "foundation/thread/NThread.h"
#include "net/NSocketAddress.h"
#include "net/NSocketAddressResolver.h"
#include "net/NSocketAddressResolverPlatform.h"
#include "net/NetTestSupport.h"
#include "support/Waiting.h"

namespace {

// The texts of an array of addresses; "(null)" for a null array.
std::vector<std::string> texts(NArray* addresses) {
    std::vector<std::string> result;
    if (!addresses) return {"(null)"};
    for (uint64_t i = 0; i < addresses->count(); ++i) {
        NSocketAddress* address = ncast<NSocketAddress>(addresses->objectAtIndexNoRetain(i));
        result.push_back(address ? address->stringValue()->UTF8String() : "(not an address)");
    }
    return result;
}

bool allLoopback(NArray* addresses) {
    if (!addresses || addresses->count() == 0) return false;
    for (uint64_t i = 0; i < addresses->count(); ++i) {
        NSocketAddress* address = ncast<NSocketAddress>(addresses->objectAtIndexNoRetain(i));
        if (!address || !address->isLoopback()) return false;
    }
    return true;
}

class NLookupRecorder : public NObject {
public:
    void forward(NRef<NSocketAddressResolver> lookup, NRef<NString> host, NRef<NArray> addresses) {
        std::lock_guard<std::mutex> guard(mutex);
        calls_.push_back(std::string(host->UTF8String()));
        results_.push_back(addresses);
        lookups_.push_back(lookup.get());
        threads_.push_back(NThread::currentThreadId());
    }
    void reverse(NRef<NSocketHostResolver> lookup, NRef<NSocketAddress> address, NRef<NString> name) {
        std::lock_guard<std::mutex> guard(mutex);
        calls_.push_back(address->stringValue()->UTF8String());
        names_.push_back(name ? name->UTF8String() : "(null)");
    }
    void resolved(int64_t id, NRef<NString> host, NRef<NArray> addresses) {
        std::lock_guard<std::mutex> guard(mutex);
        ids_.push_back(id);
        calls_.push_back(host->UTF8String());
        results_.push_back(addresses);
    }
    size_t count() {
        std::lock_guard<std::mutex> guard(mutex);
        return calls_.size();
    }

    // Copies taken under the lock the calls are recorded under.
    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> guard(mutex);
        return calls_;
    }
    std::vector<NRef<NArray>> results() {
        std::lock_guard<std::mutex> guard(mutex);
        return results_;
    }
    std::vector<void*> lookups() {
        std::lock_guard<std::mutex> guard(mutex);
        return lookups_;
    }
    std::vector<uint32_t> threads() {
        std::lock_guard<std::mutex> guard(mutex);
        return threads_;
    }
    std::vector<std::string> names() {
        std::lock_guard<std::mutex> guard(mutex);
        return names_;
    }
    std::vector<int64_t> ids() {
        std::lock_guard<std::mutex> guard(mutex);
        return ids_;
    }

private:
    std::mutex mutex;
    std::vector<std::string> calls_;
    std::vector<NRef<NArray>> results_;
    std::vector<void*> lookups_;
    std::vector<uint32_t> threads_;
    std::vector<std::string> names_;
    std::vector<int64_t> ids_;
};

// Holds every lookup back until released.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int arrived = 0;
};
Gate* gGate = nullptr;

void waitAtGate(NString*) {
    std::unique_lock<std::mutex> lock(gGate->mutex);
    ++gGate->arrived;
    gGate->changed.notify_all();
    gGate->changed.wait_for(lock, std::chrono::seconds(20), [] { return gGate->open; });
}

class HeldLookups {
public:
    HeldLookups() {
        gGate = &gate_;
        NSocketAddressResolverPosix::setLookupHookForTesting(&waitAtGate);
    }
    ~HeldLookups() {
        release();
        NSocketAddressResolverPosix::setLookupHookForTesting(nullptr);
    }
    bool waitForArrival() {
        std::unique_lock<std::mutex> lock(gate_.mutex);
        return gate_.changed.wait_for(lock, std::chrono::seconds(20), [&] { return gate_.arrived > 0; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(gate_.mutex);
        gate_.open = true;
        gate_.changed.notify_all();
    }

private:
    Gate gate_;
};

// ---- blocking lookups ----

TEST(AddressResolver, BlockingLookups) {
    NRef<NArray> local = NSocketAddressResolverPosix::addressesForHost(NSTR("localhost"));
    EXPECT_TRUE(allLoopback(local.get())) << ::testing::PrintToString(texts(local.get()));
    NRef<NSocketAddress> first = NSocketAddressResolverPosix::addressForHost(NSTR("  localhost\t"));
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isLoopback());
    // Numeric texts give themselves without a lookup.
    EXPECT_EQ(texts(NSocketAddressResolverPosix::addressesForHost(NSTR("::1")).get()),
              std::vector<std::string>{"::1"});
    EXPECT_FALSE(NSocketAddressResolverPosix::addressesForHost(NSTR("nonexistent.invalid")));
    EXPECT_FALSE(NSocketAddressResolverPosix::addressForHost(NSTR("")));
    EXPECT_FALSE(NSocketAddressResolverPosix::addressForHost(nullptr));
    // A name with a zero unit inside is not cut short at it.
    const char16_t units[] = {u'l', u'o', u'c', u'a', u'l', u'h', u'o', u's', u't', 0, u'x'};
    EXPECT_FALSE(
        NSocketAddressResolverPosix::addressesForHost(NString::stringWithCharacters(units, 11).get()));

    NRef<NString> name = NSocketAddressResolverPosix::hostForAddress(NSocketAddress::ipv4Loopback().get());
    ASSERT_TRUE(name);
    // Whatever the name is, it leads back to the loopback address.
    EXPECT_TRUE(allLoopback(NSocketAddressResolverPosix::addressesForHost(name.get()).get()))
        << name->UTF8String();
}

// ---- forward lookups on their own thread ----

TEST(AddressResolver, LooksUpOnItsOwnThreadAndCallsEveryHandler) {
    NRef<NLookupRecorder> recorder = nnew<NLookupRecorder>();
    NRef<NSocketAddressResolver> lookup = NSocketAddressResolver::create();
    lookup->addHandlerMethod(recorder.get(), &NLookupRecorder::forward);
    lookup->addHandlerMethod(recorder.get(), &NLookupRecorder::forward);
    EXPECT_EQ(lookup->resolve(NSTR(" localhost ")), NResultOK);
    EXPECT_EQ(lookup->resolve(NSTR("localhost")), NResultFail);  // one lookup per object
    ASSERT_TRUE(lookup->waitUntilFinished(20.0));
    ASSERT_EQ(recorder->count(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(recorder->calls()[i], "localhost");
        EXPECT_EQ(recorder->lookups()[i], lookup.get());
        EXPECT_TRUE(allLoopback(recorder->results()[i].get()));
        EXPECT_NE(recorder->threads()[i], NThread::currentThreadId());
    }
    EXPECT_EQ(texts(lookup->addresses().get()), texts(recorder->results()[0].get()));
    EXPECT_EQ(std::string(lookup->host()->UTF8String()), "localhost");
}

TEST(AddressResolver, AnUnknownNameGivesNull) {
    NRef<NLookupRecorder> recorder = nnew<NLookupRecorder>();
    NRef<NSocketAddressResolver> lookup = NSocketAddressResolver::create();
    lookup->addHandlerMethod(recorder.get(), &NLookupRecorder::forward);
    ASSERT_EQ(lookup->resolve(NSTR("nonexistent.invalid")), NResultOK);
    ASSERT_TRUE(lookup->waitUntilFinished(30.0));
    ASSERT_EQ(recorder->count(), 1u);
    EXPECT_FALSE(recorder->results()[0].get());
    EXPECT_FALSE(lookup->addresses());
    EXPECT_EQ(NSocketAddressResolver::create()->resolve(nullptr), NResultInvalidArguments);
}

TEST(AddressResolver, ACancelledLookupDeliversNothing) {
    HeldLookups held;
    NRef<NLookupRecorder> recorder = nnew<NLookupRecorder>();
    NRef<NSocketAddressResolver> lookup = NSocketAddressResolver::create();
    lookup->addHandlerMethod(recorder.get(), &NLookupRecorder::forward);
    ASSERT_EQ(lookup->resolve(NSTR("localhost")), NResultOK);
    ASSERT_TRUE(held.waitForArrival());  // the lookup is under way
    lookup->cancel();
    EXPECT_TRUE(lookup->isCancelled());
    held.release();
    ASSERT_TRUE(lookup->waitUntilFinished(20.0));
    EXPECT_EQ(recorder->count(), 0u);

    // Cancelled before it started, a lookup does not even ask the system.
    NRef<NSocketAddressResolver> early = NSocketAddressResolver::create();
    early->addHandlerMethod(recorder.get(), &NLookupRecorder::forward);
    early->cancel();
    ASSERT_EQ(early->resolve(NSTR("localhost")), NResultOK);
    ASSERT_TRUE(early->waitUntilFinished(20.0));
    EXPECT_EQ(recorder->count(), 0u);
}

TEST(AddressResolver, HandlersOfARemovedTargetAreNotCalled) {
    NRef<NLookupRecorder> kept = nnew<NLookupRecorder>();
    NRef<NLookupRecorder> removed = nnew<NLookupRecorder>();
    NRef<NSocketAddressResolver> lookup = NSocketAddressResolver::create();
    lookup->addHandlerMethod(removed.get(), &NLookupRecorder::forward);
    lookup->addHandlerMethod(kept.get(), &NLookupRecorder::forward);
    lookup->removeHandlersForTarget(removed.get());
    ASSERT_EQ(lookup->resolve(NSTR("127.0.0.1")), NResultOK);
    ASSERT_TRUE(lookup->waitUntilFinished(20.0));
    EXPECT_EQ(kept->count(), 1u);
    EXPECT_EQ(removed->count(), 0u);
    EXPECT_EQ(texts(kept->results()[0].get()), std::vector<std::string>{"127.0.0.1"});
}

// ---- reverse lookups ----

TEST(HostResolver, FindsTheNameOfTheLoopbackAddress) {
    NRef<NLookupRecorder> recorder = nnew<NLookupRecorder>();
    NRef<NSocketHostResolver> lookup =
        NSocketHostResolver::resolverWithAddress(NSocketAddress::ipv4Loopback().get());
    ASSERT_TRUE(lookup);
    lookup->addHandlerMethod(recorder.get(), &NLookupRecorder::reverse);
    ASSERT_EQ(lookup->start(), NResultOK);
    EXPECT_EQ(lookup->start(), NResultFail);
    ASSERT_TRUE(lookup->waitUntilFinished(20.0));
    ASSERT_EQ(recorder->count(), 1u);
    EXPECT_EQ(recorder->calls()[0], "127.0.0.1");
    ASSERT_TRUE(lookup->hostName());
    EXPECT_EQ(recorder->names()[0], lookup->hostName()->UTF8String());
    EXPECT_FALSE(NSocketHostResolver::resolverWithAddress(nullptr));
}

TEST(HostResolver, ACancelledLookupDeliversNothing) {
    HeldLookups held;
    NRef<NLookupRecorder> recorder = nnew<NLookupRecorder>();
    NRef<NSocketHostResolver> lookup =
        NSocketHostResolver::resolverWithAddress(NSocketAddress::ipv4Loopback().get());
    lookup->addHandlerMethod(recorder.get(), &NLookupRecorder::reverse);
    ASSERT_EQ(lookup->start(), NResultOK);
    ASSERT_TRUE(held.waitForArrival());
    lookup->cancel();
    held.release();
    ASSERT_TRUE(lookup->waitUntilFinished(20.0));
    EXPECT_EQ(recorder->count(), 0u);
}

// ---- the I/O run loop's resolutions ----

TEST(IOLoopResolution, DeliversSocketAddressesOnTheLoop) {
    NRef<NIOLoop> loop = newIOLoop();
    NRef<NLookupRecorder> recorder = nnew<NLookupRecorder>();
    NRef<NRunLoop::ResolveHandler> handler =
        NSelectorBase::selectorWithMethod(recorder.get(), &NLookupRecorder::resolved);
    int64_t local = loop->resolveHost(NSTR("localhost"), handler.get(), "local");
    int64_t unknown = loop->resolveHost(NSTR("nonexistent.invalid"), handler.get(), "unknown");
    int64_t cancelled = loop->resolveHost(NSTR("localhost"), handler.get(), "cancelled");
    loop->cancelResolve(cancelled);
    ASSERT_TRUE(runUntil(
        loop.get(), [&] { return recorder->count() >= 2; }, 30.0));
    (void)loop->runForTimeInterval(0.05);  // runs the loop for its work; its answer is not under test
    ASSERT_EQ(recorder->count(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        if (recorder->ids()[i] == local) {
            EXPECT_TRUE(allLoopback(recorder->results()[i].get()))
                << ::testing::PrintToString(texts(recorder->results()[i].get()));
        } else {
            EXPECT_EQ(recorder->ids()[i], unknown);
            ASSERT_TRUE(recorder->results()[i].get());
            EXPECT_EQ(recorder->results()[i].get()->count(), 0u);
        }
    }
    loop->stop();
}

}  // namespace
