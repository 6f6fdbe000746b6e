// The render manager's input dispatch: which scene object takes each event a view hands over, and
// the state that keeps input continuous (the touch-capture object, the hovered object, the receivers
// of running gestures). The members are read and changed under the manager's lock; handlers, hit
// tests and callbacks run outside it, on the GUI thread, so they may record changes freely.
#include <cstring>

#include "foundation/containers/NArray.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLRenderersHolder.h"
#include "ngl/scene/NGLEvent.h"
#include "ngl/scene/NGLGestureRecognizer.h"
#include "ngl/scene/NGLNotifierRenderer.h"
#include "ngl/scene/NGLRenderTree.h"
#include "ngl/scene/NGLSceneObject.h"

namespace {

// Reads and clears the pass-on flag a handler may have set: true when the object kept the event.
bool nglRenderManagerEventsTaken(NGLEvent* event) {
    bool passedOn = event->unhandled();
    event->setUnhandled(false);
    return !passedOn;
}

void nglRenderManagerEventsHover(NGLSceneObject* object, NPoint location, int32_t phase) {
    NRef<NGLHoverEvent> hover = NGLHoverEvent::eventWithLocation(location, phase);
    object->handleEvent(hover.get());
}

// The pending children (or renderers) from the last, the top-most, to the first.
template <class Visit>
void nglRenderManagerEventsTopDown(NArray* objects, Visit&& visit) {
    if (!objects) return;
    for (uint64_t i = objects->count(); i > 0; --i) {
        auto* object = static_cast<NGLSceneObject*>(objects->objectAtIndexNoRetain(i - 1));
        NRef<NGLSceneObject> keep(object);
        if (!visit(object)) return;
    }
}

}  // namespace

struct NGLRenderManager::TouchSearch {
    NGLMultiTouchEvent* event;
    NGLTouch* touch;
    uint64_t index;
    bool searching;
    std::vector<NRef<NGLSceneObject>>* receivers;
};

struct NGLRenderManager::PointerSearch {
    NGLEvent* event;
    bool isMouse;
    bool hovers;  // a mouse move, or a tablet event that is no press
    NPoint location;
    bool searching;
};

void NGLRenderManager::handleEvent(NGLEvent* event) {
    if (!event || isShutDown()) return;
    NRef<NGLEvent> keep(event);
    if (auto* touches = ncast<NGLMultiTouchEvent>(event)) {
        dispatchTouches(touches);
    } else if (auto* mouse = ncast<NGLMouseEvent>(event)) {
        if (NRef<NGLNotifierRenderer> root = rootRenderer()) root->setPointerLocation(mouse->location());
        dispatchPointer(event, true);
    } else if (auto* tablet = ncast<NGLTabletEvent>(event)) {
        if (NRef<NGLNotifierRenderer> root = rootRenderer()) root->setPointerLocation(tablet->location());
        dispatchPointer(event, false);
    } else if (auto* hiLevel = ncast<NGLHiLevelEvent>(event)) {
        dispatchHiLevel(hiLevel);
    }
    // Keyboard events and every other class: nothing takes them here.
}

// ---- members ----

NRef<NGLSceneObject> NGLRenderManager::hoveredObject() {
    NLockGuard guard(lock_);
    return NRef<NGLSceneObject>(static_cast<NGLSceneObject*>(hovered_));
}

NRef<NGLSceneObject> NGLRenderManager::touchCaptureObject() {
    NLockGuard guard(lock_);
    return NRef<NGLSceneObject>(static_cast<NGLSceneObject*>(touchCapture_));
}

NRef<NGLSceneObject> NGLRenderManager::eventReceiverForClass(const char* className) {
    if (!className) return nullptr;
    NLockGuard guard(lock_);
    auto found = eventReceivers_.find(className);
    return found == eventReceivers_.end() ? nullptr : found->second;
}

