// The toolbar and menu model of a viewer window: a tree of foundation dictionaries that describes every
// button, selector, slider, label and menu entry of the floating toolbar, its dropdowns and its "more"
// menu, with the title, state, action name and parameter of each (names in QDViewerModelNames.h). The
// viewer makes a fresh builder for every build; the tree it returns is new and is never changed after
// it is handed over, so the toolbar may keep it and compare the next one with `isEqual`.
//
// Tree shape: the model is {"items": [item...], "isDisabled": bool}. An item is a dictionary with a
// "type": "button", group ("zoomButtons", ... with "items" of buttons and a "menuForm"), selector
// ("displaySelector", "scaleSelector", "otherSelector" with "title", "children", "menuForm"), slider
// ("qualitySlider", "ssQualitySlider", "bppSlider" with "title", "values", "valueMin", "valueMax",
// "valueSelected", "menuForm"), "space", "flex" or "recLabel" ("menuForm"). Menu entries are
// "menuitem" ("title", "isActive", "isDisabled", "isExclusive", optional "action", "param",
// "children"), "submenu" ("title", "children") and "separator". Booleans are the shared true and false
// numbers; titles are translated.
//
// Update in place or rebuild: the toolbar rebuilds its controls when the sequence of item types
// changes and otherwise updates them in place (`QDViewerActionsModel::itemTypes` and
// `sameItemTypes`).
//
// Threading: GUI thread only. Lifetime: reference counted; the builder keeps nothing between calls.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NObject.h"

class MQDPlaybackControl;
class NString;
class QDCloudSettings;
class QDGSConnection;
class QDServerInfo;
class QDViewerWithActions;
class RFBServerSettings;

// Where the model looks up what lies outside the viewer: the cloud computer and stored computer of a
// serverUid, the gateway session and whether session recording is allowed. The defaults use the shared
// server list, the shared gateway connection and the shared policy service; tests give their own.
struct QDViewerModelEnvironment {
    std::function<NRef<QDCloudSettings>(NString* uid)> cloudServerWithUid;
    // The scanned server information of the stored computer with the uid (none: null).
    std::function<NRef<QDServerInfo>(NString* uid)> storedServerInfoWithUid;
    // The scanned server information of a cloud computer.
    std::function<NRef<QDServerInfo>(QDCloudSettings* cloud)> cloudServerInfo;
    std::function<NRef<QDGSConnection>()> gateway;
    // Each answers for the gateway connection given (never null when called).
    std::function<bool(QDGSConnection*)> canViewReports;
    std::function<bool(QDGSConnection*)> canRunSystemActions;
    std::function<bool(QDGSConnection*)> canChat;
    std::function<bool()> sessionRecordingAllowed;

    // The process's own lookups.
    static const QDViewerModelEnvironment& standard();
    // Replaces the one the builders use (tests); an empty function keeps the standard one's.
    static void setCurrent(const QDViewerModelEnvironment& environment);
    static void resetCurrent();
    static const QDViewerModelEnvironment& current();
};

class QDViewerActionsModel : public NObject {
    N_OBJECT(QDViewerActionsModel)
public:
    QDViewerActionsModel() = default;
    void* cast(const char* token) override;

    // ---- models ----
    // The full toolbar and menu model of a window. `windowController` (the viewer's link of that window)
    // is the parameter of the zoom actions, so zooming applies to that window.
    NRef<NMutableDictionary> buildActionsModel(QDViewerWithActions* viewer, NObject* windowController);
    // The smaller model shown while a recording plays.
    NRef<NMutableDictionary> buildPlayerModel(QDViewerWithActions* viewer, NObject* windowController);
    // The player panel's record: "isPlaying", "isFinished", "volume", "speedString", "position" (0..1),
    // "positionString", "durationString". A null control gives a stopped record at 0.
    NRef<NMutableDictionary> playerState(MQDPlaybackControl* control, bool finished, NString* speedText);
    // "REC: h:mm:ss" for the viewer's recording duration.
    NRef<NString> recordingTimeText(QDViewerWithActions* viewer);
    // "h:mm:ss" with hours, "mm:ss" without (minutes and seconds 0-59). Negative, non-finite or huge
    // values are clamped to the representable range.
    static NRef<NString> timeString(double seconds, bool withHours);

    // ---- update in place or rebuild ----
    // The "type" of each item of the model's "items", in order (empty for a model without items).
    static NRef<NArray> itemTypes(NDictionary* model);
    // Same item types in the same order: the toolbar updates its controls in place.
    static bool sameItemTypes(NDictionary* model, NArray* types);

    // ---- item builders: each makes one dictionary and appends it to the list ----
    // An item of the type with its menu form (none: no "menuForm").
    NRef<NMutableDictionary> addItem(NMutableArray* list, const char* type, NDictionary* menuForm);
    NRef<NMutableDictionary> addGroup(NMutableArray* list, const char* type, NArray* buttons,
                                      NDictionary* menuForm);
    // A selector; its menu form is a menu item with the same title and children, not exclusive.
    NRef<NMutableDictionary> addSelector(NMutableArray* list, const char* type, NString* title,
                                         NArray* entries);
    // A slider over the choices (menu items); its menu form is an exclusive menu item with them.
    NRef<NMutableDictionary> addSlider(NMutableArray* list, const char* type, NString* title,
                                       NArray* choices);
    NRef<NMutableDictionary> addButton(NMutableArray* list, NString* title, bool isActive, bool isDisabled,
                                       const char* action, NObject* param);
    NRef<NMutableDictionary> menuItem(NString* title, bool isActive, bool isDisabled, bool isExclusive,
                                      const char* action, NObject* param, NArray* children);
    NRef<NMutableDictionary> addMenuItem(NMutableArray* list, NString* title, bool isActive, bool isDisabled,
                                         bool isExclusive, const char* action, NObject* param);
    NRef<NMutableDictionary> addSubmenu(NMutableArray* list, NString* title, NArray* entries);
    // Appends nothing when the list's last entry is already a separator.
    void addSeparator(NMutableArray* list);

protected:
    ~QDViewerActionsModel() override = default;
};
