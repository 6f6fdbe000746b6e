// The images a viewer window loads, in one table: the render view's overlay pictures (by name, through
// the program's image store), the floating toolbar's buttons (a base name and a state suffix), its
// background and handle, and the toolbar sliders' pictures. The code takes its names from here, and a
// test walks the table and finds every file (and its "_2x" form) in resources/, so a session never
// ends for a picture the program lacks.
//
// Plain data: any thread.
#pragma once

#include <cstddef>
#include <string>

// ---- the player panel's pictures: a name stands for "images/viewer/player/<name>.png" ----
constexpr const char* kQDPlayerImageFolder = "images/viewer/player/";

// Loaded in this order when a player panel is made.
constexpr const char* kQDPlayerImages[] = {
    "PPSlider",      "PPRestart",    "PPRestartHover",  "PPPlay",         "PPPlayHover", "PPPlayDisabled",
    "PPPause",       "PPPauseHover", "PPPauseDisabled", "PPMute",         "PPMuteHover", "PPUnmute",
    "PPUnmuteHover", "PPSliderKnob", "PPSpeedUp",       "PPSpeedUpHover", "PPSpeedDown", "PPSpeedDownHover",
};
constexpr size_t kQDPlayerImageCount = sizeof(kQDPlayerImages) / sizeof(kQDPlayerImages[0]);

inline std::string qdPlayerImagePath(const char* name) {
    return std::string(kQDPlayerImageFolder) + name + ".png";
}

// ---- overlay pictures: a name stands for "images/viewer/<name>.png" ----
constexpr const char* kQDViewerOverlayFolder = "images/viewer/";

// Checked in this order when a render view is made.
constexpr const char* kQDViewerOverlayImages[] = {
    "tooltip_bg",
    "notifier_bg",
    "shortcut_tooltip_bg",
    "notifier_cb_send",
    "notifier_cb_get",
    "notifier_lock",
    "notifier_unlock",
    "notifier_observe",
    "notifier_display_sleep",
    "bg",
    "scroller",
    "shadow",
    "spinner",
    "panel_bg",
    "panel_copy_hovered",
    "panel_copy_pushed",
    "panel_copy_normal",
    "RecIndicator",
};
constexpr size_t kQDViewerOverlayImageCount =
    sizeof(kQDViewerOverlayImages) / sizeof(kQDViewerOverlayImages[0]);

inline std::string qdViewerOverlayImagePath(const char* name) {
    return std::string(kQDViewerOverlayFolder) + name + ".png";
}

// ---- the floating toolbar ----
constexpr const char* kQDToolbarImageFolder = "images/new_design/win/viewer_new/";
constexpr const char* kQDToolbarBackgroundImage =
    "images/new_design/win/viewer_new/toolbar_back_triple_right.png";
constexpr const char* kQDToolbarHandleImage = "images/new_design/win/viewer_new/handler.png";

// A button's control key and the base name of its pictures.
struct QDToolbarImageBase {
    const char* key;
    const char* base;
};

constexpr QDToolbarImageBase kQDToolbarImageBases[] = {
    {"connectionInfoButton", "info"},
    {"controlMode", "control"},
    {"observeMode", "observe"},
    {"zoomActual", "zoom_actual"},
    {"zoomFit", "zoom_fit"},
    {"__pintoolbar__", "pin"},
    {"__fullscreen__", "fullscreen"},
    {"__more__", "more"},
    {"screenLock", "lock"},
    {"screenUnlock", "unlock"},
    {"ftButton", "ft"},
    {"chatButton", "chat"},
    {"screenshotButton", "screenshot"},
    {"recordingStop", "stop"},
    {"__minimize__", "minimize"},
    {"__close__", "close"},
    {"cadButton", "cad"},
    {"clipboardButton", "cb_sync"},
};

// Selector buttons: "displaySelector" shows "displays", "scaleSelector" "scale", any other "extras".
constexpr const char* kQDToolbarSelectorBases[] = {"displays", "scale", "extras"};

// Button states and the suffix of each state's picture (empty: the plain picture).
enum QDToolbarButtonState : int {
    kQDToolbarStateNormal = 0,
    kQDToolbarStateHover = 1,
    kQDToolbarStatePressed = 2,
    kQDToolbarStateSelected = 3,
    kQDToolbarStateSelectedHover = 4,
    kQDToolbarStateSelectedPressed = 5,
    kQDToolbarStateDisabled = 6,
    kQDToolbarStateCount = 7,
};
constexpr const char* kQDToolbarStateSuffixes[kQDToolbarStateCount] = {
    "", "_hover", "_pressed", "_pressed", "_pressed_hover", "", "_disabled",
};

// The base name of a button key; null when the key has no pictures.
inline const char* qdToolbarImageBase(const std::string& key) {
    for (const QDToolbarImageBase& entry : kQDToolbarImageBases)
        if (key == entry.key) return entry.base;
    return nullptr;
}

// The selector's base name for its item type.
inline const char* qdToolbarSelectorBase(const std::string& type) {
    if (type == "displaySelector") return kQDToolbarSelectorBases[0];
    if (type == "scaleSelector") return kQDToolbarSelectorBases[1];
    return kQDToolbarSelectorBases[2];
}

inline std::string qdToolbarImagePath(const char* base, int state) {
    if (state < 0 || state >= kQDToolbarStateCount) state = kQDToolbarStateNormal;
    return std::string(kQDToolbarImageFolder) + base + kQDToolbarStateSuffixes[state] + ".png";
}

// ---- the toolbar's sliders ----
constexpr const char* kQDSliderImageFolder = "images/new_design/win/viewer_new/slider/";
constexpr const char* kQDSliderBodyImage = "images/new_design/win/viewer_new/slider/body.png";
constexpr const char* kQDSliderKnobImages[] = {
    "images/new_design/win/viewer_new/slider/knob.png",
    "images/new_design/win/viewer_new/slider/knob_hover.png",
    "images/new_design/win/viewer_new/slider/knob_pressed.png",
    "images/new_design/win/viewer_new/slider/knob_disabled.png",
};

// The left and right icons of a slider by its item type.
struct QDSliderIcons {
    const char* type;  // null: any other type
    const char* left;
    const char* right;
};
constexpr QDSliderIcons kQDSliderIcons[] = {
    {"qualitySlider", "tarn_video", "tarn_nvs"},
    {"ssQualitySlider", "mac_bad", "mac_good"},
    {nullptr, "win_bad", "win_good"},
};

inline const QDSliderIcons& qdSliderIcons(const std::string& type) {
    for (const QDSliderIcons& entry : kQDSliderIcons)
        if (!entry.type || type == entry.type) return entry;
    return kQDSliderIcons[2];
}

inline std::string qdSliderIconPath(const char* name) {
    return std::string(kQDSliderImageFolder) + name + ".png";
}
