// A session's two remote displays shown in two viewer windows on the private display: each window
// is sized from its stored window state (or placed by its initial geometry), its render view draws the
// renderer the holder made for its display, and the screen read back with xwd shows each display's
// quadrants where the window is: pixel for pixel at 1:1, at the quadrants' centres when fitted.
#include <gtest/gtest.h>

#include <QRect>
#include <vector>

#include "ViewerGuiSupport.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "renderer/QDGLRenderer.h"
#include "renderer/QDGLRendererHolder.h"
#include "renderer/layers/QDGLLayer.h"
#include "renderer_api/RFBFramebuffer.h"
#include "support/LogCapture.h"
#include "support/QtTestSupport.h"
#include "viewer/QDViewerWindowState.h"
#include "viewer/qt/QDQtViewerWindowController.h"
#include "viewer/qt/QDRendererView.h"
#include "viewer/qt/QDViewerWindow.h"

using namespace viewergui;

namespace {

constexpr int kRemoteWidth = 640;
constexpr int kRemoteHeight = 480;
const Quadrants kFirst = {0xC81E1E, 0x1EC81E, 0x1E1EC8, 0xE6E6E6};
const Quadrants kSecond = {0xE6C81E, 0x1EC8C8, 0xC81EC8, 0x5A5A5A};

NRef<NDictionary> storedRecord(int x, int y, int width, int height) {
    NRef<NMutableDictionary> record = NMutableDictionary::dictionary();
    record->setObjectForKey(NNumber::numberWithInt(0).get(), NSTR("windowCondition"));
    record->setObjectForKey(NNumber::numberWithBool(true).get(), NSTR("isGeometry"));
    record->setObjectForKey(NNumber::numberWithInt(x).get(), NSTR("windowTopLeftX"));
    record->setObjectForKey(NNumber::numberWithInt(y).get(), NSTR("windowTopLeftY"));
    record->setObjectForKey(NNumber::numberWithInt(width).get(), NSTR("windowWidth"));
    record->setObjectForKey(NNumber::numberWithInt(height).get(), NSTR("windowHeight"));
    return NRef<NDictionary>(record.get());
}

// A session of two displays side by side: the holder in multi view makes a renderer for each.
class TwoDisplays : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(display());
        holder = nnew<QDGLRendererHolder>();
        holder->setSingleView(false);
        holder->setContentRect(NIntRect{{0, 0}, {2 * kRemoteWidth, kRemoteHeight}});
        frameBuffers[0] = quadrantFrameBuffer(kRemoteWidth, kRemoteHeight, kFirst);
        frameBuffers[1] = quadrantFrameBuffer(kRemoteWidth, kRemoteHeight, kSecond);
        for (int i = 0; i < 2; ++i) {
            layers[i] = QDGLFrameBufferLayer::layerWithSource(frameBuffers[i].get());
            layers[i]->setDisplayId(i + 1);
            layers[i]->setSourceRect(NIntRect{{0, 0}, {kRemoteWidth, kRemoteHeight}});
            layers[i]->setPositionRect(NIntRect{{i * kRemoteWidth, 0}, {kRemoteWidth, kRemoteHeight}});
            holder->addLayer(layers[i].get());
        }
        NRef<NArray> made = holder->renderers();
        ASSERT_TRUE(made);
        ASSERT_EQ(made->count(), 2u);
        for (uint64_t i = 0; i < 2; ++i) {
            renderers[i] = NRef<QDGLRenderer>(ncast<QDGLRenderer>(made->objectAtIndexNoRetain(i)));
            ASSERT_TRUE(renderers[i]);
        }
    }
    void TearDown() override {
        for (auto& window : windows)
            if (window) window->close();
        windows.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (holder) holder->removeAllLayers();
    }

    bool pumpUntilExposed() {
        return pumpUntil(
            [&] {
                for (auto& window : windows)
                    if (!window->view->renderWidget()->surface()->isExposed()) return false;
                return true;
            },
            60.0);
    }

    // The colours of the renderer's display.
    const Quadrants& coloursOf(QDGLRenderer* renderer) {
        return renderer->primaryDisplayId() == 1 ? kFirst : kSecond;
    }

    // Probes at the centres of the four quadrants of the widget's rectangle.
    static std::vector<Probe> quadrantCentres(const QRect& r, const Quadrants& colours) {
        const int w = r.width(), h = r.height();
        return {{r.x() + w / 4, r.y() + h / 4, colours[0]},
                {r.x() + 3 * w / 4, r.y() + h / 4, colours[1]},
                {r.x() + w / 4, r.y() + 3 * h / 4, colours[2]},
                {r.x() + 3 * w / 4, r.y() + 3 * h / 4, colours[3]}};
    }

    ScriptedViewer viewer;
    NRef<QDGLRendererHolder> holder;
    NRef<RFBFramebuffer> frameBuffers[2];
    NRef<QDGLFrameBufferLayer> layers[2];
    NRef<QDGLRenderer> renderers[2];
    std::vector<std::unique_ptr<ViewerWindow>> windows;
};

