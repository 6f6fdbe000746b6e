#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "net/NNetIfaceList.h"
#include "net/NNetworkReachability.h"
#include "net/NSocketAddress.h"
#include "net/posix/NNetworkReachabilityPosix.h"
#include "support/TestText.h"
#include "support/Waiting.h"

namespace {

NDictionary* entryNamed(NArray* entries, const char* name) {
    for (uint64_t i = 0; i < entries->count(); ++i) {
        NDictionary* entry = ncast<NDictionary>(entries->objectAtIndexNoRetain(i));
        NRef<NString> entryName = ncast<NString>(entry->objectForKey(NSTR("name")));
        if (entryName && std::strcmp(entryName->UTF8String(), name) == 0) return entry;
    }
    return nullptr;
}

// ---- the interface list ----

TEST(NetIfaceList, HoldsTheLoopbackInterface) {
    NRef<NNetIfaceList> list = NNetIfaceList::create();
    ASSERT_TRUE(list);
    EXPECT_STREQ(list->className(), "NNetIfaceListPosix");
    NRef<NArray> entries = list->entries(0);
    ASSERT_TRUE(entries);
    // The loopback interface is the one the system flags as such ("lo" on Linux).
    NDictionary* loopback = entryNamed(entries.get(), "lo");
    ASSERT_TRUE(loopback);
    EXPECT_EQ(text(loopback->objectForKey(NSTR("friendlyName")).get()), "lo");
    EXPECT_EQ(text(loopback->objectForKey(NSTR("address")).get()), "127.0.0.1");
    EXPECT_EQ(text(loopback->objectForKey(NSTR("netmask")).get()), "255.0.0.0");
    NRef<NNumber> index = ncast<NNumber>(loopback->objectForKey(NSTR("index")));
    ASSERT_TRUE(index);
    EXPECT_EQ(index->unsignedIntValue(), if_nametoindex("lo"));
    EXPECT_TRUE(ncast<NNumber>(loopback->objectForKey(NSTR("isLoopback")))->boolValue());
    EXPECT_TRUE(ncast<NNumber>(loopback->objectForKey(NSTR("isUp")))->boolValue());
    NRef<NArray> addresses = ncast<NArray>(loopback->objectForKey(NSTR("addresses")));
    NRef<NArray> masks = ncast<NArray>(loopback->objectForKey(NSTR("netmasks")));
    ASSERT_TRUE(addresses && masks);
    EXPECT_EQ(addresses->count(), masks->count());
    EXPECT_TRUE(addresses->containsObject(NSocketAddress::ipv4Loopback().get()));

    // Every interface the system names is in the list, each once.
    struct if_nameindex* names = if_nameindex();
    ASSERT_TRUE(names);
    size_t systemCount = 0;
    for (struct if_nameindex* n = names; n->if_index != 0; ++n, ++systemCount)
        EXPECT_TRUE(entryNamed(entries.get(), n->if_name)) << n->if_name;
    if_freenameindex(names);
    EXPECT_EQ(entries->count(), systemCount);

    // All addresses: every interface's addresses, in the list's order.
    NRef<NArray> all = list->allAddresses();
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->containsObject(NSocketAddress::ipv4Loopback().get()));
    uint64_t expected = 0;
    for (uint64_t i = 0; i < entries->count(); ++i) {
        NRef<NArray> each = ncast<NArray>(
            ncast<NDictionary>(entries->objectAtIndexNoRetain(i))->objectForKey(NSTR("addresses")));
        for (uint64_t k = 0; k < each->count(); ++k, ++expected) {
            ASSERT_LT(expected, all->count());
            EXPECT_EQ(all->objectAtIndexNoRetain(expected), each->objectAtIndexNoRetain(k));
        }
    }
    EXPECT_EQ(all->count(), expected);
}

// ---- reachability ----

// The routing table read by other means: the IPv4 and IPv6 tables in /proc.
bool procHasDefaultRoute() {
    bool found = false;
    if (FILE* file = std::fopen("/proc/net/route", "r")) {
        char line[512];
        std::fgets(line, sizeof(line), file);
        while (std::fgets(line, sizeof(line), file)) {
            char name[64];
            unsigned destination, gateway, flags, mask;
            if (std::sscanf(line, "%63s %x %x %x %*d %*d %*d %x", name, &destination, &gateway, &flags,
                            &mask) == 5 &&
                destination == 0 && mask == 0 && (flags & 1))
                found = true;
        }
        std::fclose(file);
    }
    if (FILE* file = std::fopen("/proc/net/ipv6_route", "r")) {
        char destination[40], source[40], hop[40], name[64];
        unsigned prefix, sourcePrefix, metric, references, use, flags;
        while (std::fscanf(file, "%39s %x %39s %x %39s %x %x %x %x %63s", destination, &prefix, source,
                           &sourcePrefix, hop, &metric, &references, &use, &flags, name) == 10) {
            // A default route that is up and not a reject route (0x0200).
            if (prefix == 0 && std::strspn(destination, "0") == 32 && (flags & 1) && !(flags & 0x0200))
                found = true;
        }
        std::fclose(file);
    }
    return found;
}

