// The updater's check timers on a clock the test moves: the GUI thread's postings (where the timers'
// firings go) are kept with their due times and run by hand, so no test waits for a real timer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "UpdateTestSupport.h"
#include "foundation/core/NSelector.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NRunLoop.h"
#include "update/NUpdater.h"

namespace {

using updatetest::ns;

// Nothing listens there, and no fetch of these tests is ever run.
const std::string kScheduleFeed = "http://127.0.0.1:9/appcast/";

// Stands in for the GUI thread's event loop while it lives: postings wait for advanceTo.
class ScheduleManualClock {
public:
    ScheduleManualClock() {
        entries().clear();
        now() = 0;
        NRunLoop::setMainThreadPoster(&ScheduleManualClock::post);
    }
    ~ScheduleManualClock() {
        NRunLoop::setMainThreadPoster(nullptr);
        for (Entry& entry : entries()) entry.selector->releaseTarget();
        entries().clear();
    }
    ScheduleManualClock(const ScheduleManualClock&) = delete;
    ScheduleManualClock& operator=(const ScheduleManualClock&) = delete;

    // Moves the clock to `seconds`, running every posting that falls due on the way, earliest first
    // (postings due at the same time in the order they were made).
    void advanceTo(double seconds) {
        for (;;) {
            std::vector<Entry>& list = entries();
            auto next = std::min_element(list.begin(), list.end(), [](const Entry& a, const Entry& b) {
                return a.due < b.due || (a.due == b.due && a.order < b.order);
            });
            if (next == list.end() || next->due > seconds) break;
            Entry entry = *next;
            list.erase(next);
            now() = entry.due;
            entry.selector->perform();
            entry.selector->releaseTarget();
        }
        now() = seconds;
    }

private:
    struct Entry {
        double due;
        uint64_t order;
        NRef<NVoidSelector> selector;
    };
    static std::vector<Entry>& entries() {
        static std::vector<Entry> list;
        return list;
    }
    static double& now() {
        static double seconds = 0;
        return seconds;
    }
    static void post(NVoidSelector* selector, double delay) {
        static uint64_t order = 0;
        selector->retainTarget();
        entries().push_back({now() + (delay > 0 ? delay : 0), order++, NRef<NVoidSelector>(selector)});
    }
};

// An updater that is never given a run loop to fetch on: a check that starts stays in the checking
// state until the test cancels it, so each timer's check is seen on its own.
struct ScheduleFixture {
    ScheduleManualClock clock;
    NRef<NRunLoop> loop = NRunLoop::newRunLoop();
    NRef<NUpdater> updater = nnew<NUpdater>();