void NGLRenderManager::setHoveredObject(NGLSceneObject* object) {
    NRef<NGLSceneObject> previous = hoveredObject();
    hoverChanged_.perform(previous, NRef<NGLSceneObject>(object));
    NObject* old = nullptr;
    {
        NLockGuard guard(lock_);
        old = hovered_;
        hovered_ = nullptr;
        if (object && !shutDown_) {
            object->retain();
            hovered_ = object;
        }
    }
    if (old) old->release();
}

void NGLRenderManager::setTouchCaptureObject(NGLSceneObject* object) {
    NObject* old = nullptr;
    {
        NLockGuard guard(lock_);
        old = touchCapture_;
        touchCapture_ = nullptr;
        if (object && !shutDown_) {
            object->retain();
            touchCapture_ = object;
        }
    }
    if (old) old->release();
}

void NGLRenderManager::releaseInputMembers() {
    NObject* capture = touchCapture_;
    NObject* hovered = hovered_;
    touchCapture_ = hovered_ = nullptr;
    std::map<std::string, NRef<NGLSceneObject>> receivers;
    receivers.swap(eventReceivers_);
    if (capture) capture->release();
    if (hovered) hovered->release();
}

// ---- touches ----

void NGLRenderManager::dispatchTouches(NGLMultiTouchEvent* event) {
    if (NRef<NGLSceneObject> capture = touchCaptureObject()) {
        capture->handleTouches(event);
        event->setUnhandled(false);
        runRecognizers(capture.get(), event);
        if (event->allTouchesEnded()) setTouchCaptureObject(nullptr);
        return;
    }
    std::vector<NRef<NGLSceneObject>> receivers;
    NRef<NArray> touches(event->touches());
    NRef<NArray> trees = renderers();
    for (uint64_t i = 0; i < touches->count() && !touchCaptureObject(); ++i) {
        auto* touch = static_cast<NGLTouch*>(touches->objectAtIndexNoRetain(i));
        if (NGLSceneObject* view = touch->view()) {
            NRef<NGLSceneObject> keep(view);
            NRef<NArray> one = NArray::arrayWithObject(touch);
            NRef<NGLMultiTouchEvent> single = NGLMultiTouchEvent::eventWithTouches(one.get(), event);
            view->handleTouches(single.get());
            bool listed = false;
            for (auto& receiver : receivers) listed = listed || receiver.get() == view;
            if (!listed) receivers.push_back(keep);
            continue;
        }
        TouchSearch search{event, touch, i, true, &receivers};
        nglRenderManagerEventsTopDown(trees.get(),
                                      [&](NGLSceneObject* tree) { return hitTestTouch(tree, search); });
    }
    for (auto& receiver : receivers) runRecognizers(receiver.get(), event);
    for (uint64_t i = 0; i < touches->count(); ++i) {
        auto* touch = static_cast<NGLTouch*>(touches->objectAtIndexNoRetain(i));
        if (touch->phase() == kNGLTouchLifted) touch->setView(nullptr);
    }
}

// Answers whether the search goes on.
bool NGLRenderManager::hitTestTouch(NGLSceneObject* object, TouchSearch& search) {
    if (!object->isVisibleAndEnabled() || !object->userInteractionEnabled()) return true;
    bool accepts = object->acceptsTouch(search.touch);
    if (!accepts && !(search.index == 0 && search.event->containsTouchOf(object) >= 0)) return true;
    NRef<NArray> children = object->children();
    nglRenderManagerEventsTopDown(children.get(),
                                  [&](NGLSceneObject* child) { return hitTestTouch(child, search); });
    if (!search.searching) return false;
    if (object->capturesTouches()) {
        if (search.index != 0) return true;
        object->handleTouches(search.event);
        if (nglRenderManagerEventsTaken(search.event)) {
            setTouchCaptureObject(object);
            search.searching = false;
        }
        return search.searching;
    }
    if (!accepts) return true;
    for (auto& receiver : *search.receivers) {
        if (receiver.get() == object) {
            search.touch->setView(object);
            search.searching = false;
            return false;
        }
    }
    NRef<NArray> one = NArray::arrayWithObject(search.touch);
    NRef<NGLMultiTouchEvent> single = NGLMultiTouchEvent::eventWithTouches(one.get(), search.event);
    object->handleTouches(single.get());
    if (nglRenderManagerEventsTaken(single.get())) {
        search.touch->setView(object);
        search.receivers->push_back(NRef<NGLSceneObject>(object));
        search.searching = false;
    }
    return search.searching;
}

