#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/NClassFactory.h"
#include "foundation/NLogger.h"
#include "foundation/core/MCancellable.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NRunLoop.h"
#include "foundation/thread/NThread.h"
#include "support/Capture.h"
#include "support/LogCapture.h"

namespace {

// ---- registered test classes ----

class MProbe : public virtual MObject {
    N_INTERFACE(MProbe)
};

template <int N>
class NProbeImpl : public NObject, public MProbe {
public:
    static const char kClass[];
    const char* className() override { return kClass; }
    void* cast(const char* token) override {
        if (token == kClass) return this;
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MProbe)
        return nullptr;
    }
    static NObject* create() { return new NProbeImpl; }
};
template <>
const char NProbeImpl<0>::kClass[] = "ProbeX";
template <>
const char NProbeImpl<1>::kClass[] = "ProbeY";
template <>
const char NProbeImpl<2>::kClass[] = "ProbeZ";
template <>
const char NProbeImpl<3>::kClass[] = "ProbeW";
using ProbeX = NProbeImpl<0>;
using ProbeY = NProbeImpl<1>;
using ProbeZ = NProbeImpl<2>;
using ProbeW = NProbeImpl<3>;

NObject* nothing() {
    return nullptr;
}

std::vector<std::string> chain(NClassFactory* factory, const char* token) {
    std::vector<std::string> names;
    for (int64_t p = 0;; ++p) {
        NRef<NObject> object = factory->createObject(token, p);
        if (!object) break;
        names.push_back(object->className());
    }
    return names;
}

// ---- chains ----

TEST(ClassFactory, EqualPrioritiesKeepTheFirstInFrontAndPutLaterOnesRightBehindIt) {
    NRef<NClassFactory> factory = NClassFactory::create();
    factory->registerImplementation(ProbeX::kClass, MProbe::kClass, &ProbeX::create, 1);
    factory->registerImplementation(ProbeY::kClass, MProbe::kClass, &ProbeY::create, 1);
    factory->registerImplementation(ProbeZ::kClass, MProbe::kClass, &ProbeZ::create, 1);
    EXPECT_EQ(chain(factory.get(), MProbe::kClass), (std::vector<std::string>{"ProbeX", "ProbeZ", "ProbeY"}));
    EXPECT_EQ(factory->implementationCount(MProbe::kClass), 3);
    EXPECT_FALSE(factory->createObject(MProbe::kClass, 3));
}

TEST(ClassFactory, MixedPrioritiesOrderTheChainLowestNumberFirst) {
    struct Case {
        std::vector<std::pair<int, int>> registrations;  // (probe, priority)
        std::vector<std::string> expected;
    } cases[] = {
        {{{0, 2}, {1, 1}}, {"ProbeY", "ProbeX"}},                    // a lower number takes the head
        {{{0, 1}, {1, 2}, {2, 1}}, {"ProbeX", "ProbeZ", "ProbeY"}},  // behind its equal, before 2
        {{{0, 3}, {1, 1}, {2, 2}, {3, 2}}, {"ProbeY", "ProbeZ", "ProbeW", "ProbeX"}},
        {{{0, 1}, {1, 3}, {2, 2}}, {"ProbeX", "ProbeZ", "ProbeY"}},  // before the first greater one
        {{{0, 2}, {1, 2}, {2, 1}, {3, 2}}, {"ProbeZ", "ProbeX", "ProbeW", "ProbeY"}},
    };
    NClassFactoryFunction functions[] = {&ProbeX::create, &ProbeY::create, &ProbeZ::create, &ProbeW::create};
    const char* tokens[] = {ProbeX::kClass, ProbeY::kClass, ProbeZ::kClass, ProbeW::kClass};
    for (const Case& c : cases) {
        NRef<NClassFactory> factory = NClassFactory::create();
        for (auto [probe, priority] : c.registrations)
            factory->registerImplementation(tokens[probe], MProbe::kClass, functions[probe], priority);
        EXPECT_EQ(chain(factory.get(), MProbe::kClass), c.expected);
        EXPECT_EQ(factory->implementationCount(MProbe::kClass), int32_t(c.expected.size()));
    }
}

