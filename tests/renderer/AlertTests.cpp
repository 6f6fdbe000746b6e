// The alert over a real render manager with a hand clock: a timed alert shown for its duration then
// reporting -2; the answer button reporting 0 and the close button -3; a disabled answer button taking
// no press; duration 0 hiding without a status; an answered alert letting events pass; the close
// image's circle and cross.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "RendererTestSupport.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLock.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NColor.h"
#include "ngl/NGLTestSupport.h"
#include "ngl/scene/NGLControl.h"
#include "renderer/overlays/QDGLAlert.h"
#include "support/LockProbe.h"

using namespace rendertest;

namespace {

std::vector<int32_t> gAlertStatuses;

class AlertAnimation : public Pixels {
protected:
    void SetUp() override {
        Pixels::SetUp();
        if (HasFatalFailure()) return;
        manager->setDeferredUpdatePoster(&ngltest::HandPoster::post, &poster);
        manager->setTransactionsEnabled(true);
        alert = nnew<QDGLAlert>();
        alert->initWithRenderManager(manager.get());
        tree->addChild(alert.get());
        owner = nnew<NObject>();
        alert->statusListeners.addFunction(
            owner.get(),
            +[](NObject*, NRef<QDGLAlert>, int32_t status) { gAlertStatuses.push_back(status); });
        gAlertStatuses.clear();
        start = clock->now_;
        at(0);
        // Away from the pointer's resting place from the start: showing checks the pointer, and a
        // hovered alert stays up.
        NLockGuard hold(manager->lock());
        alert->layoutContent(NSize{800, 600});
    }
    void TearDown() override {
        if (alert) alert->statusListeners.removeAll();
        alert = nullptr;
        Pixels::TearDown();
        poster.drop();
    }
    void at(double seconds) {
        clock->now_ = start + seconds;
        poster.runAll();
        (void)frame();
    }
    void showAt(double duration, bool enabled = true) {
        NRef<NMutableDictionary> style = NMutableDictionary::dictionary();
        style->setObjectForKey(NNumber::numberWithBool(enabled).get(),
                               NString::stringWithUTF8String("yesButtonEnabled").get());
        alert->showWithText(NString::stringWithUTF8String("Allow the remote side to see the screen?").get(),
                            NString::stringWithUTF8String("Allow").get(), style.get(), duration);
        // Laid out as the renderer does, in a parent large enough that the alert lies away from the
        // pointer's resting place (hovering keeps an alert up).
        poster.runAll();
        (void)frame();
        NLockGuard hold(manager->lock());
        alert->layoutContent(NSize{800, 600});
    }

    NRef<QDGLAlert> alert;
    NRef<NObject> owner;
    ngltest::HandPoster poster;
    double start = 0;
};

TEST_F(AlertAnimation, ATimedAlertShowsForItsDurationThenReportsATimeOut) {
    showAt(5);
    at(0.1);
    at(3);
    EXPECT_TRUE(alert->isShown());
    EXPECT_EQ(alert->appliedAlpha(), 1.0f);
    EXPECT_TRUE(alert->awaitingAnswer());
    at(5.4);
    EXPECT_TRUE(gAlertStatuses.empty());
    at(5.6);
    at(5.7);
    EXPECT_FALSE(alert->isShown());
    EXPECT_EQ(gAlertStatuses, (std::vector<int32_t>{kQDGLAlertTimedOut}));
}

// A status listener that notes whether other threads could take the render manager's lock.
class AlertLockProbe : public NObject {
    N_OBJECT(AlertLockProbe)
public:
    explicit AlertLockProbe(NGLRenderManager* watched) : manager(watched) {}
    static void heard(AlertLockProbe* self, NRef<QDGLAlert>, int32_t) {
        self->lockFree.push_back(lockFreeForOtherThreads(self->manager->lock()));
    }
    NGLRenderManager* manager;  // borrowed: the fixture's
    std::vector<bool> lockFree;
};

// The fade-out is found by the render pass, under the render manager's lock; the listeners (the
// viewer, and the clipboard client, which takes a lock of its own) hear it once the pass has left it.
TEST_F(AlertAnimation, ATimeOutReachesTheListenersWithTheRenderManagersLockLeft) {
    NRef<AlertLockProbe> probe = nnew<AlertLockProbe>(manager.get());
    alert->statusListeners.addFunction(probe.get(), &AlertLockProbe::heard);
    showAt(1);
    at(0.5);
    at(1.4);
    at(1.7);
    EXPECT_EQ(gAlertStatuses, (std::vector<int32_t>{kQDGLAlertTimedOut}));
    EXPECT_EQ(probe->lockFree, (std::vector<bool>{true}));
}

TEST_F(AlertAnimation, TheButtonsReportTheirAnswers) {
    struct Case {
        bool answer;
        int32_t status;
    } cases[] = {{true, kQDGLAlertAnswered}, {false, kQDGLAlertClosed}};
    for (const Case& c : cases) {
        gAlertStatuses.clear();
        showAt(-1);
        at(clock->now_ - start + 0.5);
        ASSERT_TRUE(alert->answerButton()->appliedImage(NGLButton::kNormal, false));
        NGLButton* button = c.answer ? alert->answerButton() : alert->closeButton();
        button->actionListeners.perform(NRef<NGLControl>(button));
        EXPECT_EQ(gAlertStatuses, (std::vector<int32_t>{c.status}));
        EXPECT_FALSE(alert->awaitingAnswer());
        EXPECT_FALSE(alert->hitTest(NPoint{1, 1}));  // answered: events pass
        at(clock->now_ - start + 0.5);
        EXPECT_FALSE(alert->isShown());  // shown without a time limit: gone at once
    }
}

TEST_F(AlertAnimation, ADisabledAnswerAndAZeroDuration) {
    showAt(-1, false);
    at(0.5);
    EXPECT_FALSE(alert->answerButton()->appliedEnabled());
    showAt(0);
    at(0.6);
    at(1.0);
    at(1.5);
    EXPECT_FALSE(alert->isShown());
    EXPECT_TRUE(gAlertStatuses.empty());
}

TEST(RendererAlert, TheCloseImageIsACircleWithACross) {
    NRef<NColor> grey = NColor::colorWithRGBA(114, 114, 114, 255),
                 white = NColor::colorWithRGBA(255, 255, 255, 255);
    NRef<NBitmap> image = QDGLAlert::renderCloseImage(grey.get(), white.get(), 32, nullptr);
    if (!image) GTEST_SKIP() << "no drawing bitmap without the platform's";
    EXPECT_EQ(image->size().width, 32);
    image->lockPixels();
    auto pixel = [&](int x, int y) { return image->rowAddress(y) + x * 4; };
    EXPECT_EQ(pixel(0, 0)[3], 0);      // outside the circle
    EXPECT_EQ(pixel(16, 16)[0], 255);  // the cross's centre
    EXPECT_EQ(pixel(16, 4)[0], 114);   // circle, away from the cross
    image->unlockPixels();
}

}  // namespace