    ScheduleFixture() {
        updater->setUIController(nullptr);
        updater->setRunLoop(loop.get());
        updater->setApplicationInfo(NSTR("com.quendal.client"), NSTR("1.0.0"), 100);
        updater->setAppcastURL(ns(kScheduleFeed + "uptodate.xml").get());
    }
    ~ScheduleFixture() {
        updater->setAutoCheck(false);
        updater->cancelAll();
        loop->stop();
    }
    // Whether a check runs at `seconds`; a running one is cancelled so the next can start.
    bool checksAt(double seconds) {
        clock.advanceTo(seconds);
        const bool checking = updater->state() == kNUpdaterStateChecking;
        updater->cancelAll();
        return checking;
    }
};

TEST(UpdaterSchedule, FirstCheckAfterThirtySecondsThenEveryInterval) {
    ScheduleFixture f;
    f.updater->setCheckInterval(3600);
    f.updater->setAutoCheck(true);
    EXPECT_FALSE(f.checksAt(29.9));
    EXPECT_TRUE(f.checksAt(30));
    EXPECT_FALSE(f.checksAt(30 + 3599.9));
    EXPECT_TRUE(f.checksAt(30 + 3600));
    EXPECT_TRUE(f.checksAt(30 + 2 * 3600));
    // Turning checking off stops the timer for good.
    f.updater->setAutoCheck(false);
    EXPECT_FALSE(f.checksAt(30 + 10 * 3600));
    // On again: the first check is 30 seconds away once more.
    f.updater->setAutoCheck(true);
    EXPECT_FALSE(f.checksAt(30 + 10 * 3600 + 29));
    EXPECT_TRUE(f.checksAt(30 + 10 * 3600 + 30));
}

TEST(UpdaterSchedule, CheckStartedBeforeTheFirstTimerReplacesItsCheck) {
    ScheduleFixture f;
    f.updater->setCheckInterval(600);
    f.updater->setAutoCheck(true);
    f.clock.advanceTo(10);
    f.updater->checkForUpdates(false);
    ASSERT_EQ(f.updater->state(), kNUpdaterStateChecking);
    f.updater->cancelAll();
    // The first timer still fires and schedules the next one, but starts no check of its own.
    EXPECT_FALSE(f.checksAt(30));
    EXPECT_FALSE(f.checksAt(629));
    EXPECT_TRUE(f.checksAt(630));
}

TEST(UpdaterSchedule, IntervalNeverBelowThirtySeconds) {
    struct Case {
        double set;
        double kept;
    } cases[] = {{-1, 30}, {0, 30}, {5, 30}, {30, 30}, {30.5, 30.5}, {1800, 1800}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        ScheduleFixture f;
        f.updater->setCheckInterval(c.set);
        EXPECT_EQ(f.updater->checkInterval(), c.kept);
    }
    ScheduleFixture f;
    f.updater->setCheckInterval(5);
    f.updater->setAutoCheck(true);
    EXPECT_TRUE(f.checksAt(30));
    EXPECT_FALSE(f.checksAt(59));
    EXPECT_TRUE(f.checksAt(60));
    EXPECT_TRUE(f.checksAt(90));
}

TEST(UpdaterSchedule, NewFeedAddressRestartsTheFirstCheck) {
    ScheduleFixture f;
    f.updater->setAutoCheck(true);
    EXPECT_FALSE(f.checksAt(20));
    f.updater->setAppcastURL(ns(kScheduleFeed + "setup.xml").get());
    EXPECT_FALSE(f.checksAt(49));
    EXPECT_TRUE(f.checksAt(50));
    // The same address again changes nothing.
    f.updater->setAppcastURL(ns(kScheduleFeed + "setup.xml").get());
    EXPECT_TRUE(f.checksAt(50 + 86400));
}

}  // namespace

namespace {

TEST(UpdaterSchedule, FeedSettingsOfTheApplication) {
    struct Case {
        const char* channel;
        bool disabled;
        const char* commandLine;
        std::string feed;
        double interval;
    } cases[] = {
        {"standard", false, nullptr, "https://updates.test/updates/kwsm-win/appcast.xml", 86400},
        {"testing", false, nullptr, "https://updates.test/updates/kwsm-win/appcast-testing.xml", 1800},
        {"standard", false, "http://127.0.0.1:8080/feed.xml", "http://127.0.0.1:8080/feed.xml", 86400},
        {"standard", false, "HTTPS://127.0.0.1/f.xml", "HTTPS://127.0.0.1/f.xml", 86400},
        {"testing", false, "http://127.0.0.1:8080/feed.xml",
         "https://updates.test/updates/kwsm-win/appcast-testing.xml", 1800},
        // Not a web address: the standard feed stays.
        {"standard", false, "file:///etc/passwd", "https://updates.test/updates/kwsm-win/appcast.xml", 86400},
        {"standard", false, "http:///nohost", "https://updates.test/updates/kwsm-win/appcast.xml", 86400},
        {"standard", false, "feed.xml", "https://updates.test/updates/kwsm-win/appcast.xml", 86400},
        {"standard", true, nullptr, "https://updates.test/updates/kwsm-win/appcast.xml", 86400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.channel) + " " + (c.commandLine ? c.commandLine : "-"));
        ScheduleFixture f;
        NRef<NString> feed = f.updater->applyFeedSettings(ns(c.channel).get(), c.disabled,
                                                          c.commandLine ? ns(c.commandLine).get() : nullptr,
                                                          NSTR("https://updates.test/updates/kwsm-win"));
        EXPECT_EQ(updatetest::sv(feed.get()), c.feed);
        EXPECT_EQ(f.updater->checkInterval(), c.interval);
        // Scheduled checks follow the setting.
        EXPECT_EQ(f.checksAt(30), !c.disabled);
    }
}

}  // namespace