TEST(ClassFactory, AnImplementationIsCreatableAsItselfByTokenOrName) {
    NRef<NClassFactory> factory = NClassFactory::create();
    factory->registerImplementation(ProbeX::kClass, MProbe::kClass, &ProbeX::create, 1);
    factory->registerImplementation(ProbeY::kClass, MProbe::kClass, &ProbeY::create, 1);
    NRef<NObject> byToken = factory->createObject(ProbeY::kClass);
    ASSERT_TRUE(byToken);
    EXPECT_STREQ(byToken->className(), "ProbeY");
    EXPECT_EQ(byToken->retainCount(), 1u);
    // By name text: a different address with the same text.
    std::string name = "ProbeY";
    NRef<NObject> byName = factory->createObject(kNClassFactoryName, name.c_str());
    ASSERT_TRUE(byName);
    EXPECT_STREQ(byName->className(), "ProbeY");
    EXPECT_FALSE(factory->createObject(kNClassFactoryToken, name.c_str()));  // tokens compare by address
    EXPECT_EQ(factory->implementationCount(kNClassFactoryName, "MProbe"), 2);
    EXPECT_EQ(factory->implementationCount(ProbeY::kClass), 1);
    EXPECT_FALSE(factory->createObject(ProbeY::kClass, 1));  // a class entry has only position 0
    NRef<MProbe> typed = factory->createObjectAs<MProbe>(MProbe::kClass);
    EXPECT_TRUE(typed);
}

TEST(ClassFactory, UnknownNamesGiveNullAndZero) {
    NRef<NClassFactory> factory = NClassFactory::create();
    EXPECT_FALSE(factory->createObject(kNClassFactoryName, "NGLOpenGLStateManager"));
    EXPECT_EQ(factory->implementationCount(kNClassFactoryName, "NGLOpenGLStateManager"), 0);
    EXPECT_FALSE(factory->singletonForName(kNClassFactoryName, "NGLOpenGLStateManager"));
    EXPECT_FALSE(factory->createObject(kNClassFactoryName, nullptr));
}

TEST(ClassFactory, ASecondRegistrationOfATokenIsLoggedAndChangesNothing) {
    LogCapture log;
    NRef<NClassFactory> factory = NClassFactory::create();
    factory->registerClass(ProbeX::kClass, &ProbeX::create);
    factory->registerClass(ProbeX::kClass, &nothing);
    EXPECT_TRUE(log.contains("[ClassFactory    ] Module ProbeX ALREADY REGISTERED!"));
    EXPECT_TRUE(factory->createObject(ProbeX::kClass));
}

TEST(ClassFactory, RegistrationsAfterClosingAreRefused) {
    DebugCapture debug;
    NRef<NClassFactory> factory = NClassFactory::create();
    factory->registerClass(ProbeX::kClass, &ProbeX::create);
    factory->closeRegistrations();
    factory->registerClass(ProbeY::kClass, &ProbeY::create);
    factory->registerImplementation(ProbeZ::kClass, MProbe::kClass, &ProbeZ::create, 1);
    EXPECT_EQ(factory->implementationCount(ProbeY::kClass), 0);
    EXPECT_EQ(factory->implementationCount(MProbe::kClass), 0);
    EXPECT_EQ(factory->implementationCount(ProbeX::kClass), 1);
    EXPECT_TRUE(debugContains(debug, "ASSERTION FAILED"));
    // The shared factory was closed by the start-up routine.
    EXPECT_TRUE(NClassFactory::shared()->registrationsClosed());
}