class NReachabilityRecorder : public NObject {
public:
    void changed(bool reachable) {
        std::lock_guard<std::mutex> guard(mutex);
        states.push_back(reachable);
    }
    std::vector<bool> seen() {
        std::lock_guard<std::mutex> guard(mutex);
        return states;
    }
    std::mutex mutex;
    std::vector<bool> states;
};

TEST(NetworkReachability, AnswersWhatTheRoutingTableSays) {
    NRef<NNetworkReachability> reachability = NNetworkReachability::create();
    ASSERT_TRUE(reachability);
    EXPECT_STREQ(reachability->className(), "NNetworkReachabilityPosix");
    EXPECT_EQ(reachability->isReachable(), procHasDefaultRoute());
    EXPECT_EQ(NNetworkReachabilityPosix::hasDefaultRoute(), procHasDefaultRoute());
}

TEST(NetworkReachability, ObserversHearOfChanges) {
    NRef<NNetworkReachability> reachability = NNetworkReachability::create();
    NRef<NReachabilityRecorder> first = nnew<NReachabilityRecorder>();
    NRef<NReachabilityRecorder> second = nnew<NReachabilityRecorder>();
    reachability->addObserverMethod(first.get(), &NReachabilityRecorder::changed);
    reachability->addObserver(
        second.get(), +[](NReachabilityRecorder* r, bool reachable) { r->changed(reachable); });
    const bool now = reachability->isReachable();

    reachability->setReachableForTesting(now);  // no change: nobody is called
    reachability->setReachableForTesting(!now);
    EXPECT_EQ(reachability->isReachable(), !now);
    reachability->setReachableForTesting(!now);
    reachability->setReachableForTesting(now);
    EXPECT_EQ(first->seen(), (std::vector<bool>{!now, now}));
    EXPECT_EQ(second->seen(), (std::vector<bool>{!now, now}));

    reachability->removeObserver(first.get());
    reachability->setReachableForTesting(!now);
    EXPECT_EQ(first->seen().size(), 2u);
    EXPECT_EQ(second->seen(), (std::vector<bool>{!now, now, !now}));
    reachability->removeObserver(second.get());
}

// In a network namespace of its own (when the system lets the test make one) the test changes the
// routing table itself: the watching thread hears of it through netlink.
TEST(NetworkReachability, RouteChangesReachTheObservers) {
    struct Outcome {
        std::atomic<int> stage{0};  // -1: skipped
        std::string failure;
        std::vector<bool> seen;
        bool initial = true;
    } outcome;
    // The namespace belongs to this thread only; threads it starts inherit it.
    std::thread inNamespace([&outcome] {
        if (unshare(CLONE_NEWNET) != 0) {
            outcome.stage = -1;
            return;
        }
        NRef<NNetworkReachability> reachability = NNetworkReachability::create();
        outcome.initial = reachability->isReachable();  // a new namespace has no route at all
        NRef<NReachabilityRecorder> recorder = nnew<NReachabilityRecorder>();
        reachability->addObserverMethod(recorder.get(), &NReachabilityRecorder::changed);
        if (std::system("ip link set lo up && ip route add default dev lo") != 0) {
            outcome.stage = -2;
            return;
        } else if (!waitUntil([&] { return !recorder->seen().empty(); })) {
            outcome.failure = "no change reported after adding the route";
        } else if (std::system("ip route del default dev lo") != 0) {
            outcome.failure = "cannot remove the route";
        } else if (!waitUntil([&] { return recorder->seen().size() >= 2; })) {
            outcome.failure = "no change reported after removing the route";
        }
        outcome.seen = recorder->seen();
        reachability->removeObserver(recorder.get());
        outcome.stage = 1;
    });
    inNamespace.join();
    if (outcome.stage == -1) GTEST_SKIP() << "no network namespace available";
    if (outcome.stage == -2) GTEST_SKIP() << "cannot change routes in the namespace (ip from iproute2)";
    EXPECT_EQ(outcome.failure, "");
    EXPECT_FALSE(outcome.initial);
    EXPECT_EQ(outcome.seen, (std::vector<bool>{true, false}));
}

}  // namespace
