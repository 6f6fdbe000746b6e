#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NNotificationCenter.h"

namespace {

// An observer that records "<its name>:<notification name>" for every call.
class NObserver : public NObject {
public:
    NObserver(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
    void onNotification(NRef<NNotification> notification) {
        log_->push_back(name_ + ":" + notification->name()->UTF8String());
        if (onCall) onCall(notification.get());
    }
    std::function<void(NNotification*)> onCall;

private:
    std::vector<std::string>* log_;
    std::string name_;
};

struct NotificationDelivery : testing::Test {
    NRef<NNotificationCenter> center = NRef<NNotificationCenter>::adoptNew(new NNotificationCenter);
    std::vector<std::string> log;
    NRef<NObserver> observer(const char* name) {
        return NRef<NObserver>::adoptNew(new NObserver(&log, name));
    }
    void observe(NObserver* o, const char* name, MObject* object = nullptr) {
        center->addObserver(o, &NObserver::onNotification, NString::stringWithUTF8String(name).get(), object);
    }
};

TEST(NotificationCenter, TheDefaultCenterIsOneObjectForEveryThread) {
    // The first calls come from several threads at once.
    NNotificationCenter::releaseDefaultCenter();
    std::vector<NNotificationCenter*> seen(8, nullptr);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, &go, i] {
            while (!go) std::this_thread::yield();
            seen[i] = NNotificationCenter::defaultCenter().get();
        });
    go = true;
    for (auto& t : threads) t.join();
    NRef<NNotificationCenter> center = NNotificationCenter::defaultCenter();
    for (NNotificationCenter* s : seen) EXPECT_EQ(s, center.get());
    EXPECT_STREQ(center->className(), "NNotificationCenter");
}

TEST(Notification, HoldsItsFields) {
    NRef<NObject> sender = nnew<NObject>(), info = nnew<NObject>();
    NRef<NNotification> n = NNotification::initWithName(NSTR("tunnelListChanged"), sender.get(), info.get());
    EXPECT_TRUE(n->name()->isEqual(NSTR("tunnelListChanged")));
    EXPECT_EQ(n->object(), sender.get());
    EXPECT_EQ(n->userInfo(), info.get());
    EXPECT_EQ(sender->retainCount(), 2u);
    n.reset();
    EXPECT_EQ(sender->retainCount(), 1u);
    EXPECT_EQ(info->retainCount(), 1u);
}

TEST_F(NotificationDelivery, ObjectFiltersMatchTheVeryObjectOnly) {
    NRef<NString> x = NString::stringWithUTF8String("sender"),
                  equalToX = NString::stringWithUTF8String("sender");
    ASSERT_TRUE(x->isEqual(equalToX.get()));
    ASSERT_NE(x.get(), equalToX.get());
    NRef<NObserver> onlyX = observer("onlyX"), any = observer("any");
    observe(onlyX.get(), "QDAppSettingsChanged", x.get());
    observe(any.get(), "QDAppSettingsChanged");
    struct Case {
        MObject* object;
        std::vector<std::string> expected;
    } cases[] = {
        {x.get(), {"onlyX:QDAppSettingsChanged", "any:QDAppSettingsChanged"}},
        {equalToX.get(), {"any:QDAppSettingsChanged"}},
        {nullptr, {"any:QDAppSettingsChanged"}},
    };
    for (const Case& c : cases) {
        log.clear();
        center->postNotificationName(NSTR("QDAppSettingsChanged"), c.object, nullptr);
        EXPECT_EQ(log, c.expected);
    }
    log.clear();
    center->postNotificationName(NSTR("gsauthTokens"), x.get(), nullptr);  // no entry of that name
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(center->observerCount(), 2u);
}

TEST_F(NotificationDelivery, EachRegistrationIsCalledInOrderAndTargetsAreHeldOnlyDuringTheCall) {
    NRef<NObserver> a = observer("a"), b = observer("b");
    observe(a.get(), "n");
    observe(b.get(), "n");
    observe(a.get(), "n");  // a second registration of the same target
    EXPECT_EQ(a->retainCount(), 1u);
    uint32_t during = 0;
    a->onCall = [&](NNotification*) { during = a->retainCount(); };
    center->postNotificationName(NSTR("n"), nullptr, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"a:n", "b:n", "a:n"}));
    EXPECT_EQ(during, 2u);
    EXPECT_EQ(a->retainCount(), 1u);
}

TEST_F(NotificationDelivery, RemovingByTargetNameAndObject) {
    NRef<NObject> x = nnew<NObject>();
    NRef<NObserver> a = observer("a"), b = observer("b");
    observe(a.get(), "one");
    observe(a.get(), "two");
    observe(a.get(), "two", x.get());
    observe(b.get(), "two");
    center->removeObserver(a.get(), NSTR("two"), x.get());  // only the entry with object x
    EXPECT_EQ(center->observerCount(), 3u);
    center->removeObserver(a.get(), NSTR("two"), nullptr);  // a's other "two"
    EXPECT_EQ(center->observerCount(), 2u);
    center->postNotificationName(NSTR("two"), x.get(), nullptr);
    center->postNotificationName(NSTR("one"), nullptr, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"b:two", "a:one"}));
    center->removeObserver(a.get(), nullptr, nullptr);  // everything of a
    EXPECT_EQ(center->observerCount(), 1u);
    center->removeObserver(b.get(), nullptr, nullptr);
    EXPECT_EQ(center->observerCount(), 0u);
}

TEST_F(NotificationDelivery, ObserversMayChangeTheListDuringADelivery) {
    NRef<NObserver> a = observer("a"), b = observer("b"), c = observer("c"), late = observer("late");
    observe(a.get(), "n");
    observe(b.get(), "n");
    observe(c.get(), "n");
    // a removes itself (at the current position): b moves into it and is skipped in this delivery;
    // it also adds an entry, which is reached in the same delivery.
    a->onCall = [&](NNotification*) {
        center->removeObserver(a.get(), nullptr, nullptr);
        observe(late.get(), "n");
    };
    center->postNotificationName(NSTR("n"), nullptr, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"a:n", "c:n", "late:n"}));
    log.clear();
    center->postNotificationName(NSTR("n"), nullptr, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"b:n", "c:n", "late:n"}));
}

TEST_F(NotificationDelivery, AnObserverMayPostFromItsCall) {
    NRef<NObserver> a = observer("a"), b = observer("b");
    observe(a.get(), "first");
    observe(b.get(), "second");
    a->onCall = [&](NNotification*) { center->postNotificationName(NSTR("second"), nullptr, nullptr); };
    center->postNotificationName(NSTR("first"), nullptr, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"a:first", "b:second"}));
}

class NCounter : public NObject {
public:
    void onNotification(NRef<NNotification>) { ++calls; }
    std::atomic<int> calls{0};
};

TEST_F(NotificationDelivery, PostsFromSeveralThreadsReachEveryObserver) {
    NRef<NCounter> counter = nnew<NCounter>();
    center->addObserver(counter.get(), &NCounter::onNotification, NSTR("count"), nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) center->postNotificationName(NSTR("count"), nullptr, nullptr);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter->calls, 400);
    EXPECT_EQ(counter->retainCount(), 1u);
}

}  // namespace