TEST(ClassFactory, DumpWritesOneLinePerChainMember) {
    DebugCapture debug;
    NRef<NClassFactory> factory = NClassFactory::create();
    factory->registerImplementation(ProbeX::kClass, MProbe::kClass, &ProbeX::create, 1);
    factory->registerImplementation(ProbeY::kClass, MProbe::kClass, &ProbeY::create, 2);
    factory->dumpRegistrations();
    char expected[4][160];
    snprintf(expected[0], 160, "mod[0] ProbeX (%lx) ProbeX (%lx) 1", (unsigned long)ProbeX::kClass,
             (unsigned long)ProbeX::kClass);
    snprintf(expected[1], 160, "mod[0] MProbe (%lx) ProbeX (%lx) 1", (unsigned long)MProbe::kClass,
             (unsigned long)ProbeX::kClass);
    snprintf(expected[2], 160, "mod[1] MProbe (%lx) ProbeY (%lx) 2", (unsigned long)MProbe::kClass,
             (unsigned long)ProbeY::kClass);
    snprintf(expected[3], 160, "mod[0] ProbeY (%lx) ProbeY (%lx) 1", (unsigned long)ProbeY::kClass,
             (unsigned long)ProbeY::kClass);
    EXPECT_EQ(debugTexts(debug),
              (std::vector<std::string>{expected[0], expected[1], expected[2], expected[3]}));
}

TEST(ClassFactory, AFactoryFunctionAnsweringNullGivesNull) {
    NRef<NClassFactory> factory = NClassFactory::create();
    factory->registerClass(ProbeX::kClass, &nothing);
    EXPECT_FALSE(factory->createObject(ProbeX::kClass));
}

// ---- singletons ----

std::atomic<int> gSingletonsMade{0};
std::atomic<int> gSingletonsGone{0};

class NCountedSingleton : public NObject, public MCancellable {
    N_OBJECT(NCountedSingleton)
public:
    NCountedSingleton() { ++gSingletonsMade; }
    void* cast(const char* token) override {
        N_CAST_AS(NCountedSingleton)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MCancellable)
        return nullptr;
    }
    void cancel() override { cancelled = true; }
    bool cancelled = false;
    static NObject* create() { return new NCountedSingleton; }

protected:
    ~NCountedSingleton() override { ++gSingletonsGone; }
};

TEST(ClassFactory, ASingletonIsTheSameObjectEachTimeAndNullAfterShutdown) {
    gSingletonsMade = gSingletonsGone = 0;
    NRef<NClassFactory> factory = NClassFactory::create();
    factory->registerClass(NCountedSingleton::kClass, &NCountedSingleton::create);
    NRef<NObject> first = factory->singletonForName(NCountedSingleton::kClass);
    NRef<NObject> second = factory->singletonForName(kNClassFactoryName, "NCountedSingleton");
    ASSERT_TRUE(first);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(first->retainCount(), 3u);  // the factory's and ours
    EXPECT_EQ(gSingletonsMade, 1);
    first.reset();
    second.reset();
    factory->shutdown();
    EXPECT_EQ(gSingletonsGone, 1);  // held by the factory alone: released
    EXPECT_FALSE(factory->singletonForName(NCountedSingleton::kClass));
    EXPECT_EQ(gSingletonsMade, 1);
}

TEST(ClassFactory, AnInterfaceAndItsClassAreTwoSingletons) {
    NRef<NClassFactory> factory = NClassFactory::create();
    factory->registerImplementation(ProbeX::kClass, MProbe::kClass, &ProbeX::create, 1);
    NRef<NObject> byInterface = factory->singletonForName(MProbe::kClass);
    NRef<NObject> byClass = factory->singletonForName(ProbeX::kClass);
    EXPECT_NE(byInterface.get(), byClass.get());
    EXPECT_STREQ(byInterface->className(), "ProbeX");
}

std::atomic<int> gNullCalls{0};
NObject* countedNothing() {
    ++gNullCalls;
    return nullptr;
}

TEST(ClassFactory, ASingletonWhoseFactoryAnswersNullIsNotRecorded) {
    gNullCalls = 0;
    NRef<NClassFactory> factory = NClassFactory::create();
    factory->registerClass(ProbeX::kClass, &countedNothing);
    factory->registerClass(ProbeY::kClass, &ProbeY::create);
    EXPECT_FALSE(factory->singletonForName(ProbeX::kClass));
    EXPECT_FALSE(factory->singletonForName(ProbeX::kClass));
    EXPECT_EQ(gNullCalls, 2);  // asked again: nothing was recorded
    NRef<NObject> y = factory->singletonForName(ProbeY::kClass);
    EXPECT_EQ(y.get(), factory->singletonForName(ProbeY::kClass).get());
}

