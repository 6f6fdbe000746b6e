// The alerts the clipboard client draws over the remote screen while files travel through file
// contracts, and what it needs of the renderers that draw them.
//
// A renderer holder (the session's renderer, when it implements `MQDClipboardAlertHolder`) lists its
// renderers; each one that implements `MQDClipboardAlertRenderer` shows every alert and reports how
// it ended to its alert-result listeners: kQDClipboardAlertButton when the user tapped the button,
// kQDClipboardAlertTappedOutside when the alert was tapped outside its button (also on a disabled
// button), kQDClipboardAlertFaded when it faded out by itself.
//
// Threads: `showAlert` and the result listeners run on the main thread; the listener lists are also
// edited from the clipboard channel's threads, so a renderer serialises them itself. The holder tells
// its listeners on the main thread when a renderer comes or goes, so an alert reaches every renderer
// shown at the time.
#pragma once

#include <cstdint>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NSelector.h"
#include "foundation/text/NString.h"

enum QDClipboardAlertResult : int32_t {
    kQDClipboardAlertButton = 0,
    kQDClipboardAlertFaded = -2,
    kQDClipboardAlertTappedOutside = -3,
};

// Keys of an alert's style dictionary.
constexpr char kQDClipboardAlertStyleBackground[] = "background";
constexpr char kQDClipboardAlertStylePosition[] = "position";
constexpr char kQDClipboardAlertStyleTextColor[] = "textColor";
constexpr char kQDClipboardAlertStylePaddingTop[] = "paddingTop";
constexpr char kQDClipboardAlertStylePaddingBottom[] = "paddingBottom";
constexpr char kQDClipboardAlertStylePaddingLeft[] = "paddingLeft";
constexpr char kQDClipboardAlertStylePaddingRight[] = "paddingRight";
constexpr char kQDClipboardAlertStyleNormalButton[] = "normalButtonBackground";
constexpr char kQDClipboardAlertStylePushedButton[] = "pushedButtonBackground";
constexpr char kQDClipboardAlertStyleHoveredButton[] = "hoveredButtonBackground";
constexpr char kQDClipboardAlertStyleButtonEnabled[] = "yesButtonEnabled";
// An alert's duration that keeps it until the user closes it.
constexpr double kQDClipboardAlertUntilClosed = -1.0;

class MQDClipboardAlertRenderer : public virtual MObject {
    N_INTERFACE(MQDClipboardAlertRenderer)
public:
    using ResultSelector = NSelectorOf<int32_t>;
    // Shows one alert with one button titled `button`, styled by `style` (keys above), for
    // `duration` seconds (kQDClipboardAlertUntilClosed: until closed).
    virtual void showAlert(NString* text, NString* button, NDictionary* style, double duration) = 0;
    virtual void addAlertResultSelector(ResultSelector* selector) = 0;
    virtual void removeAlertResultSelectorsForTarget(MObject* target) = 0;

protected:
    ~MQDClipboardAlertRenderer() override = default;
};

class MQDClipboardAlertHolder : public virtual MObject {
    N_INTERFACE(MQDClipboardAlertHolder)
public:
    using RenderersChangedSelector = NSelectorOf<>;
    // The holder's renderers, in order.
    virtual NRef<NArray> alertRenderers() = 0;
    // Performed on the main thread each time a renderer comes or goes (the listener asks
    // `alertRenderers` again); a holder whose renderers never change keeps no listeners.
    virtual void addAlertRenderersChangedSelector(RenderersChangedSelector* /*selector*/) {}
    virtual void removeAlertRenderersChangedSelectorsForTarget(MObject* /*target*/) {}

protected:
    ~MQDClipboardAlertHolder() override = default;
};