void NGLRenderManager::runRecognizers(NGLSceneObject* object, NGLMultiTouchEvent* event) {
    NMutableArray* list = object->gestureRecognizers();
    if (!list || list->count() == 0) return;
    NRef<NArray> recognizers = NArray::arrayWithArray(list);  // a recognizer may edit the list
    int32_t threshold = -1;
    for (uint64_t i = 0; i < recognizers->count(); ++i) {
        NGLGestureRecognizer* recognizer = nglMultiTouchRecognizer(recognizers->objectAtIndexNoRetain(i));
        if (!recognizer) continue;  // the bare base class watches nothing and is never run
        int32_t priority = recognizer->priority();
        if (priority < threshold) {
            recognizer->reset();
        } else if (recognizer->handleTouchesEvent(event) == kNGLRecognizerStateRecognized) {
            threshold = priority;
        }
    }
}

// ---- mouse and tablet ----

void NGLRenderManager::dispatchPointer(NGLEvent* event, bool isMouse) {
    PointerSearch search{event, isMouse, false, NPoint{0, 0}, true};
    if (isMouse) {
        auto* mouse = static_cast<NGLMouseEvent*>(event);
        search.hovers = mouse->type() == kNGLMouseMove;
        search.location = mouse->location();
    } else {
        auto* tablet = static_cast<NGLTabletEvent*>(event);
        search.hovers = !tablet->isPrimaryButtonDown();
        search.location = tablet->location();
    }
    if (NRef<NGLSceneObject> tracking = trackingObject()) {
        if (search.hovers) {
            bool inside = isMouse ? tracking->acceptsMouseEvent(static_cast<NGLMouseEvent*>(event))
                                  : tracking->acceptsTabletEvent(static_cast<NGLTabletEvent*>(event));
            if (inside) {
                hoverAfterPointerEvent(tracking.get(), search.location);
            } else if (hoveredObject() == tracking) {
                nglRenderManagerEventsHover(tracking.get(), search.location, kNGLPhaseEnded);
                setHoveredObject(nullptr);
            }
        }
        if (isMouse)
            tracking->handleMouseEvent(static_cast<NGLMouseEvent*>(event));
        else
            tracking->handleTabletEvent(static_cast<NGLTabletEvent*>(event));
        event->setUnhandled(false);
        return;
    }
    NRef<NArray> trees = renderers();
    nglRenderManagerEventsTopDown(trees.get(),
                                  [&](NGLSceneObject* tree) { return hitTestPointer(tree, search); });
    if (!search.searching) return;
    if (NRef<NGLSceneObject> hovered = hoveredObject()) {
        nglRenderManagerEventsHover(hovered.get(), search.location, kNGLPhaseEnded);
        setHoveredObject(nullptr);
    }
}

bool NGLRenderManager::hitTestPointer(NGLSceneObject* object, PointerSearch& search) {
    if (!object->isVisibleAndEnabled() || !object->userInteractionEnabled()) return true;
    bool accepts = search.isMouse ? object->acceptsMouseEvent(static_cast<NGLMouseEvent*>(search.event))
                                  : object->acceptsTabletEvent(static_cast<NGLTabletEvent*>(search.event));
    if (!accepts) return true;
    NRef<NArray> children = object->children();
    nglRenderManagerEventsTopDown(children.get(),
                                  [&](NGLSceneObject* child) { return hitTestPointer(child, search); });
    if (!search.searching) return false;
    if (search.isMouse)
        object->handleMouseEvent(static_cast<NGLMouseEvent*>(search.event));
    else
        object->handleTabletEvent(static_cast<NGLTabletEvent*>(search.event));
    if (!nglRenderManagerEventsTaken(search.event)) return true;
    search.searching = false;
    if (search.hovers) hoverAfterPointerEvent(object, search.location);
    return false;
}