// Two threads ask for a singleton at the same moment: both constructors run (outside the lock), the
// first recorded instance is handed to both, and the other one is released.
std::mutex gGateMutex;
std::condition_variable gGate;
int gInside = 0;

class NSlowSingleton : public NObject {
    N_OBJECT(NSlowSingleton)
public:
    static NObject* create() {
        std::unique_lock<std::mutex> lock(gGateMutex);
        ++gInside;
        gGate.notify_all();
        gGate.wait_for(lock, std::chrono::seconds(10), [] { return gInside >= 2; });
        return new NSlowSingleton;
    }
    NSlowSingleton() { ++gSingletonsMade; }

protected:
    ~NSlowSingleton() override { ++gSingletonsGone; }
};

TEST(ClassFactory, TwoThreadsCreatingOneSingletonGetTheSameInstance) {
    gSingletonsMade = gSingletonsGone = 0;
    gInside = 0;
    NRef<NClassFactory> factory = NClassFactory::create();
    factory->registerClass(NSlowSingleton::kClass, &NSlowSingleton::create);
    NRef<NObject> a, b;
    std::thread first([&] { a = factory->singletonForName(NSlowSingleton::kClass); });
    std::thread second([&] { b = factory->singletonForName(NSlowSingleton::kClass); });
    first.join();
    second.join();
    ASSERT_TRUE(a);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(gSingletonsMade, 2);
    EXPECT_EQ(gSingletonsGone, 1);  // the second instance went at once
    EXPECT_EQ(a->retainCount(), 3u);
}

TEST(ClassFactory, ShutdownCancelsSingletonsAndReportsThoseHeldElsewhere) {
    LogCapture log;
    NRef<NClassFactory> factory = NClassFactory::create();
    factory->registerClass(NCountedSingleton::kClass, &NCountedSingleton::create);
    NRef<NCountedSingleton> held =
        ncast<NCountedSingleton>(factory->singletonForName(NCountedSingleton::kClass));
    NRef<NObject> second = held;
    factory->shutdown();
    EXPECT_TRUE(held->cancelled);
    EXPECT_TRUE(
        log.contains("[ClassFactory    ] singleton NCountedSingleton is still retained with 2 count"));
    EXPECT_TRUE(log.contains("[ClassFactory    ] cleaned"));
    EXPECT_EQ(held->retainCount(), 2u);  // the factory let its reference go
    factory.reset();
    EXPECT_TRUE(log.contains("[ClassFactory    ] class factory terminated"));
}

// ---- modules ----

class NProbeModule : public NClassFactoryLib {
public:
    NRef<NObject> createObjectAtIndex(int32_t index, int64_t position) override {
        return index == 0 && position == 0 ? NRef<NObject>::adoptNew(ProbeW::create()) : nullptr;
    }
    int32_t indexForName(uint8_t kind, const char* name) override {
        return name && std::string(name) == "ProbeW" ? 0 : -1;
    }
    NRef<NObject> createObject(uint8_t kind, const char* name, int64_t position) override {
        return createObjectAtIndex(indexForName(kind, name), position);
    }
    int32_t implementationCount(uint8_t kind, const char* name) override {
        return indexForName(kind, name) == 0;
    }
};

TEST(ClassFactory, ModulesAreAskedWhenTheTableHasNoEntry) {
    NRef<NClassFactory> factory = NClassFactory::create();
    NRef<NProbeModule> module = NRef<NProbeModule>::adoptNew(new NProbeModule);
    factory->addModule(module.get());
    EXPECT_STREQ(factory->createObject(kNClassFactoryName, "ProbeW")->className(), "ProbeW");
    EXPECT_EQ(factory->implementationCount(kNClassFactoryName, "ProbeW"), 1);
    NRef<NObject> shared = factory->singletonForName(kNClassFactoryName, "ProbeW");
    EXPECT_EQ(shared.get(), factory->singletonForName(kNClassFactoryName, "ProbeW").get());
    EXPECT_FALSE(factory->singletonForName(kNClassFactoryName, "ProbeV"));
}

// ---- threads ----

