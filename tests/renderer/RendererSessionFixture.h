// The program's renderer holder on a software-GL view, for tests that run a real session into it:
// renderers made by the remote-screen renderer's own factory, each announced renderer building its
// scene on the view's context (the viewer's part), and the announced renderers kept in order.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "RendererHolderTestSupport.h"
#include "RendererTestSupport.h"
#include "foundation/core/NSelector.h"
#include "renderer/QDGLRenderer.h"
#include "renderer/QDGLRendererHolder.h"
#include "renderer/QDGLRendererStartup.h"
#include "support/NGLPixelFixture.h"

namespace rendersession {

// The renderers a holder announced, in order, and how many it removed (GUI thread).
class Views : public NObject {
    N_OBJECT(Views)
public:
    std::function<void(QDGLRenderer*)> onCreated;
    std::vector<NRef<QDGLRenderer>> made;
    int removed = 0;

    void listenTo(QDGLRendererHolder* holder) {
        holder->addRendererCreatedListener(NSelectorBase::selectorWithFunction(
                                               this,
                                               +[](Views* views, NRef<MQDPWindowedRenderer> r) {
                                                   QDGLRenderer* view = ncast<QDGLRenderer>(r->self());
                                                   ASSERT_NE(view, nullptr);
                                                   views->made.push_back(NRef<QDGLRenderer>(view));
                                                   if (views->onCreated) views->onCreated(view);
                                               })
                                               .get());
        holder->addRendererRemovedListener(
            NSelectorBase::selectorWithFunction(
                this, +[](Views* views, NRef<MQDPWindowedRenderer>) { ++views->removed; })
                .get());
    }

protected:
    ~Views() override = default;
};

class SessionRendererTest : public testgl::NGLPixelTest<> {
protected:
    void SetUp() override {
        openContext(rendertest::kViewWidth, rendertest::kViewHeight);
        if (HasFatalFailure()) return;
        holder = nnew<QDGLRendererHolder>(qdglRemoteScreenRendererFactory());
        views = nnew<Views>();
        views->onCreated = [this](QDGLRenderer* view) {
            view->buildScene(context.get());
            view->resize(NRect{{0, 0}, {double(viewWidth), double(viewHeight)}}, 1, 1, 1);
        };
        views->listenTo(holder.get());
    }
    // A subclass stops its session first, then calls this.
    void TearDown() override {
        if (holder) holder->removeListenersForTarget(views.get());
        if (views)
            for (const NRef<QDGLRenderer>& view : views->made) view->cleanup();
        views = nullptr;
        holder = nullptr;
        testgl::NGLPixelTest<>::TearDown();
    }
    // The first renderer the holder announced, or null.
    QDGLRenderer* view() { return views && !views->made.empty() ? views->made[0].get() : nullptr; }

    holdertest::GUIBridge bridge;
    NRef<QDGLRendererHolder> holder;
    NRef<Views> views;
};

}  // namespace rendersession
