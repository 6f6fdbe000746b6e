// The scene object's hit tests and event forwarding: an event that no object takes travels up the
// tree and comes back to the dispatcher marked unhandled.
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
}

void NGLSceneObject::trackingEnded(NGLSceneObject* /*newTrackingObject*/) {}