// The object under the pointer took a move: phase 1 when it already was the hovered object; else it
// enters (phase 0), the previous one leaves (phase 2) and it becomes the hovered object.
void NGLRenderManager::hoverAfterPointerEvent(NGLSceneObject* object, NPoint location) {
    NRef<NGLSceneObject> previous = hoveredObject();
    if (previous.get() == object) {
        nglRenderManagerEventsHover(object, location, kNGLPhaseChanged);
        return;
    }
    nglRenderManagerEventsHover(object, location, kNGLPhaseBegan);
    if (previous) nglRenderManagerEventsHover(previous.get(), location, kNGLPhaseEnded);
    setHoveredObject(object);
}

// ---- high-level events ----

void NGLRenderManager::dispatchHiLevel(NGLHiLevelEvent* event) {
    if (event->deferred()) {
        NLockGuard guard(lock_);
        if (NGLRenderersHolder* target = holder())
            setValueForKey(target, event, kNGLRenderersHolderDeferredEvent);
        return;
    }
    if (std::strcmp(event->className(), NGLMouseOverWindowEvent::kClass) == 0) {
        if (event->phase() == kNGLPhaseBegan) {
            NRef<NGLMouseEvent> move = NGLMouseEvent::eventAtLocation(event->location());
            handleEvent(move.get());
            return;
        }
        if (NRef<NGLSceneObject> tracking = trackingObject()) {
            tracking->handleEvent(event);
            event->setUnhandled(false);
        }
        if (NRef<NGLSceneObject> hovered = hoveredObject()) {
            nglRenderManagerEventsHover(hovered.get(), event->location(), kNGLPhaseEnded);
            setHoveredObject(nullptr);
        }
        return;
    }
    std::string eventClass = event->className();
    if (NRef<NGLSceneObject> receiver = eventReceiverForClass(eventClass.c_str())) {
        receiver->handleEvent(event);
        event->setUnhandled(false);
        if (event->phase() == kNGLPhaseEnded) {
            NLockGuard guard(lock_);
            eventReceivers_.erase(eventClass);
        }
        return;
    }
    NRef<NArray> trees = renderers();
    nglRenderManagerEventsTopDown(trees.get(),
                                  [&](NGLSceneObject* tree) { return hitTestHiLevel(tree, event); });
}

bool NGLRenderManager::hitTestHiLevel(NGLSceneObject* object, NGLHiLevelEvent* event) {
    if (!object->isVisibleAndEnabled() || !object->userInteractionEnabled() || !object->acceptsEvent(event))
        return true;
    bool searching = true;
    NRef<NArray> children = object->children();
    nglRenderManagerEventsTopDown(children.get(), [&](NGLSceneObject* child) {
        searching = hitTestHiLevel(child, event);
        return searching;
    });
    if (!searching) return false;
    object->handleEvent(event);
    if (!nglRenderManagerEventsTaken(event)) return true;
    if (event->phase() != kNGLPhaseEnded) {
        NLockGuard guard(lock_);
        if (!shutDown_) eventReceivers_[event->className()] = NRef<NGLSceneObject>(object);
    }
    return false;
}

void NGLRenderManager::dispatchDeferredEvent(NGLHiLevelEvent* event) {
    NRef<NGLHiLevelEvent> keep(event);
    NRef<NArray> trees;
    {
        NLockGuard guard(lock_);
        if (!holder_) return;
        trees = NArray::arrayWithArray(holder_->appliedRenderers());
    }
    bool handled = false;
    nglRenderManagerEventsTopDown(trees.get(), [&](NGLSceneObject* object) {
        auto* tree = ncast<NGLRenderTree>(object);
        if (!tree || !tree->isPickableNow()) return true;
        if (tree->dispatchEventByPicking(event)) handled = true;
        bool passedOn = event->unhandled();
        event->setUnhandled(false);
        return passedOn;
    });
    if (!handled) unhandledEvent_.perform(keep);
}
