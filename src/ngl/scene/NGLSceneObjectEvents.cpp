// The scene object's hit tests and event forwarding: an event that no object takes travels up the
// tree and comes back to the dispatcher marked unhandled.
#include <cstring>

#include "ngl/NGLRenderManager.h"
#include "ngl/scene/NGLEvent.h"
#include "ngl/scene/NGLSceneObject.h"

bool NGLSceneObject::acceptsTouch(NGLTouch* /*touch*/) {
    return false;
}

bool NGLSceneObject::acceptsMouseEvent(NGLMouseEvent* /*event*/) {
    return false;
}

bool NGLSceneObject::acceptsTabletEvent(NGLTabletEvent* /*event*/) {
    return false;
}

bool NGLSceneObject::acceptsHiLevelEvent(NGLHiLevelEvent* /*event*/) {
    return false;
}

void NGLSceneObject::touchesEvent(NGLMultiTouchEvent* event) {
    if (NRef<NGLSceneObject> up = parent())
        up->touchesEvent(event);
    else if (event)
        event->setUnhandled(true);
}

void NGLSceneObject::mouseEvent(NGLMouseEvent* event) {
    if (NRef<NGLSceneObject> up = parent())
        up->mouseEvent(event);
    else if (event)
        event->setUnhandled(true);
}

void NGLSceneObject::tabletEvent(NGLTabletEvent* event) {
    if (NRef<NGLSceneObject> up = parent())
        up->tabletEvent(event);
    else if (event)
        event->setUnhandled(true);
}

void NGLSceneObject::handleEvent(NGLHiLevelEvent* event) {
    if (NRef<NGLSceneObject> up = parent())
        up->handleEvent(event);
    else if (event)
        event->setUnhandled(true);
    // The pointer left the window: a press this object tracks ends here.
    if (!event || std::strcmp(event->className(), NGLMouseOverWindowEvent::kClass) != 0) return;
    NGLRenderManager* manager = renderManager();
    if (manager && manager->trackingObject() == this) manager->setTrackingObject(nullptr);
}

void NGLSceneObject::trackingEnded(NGLSceneObject* /*newTrackingObject*/) {}