// A thread object whose platform part is a std::thread (or nothing, when its start fails).
class NFakeThread : public NThread {
public:
    NFakeThread(bool launchWorks, bool unregistersItself, NClassFactory* factory)
        : NThread("FakeThread"),
          launchWorks_(launchWorks),
          unregisters_(unregistersItself),
          factory_(factory) {}
    NRef<NVoidSelector> selector() override { return nullptr; }
    void setSelector(NVoidSelector*) override {}
    void start() override {
        started = launchRegistered(true, [this] {
            if (!launchWorks_) return false;
            thread_ = std::thread([this] {
                while (!isCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                markFinished();
                if (unregisters_) factory_->unregisterThread(this);
            });
            return true;
        });
    }
    void join() override {
        if (thread_.joinable()) thread_.join();
        ++joins;
    }
    bool started = false;
    std::atomic<int> joins{0};

protected:
    ~NFakeThread() override {
        if (thread_.joinable()) thread_.join();
    }

private:
    bool launchWorks_, unregisters_;
    NClassFactory* factory_;
    std::thread thread_;
};

TEST(ClassFactory, ShutdownCancelsAndJoinsRegisteredThreads) {
    LogCapture log;
    NRef<NClassFactory> factory = NClassFactory::create();
    // The thread stays registered until it is joined: one that unregistered itself as soon as it saw
    // the cancel could leave the registry before shutdown reached it, and would never be waited for.
    NRef<NFakeThread> thread = NRef<NFakeThread>::adoptNew(new NFakeThread(true, false, factory.get()));
    factory->registerThread(thread.get());
    thread->start();  // (its start registers it with the shared factory; here the test's own)
    NClassFactory::shared()->unregisterThread(thread.get());
    factory->shutdown();
    EXPECT_TRUE(thread->isCancelled());
    EXPECT_TRUE(thread->isFinished());
    EXPECT_GE(thread->joins, 1);
    EXPECT_FALSE(factory->isThreadRegistered(thread.get()));
    EXPECT_TRUE(log.contains("[ClassFactory    ] Waiting for thread FakeThread"));
}

TEST(ClassFactory, AThreadWhoseStartFailsIsNotLeftRegistered) {
    NRef<NFakeThread> thread = NRef<NFakeThread>::adoptNew(new NFakeThread(false, false, nullptr));
    thread->start();
    EXPECT_FALSE(thread->started);
    EXPECT_FALSE(NClassFactory::shared()->isThreadRegistered(thread.get()));
    EXPECT_EQ(thread->retainCount(), 1u);
}

TEST(ClassFactory, AStartedThreadStaysRegisteredUntilItUnregisters) {
    NRef<NFakeThread> thread =
        NRef<NFakeThread>::adoptNew(new NFakeThread(true, true, NClassFactory::shared().get()));
    thread->start();
    EXPECT_TRUE(NClassFactory::shared()->isThreadRegistered(thread.get()));
    thread->cancel();
    thread->join();
    EXPECT_FALSE(NClassFactory::shared()->isThreadRegistered(thread.get()));
}

TEST(ClassFactory, ARegisteredThreadThatNeverUnregistersDoesNotHoldShutdownUp) {
    NRef<NClassFactory> factory = NClassFactory::create();
    NRef<NFakeThread> thread = NRef<NFakeThread>::adoptNew(new NFakeThread(false, false, nullptr));
    factory->registerThread(thread.get());  // registered, but no platform thread ever ran
    factory->shutdown();                    // returns: the joined thread is taken off the registry
    EXPECT_FALSE(factory->isThreadRegistered(thread.get()));
    EXPECT_EQ(thread->joins, 1);
}

TEST(ClassFactory, RegisteringWhileTerminatingIsLogged) {
    LogCapture log;
    NRef<NClassFactory> factory = NClassFactory::create();
    factory->shutdown();
    NRef<NFakeThread> thread = NRef<NFakeThread>::adoptNew(new NFakeThread(false, false, nullptr));
    factory->registerThread(thread.get());
    EXPECT_TRUE(log.contains("[ClassFactory    ] register thread while terminating!"));
    EXPECT_TRUE(factory->isThreadRegistered(thread.get()));
    factory->unregisterThread(thread.get());
}

// ---- delayed releases ----

// A fake monotonic clock for one factory; shutdown's sleeps advance it.
struct FakeTime {
    double now = 1000.0;
    int sleeps = 0;
    double slept = 0;
    NClassFactory::Clock clock() {
        return NClassFactory::Clock{[this] { return now; },
                                    [this](double s) {
                                        ++sleeps;
                                        slept += s;
                                        now += s;
                                    }};
    }
};

class NNotifyingObject : public NObject {
public:
    NNotifyingObject(std::vector<std::string>* log, std::string name, FakeTime* time)
        : log_(log), name_(std::move(name)), time_(time) {}

protected:
    ~NNotifyingObject() override {
        char buffer[64];
        snprintf(buffer, sizeof(buffer), "%s@%.1f", name_.c_str(), time_ ? time_->now - 1000.0 : 0.0);
        log_->push_back(buffer);
    }

private:
    std::vector<std::string>* log_;
    std::string name_;
    FakeTime* time_;
};

TEST(ClassFactory, ADelayedReleaseKeepsTheObjectUntilItIsDue) {
    FakeTime time;
    std::vector<std::string> released;
    NRef<NClassFactory> factory = NClassFactory::create();
    factory->setClock(time.clock());
    {
        NRef<NObject> object = NRef<NObject>::adoptNew(new NNotifyingObject(&released, "one", &time));
        factory->releaseAfterDelay(object.get(), 1.0);
    }
    time.now += 0.5;
    factory->releaseDueDelayedReleases();
    EXPECT_TRUE(released.empty());
    time.now += 0.6;
    factory->releaseDueDelayedReleases();
    EXPECT_EQ(released, std::vector<std::string>{"one@1.1"});
    EXPECT_EQ(factory->delayedReleaseCount(), 0u);
}

TEST(ClassFactory, CancellingADelayedReleaseReleasesAtOnce) {
    std::vector<std::string> released;
    NRef<NClassFactory> factory = NClassFactory::create();
    NRef<NObject> object = NRef<NObject>::adoptNew(new NNotifyingObject(&released, "one", nullptr));
    factory->releaseAfterDelay(object.get(), 30.0);
    factory->releaseAfterDelay(object.get(), 30.0);
    EXPECT_EQ(object->retainCount(), 3u);
    factory->withdrawDelayedRelease(object.get());  // the first entry only
    EXPECT_EQ(object->retainCount(), 2u);
    factory->cancelDelayedRelease(object.get());
    EXPECT_EQ(object->retainCount(), 1u);
    factory->cancelDelayedRelease(object.get());  // none left: nothing happens
    EXPECT_EQ(object->retainCount(), 1u);
}

TEST(ClassFactory, DrainReleasesWhatIsDueOrFarAwayAndWaitsForTheRest) {
    FakeTime time;
    std::vector<std::string> released;
    NRef<NClassFactory> factory = NClassFactory::create();
    factory->setClock(time.clock());
    factory->releaseAfterDelay(NRef<NObject>::adoptNew(new NNotifyingObject(&released, "soon", &time)).get(),
                               3.0);
    factory->releaseAfterDelay(NRef<NObject>::adoptNew(new NNotifyingObject(&released, "far", &time)).get(),
                               60.0);
    factory->releaseAfterDelay(NRef<NObject>::adoptNew(new NNotifyingObject(&released, "past", &time)).get(),
                               -1.0);
    EXPECT_TRUE(factory->hasPendingDelayedCalls());  // "soon" is left
    EXPECT_EQ(released, (std::vector<std::string>{"far@0.0", "past@0.0"}));
    // Shutdown waits for the entry due in 3 seconds, in steps of 0.1 seconds.
    factory->shutdown();
    EXPECT_EQ(released.size(), 3u);
    EXPECT_EQ(released.back().substr(0, 5), "soon@");
    EXPECT_GE(time.slept, 3.0);
    EXPECT_LE(time.sleeps, 31);
    EXPECT_GE(time.sleeps, 30);
    EXPECT_FALSE(factory->drainDelayedReleases());
}

}  // namespace