TEST_F(TwoDisplays, EachWindowShowsItsDisplayAtActualSize) {
    LogCapture log;
    // Display 1 has a stored state; display 2 is placed by its initial geometry.
    NRef<NMutableDictionary> states = NMutableDictionary::dictionary();
    QDViewerWindowState::setRecordForDisplay(states.get(), 1,
                                             storedRecord(0, 0, kRemoteWidth, kRemoteHeight).get());
    for (auto& renderer : renderers) {
        NRef<NDictionary> stored =
            QDViewerWindowState::recordForDisplay(states.get(), renderer->primaryDisplayId());
        windows.push_back(openWindow(viewer, renderer.get(), stored.get()));
        ASSERT_EQ(windows.back()->initResult, 0) << windows.back()->error << log.text();
    }
    ASSERT_TRUE(pumpUntilExposed());

    for (size_t i = 0; i < 2; ++i) {
        const QRect r = screenRect(windows[i]->view);
        SCOPED_TRACE(testing::Message() << "display " << renderers[i]->primaryDisplayId() << " at " << r.x()
                                        << "," << r.y() << " " << r.width() << "x" << r.height());
        EXPECT_EQ(r.size(), QSize(kRemoteWidth, kRemoteHeight));
        if (renderers[i]->primaryDisplayId() == 1) {
            EXPECT_EQ(r.topLeft(), QPoint(0, 0));
        }
        const Quadrants& colours = coloursOf(renderers[i].get());
        // At 1:1 every remote pixel is one screen pixel: the quadrants meet exactly at the centre lines
        // and reach the corners.
        std::vector<Probe> probes = quadrantCentres(r, colours);
        const int cx = r.x() + kRemoteWidth / 2, cy = r.y() + kRemoteHeight / 2;
        const int right = r.x() + kRemoteWidth - 1, bottom = r.y() + kRemoteHeight - 1;
        probes.push_back({r.x(), r.y(), colours[0]});
        probes.push_back({cx - 1, cy - 1, colours[0]});
        probes.push_back({cx, cy - 1, colours[1]});
        probes.push_back({right, r.y(), colours[1]});
        probes.push_back({cx - 1, cy, colours[2]});
        probes.push_back({r.x(), bottom, colours[2]});
        probes.push_back({cx, cy, colours[3]});
        probes.push_back({right, bottom, colours[3]});
        std::vector<uint32_t> found;
        EXPECT_TRUE(waitForPixels(probes, &found)) << testing::PrintToString(found);
    }
    EXPECT_TRUE(viewer.errors.empty()) << testing::PrintToString(viewer.errors);
}

TEST_F(TwoDisplays, AFittedWindowShowsTheWholeDisplayScaledDown) {
    windows.push_back(openWindow(viewer, renderers[0].get(),
                                 storedRecord(100, 100, kRemoteWidth * 3 / 4, kRemoteHeight * 3 / 4).get()));
    ASSERT_EQ(windows.back()->initResult, 0) << windows.back()->error;
    ASSERT_TRUE(pumpUntilExposed());
    const QRect r = screenRect(windows[0]->view);
    EXPECT_EQ(r.size(), QSize(kRemoteWidth * 3 / 4, kRemoteHeight * 3 / 4));
    std::vector<uint32_t> found;
    EXPECT_TRUE(waitForPixels(quadrantCentres(r, coloursOf(renderers[0].get())), &found))
        << testing::PrintToString(found);
    EXPECT_NEAR(renderers[0]->zoomScale(), 0.75f, 0.001f);
}

}  // namespace
