// The floating toolbar of one viewer window: turns the viewer's toolbar and menu model into the
// scene's controls inside the renderer's overlay toolbar (QDGLToolbar), keeps them in step with later
// models (a model whose item types are unchanged updates the controls in place; any other rebuilds
// the toolbar), and turns clicks, slider moves, menu choices and a double tap into viewer actions or
// window commands. Its dropdowns and the "more" menu are given to it (MQDToolbarMenus); its pictures come
// from the render view's image store (viewer/QDViewerImageNames.h).
//
// Buttons carry tags that their click handler dispatches on: a selector's or single button's tag is
// its item's index in the model's "items"; the fixed and group buttons have the negative tags below.
//
// Threading: GUI thread only (models from the viewer, clicks and taps from the scene's event
// handling, menu signals from Qt). Lifetime: reference counted; lives as long as its viewer window.
// The destructor (and every rebuild) takes the controller's listeners off the old controls and the
// toolbar, so a scene object that outlives it calls nothing.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NObject.h"
#include "viewer/qt/QDQtViewerWindowController.h"
#include "viewer/qt/actions/QDViewerToolbarMenus.h"

class NGLButton;
class NGLControl;
class NGLSceneObject;
class NGLTextLabel;
class NGLTickedSlider;
class NGLToolbar;
class NString;
class QDGLToolbar;
class QDRendererView;

// What the toolbar asks of its viewer (the Qt viewer in the program, a recording fake in tests).
class MQDToolbarViewer {
public:
    virtual void performAction(NString* action, NObject* param) = 0;
    virtual void minimize() = 0;
    virtual void closeViewer(bool confirm) = 0;
    virtual void setToolbarPinned(bool pinned) = 0;
    virtual void setFullscreen(bool on) = 0;

protected:
    ~MQDToolbarViewer() = default;
};

// The toolbar's Qt menus as the controller drives them: the selectors' dropdowns and the "more" menu
// (QDViewerToolbarMenus, which calls back through MQDToolbarMenuHost).
class MQDToolbarMenus {
public:
    virtual ~MQDToolbarMenus() = default;
    virtual void beginBuild() = 0;
    virtual void teardown() = 0;
    virtual void setSelectorMenu(int64_t index, NDictionary* item, bool disabled) = 0;
    virtual void replaceSelectorMenu(int64_t index, NDictionary* item, bool disabled) = 0;
    virtual void clearMenuParams() = 0;
    virtual void modelChanged() = 0;
    virtual void showSelectorMenu(int64_t index, QPoint globalTopLeft) = 0;
    virtual void showMoreMenu(NDictionary* model, QPoint globalTopLeft) = 0;
    virtual bool isMenuShown() const = 0;
};

// The program's menus: QDViewerToolbarMenus behind the controller's interface.
class QDViewerToolbarQtMenus final : public MQDToolbarMenus {
public:
    explicit QDViewerToolbarQtMenus(MQDToolbarMenuHost* host) : menus_(host) {}
    void beginBuild() override { menus_.beginBuild(); }
    void teardown() override { menus_.teardown(); }
    void setSelectorMenu(int64_t index, NDictionary* item, bool disabled) override {
        (void)menus_.setSelectorMenu(index, item, disabled);
    }
    void replaceSelectorMenu(int64_t index, NDictionary* item, bool disabled) override {
        (void)menus_.replaceSelectorMenu(index, item, disabled);
    }
    void clearMenuParams() override { menus_.clearMenuParams(); }
    void modelChanged() override { menus_.modelChanged(); }
    void showSelectorMenu(int64_t index, QPoint globalTopLeft) override {
        menus_.showSelectorMenu(index, globalTopLeft);
    }
    void showMoreMenu(NDictionary* model, QPoint globalTopLeft) override {
        menus_.showMoreMenu(model, globalTopLeft);
    }
    bool isMenuShown() const override { return menus_.isMenuShown(); }
    QDViewerToolbarMenus& menus() { return menus_; }

private:
    QDViewerToolbarMenus menus_;
};

// Button tags.
enum QDToolbarTag : int32_t {
    kQDToolbarTagZoomFit = -1,
    kQDToolbarTagZoomActual = -2,
    kQDToolbarTagFullscreen = -3,
    kQDToolbarTagPin = -4,
    kQDToolbarTagMore = -5,
    kQDToolbarTagScreenLock = -6,
    kQDToolbarTagScreenUnlock = -7,
    kQDToolbarTagClose = -9,
    kQDToolbarTagControlMode = -10,
    kQDToolbarTagObserveMode = -11,
    kQDToolbarTagMinimize = -12,
};

// Item kinds by their "type".
enum QDToolbarItemKind : int32_t {
    kQDToolbarKindModeButtons = 0,
    kQDToolbarKindZoomButtons = 1,
    kQDToolbarKindLockButtons = 2,
    kQDToolbarKindSelector = 3,
    kQDToolbarKindSingleButton = 4,
    kQDToolbarKindSlider = 5,
    kQDToolbarKindRecordingLabel = 6,
    kQDToolbarKindNothing = 7,
};

class QDViewerToolbarController : public NObject,
                                  public MQDToolbarModelSink,
                                  public MQDToolbarMenuState,
                                  private MQDToolbarMenuHost {
    N_OBJECT(QDViewerToolbarController)
public:
    // Fixed control keys.
    static constexpr char kPinKey[] = "__pintoolbar__";
    static constexpr char kFullscreenKey[] = "__fullscreen__";
    static constexpr char kMoreKey[] = "__more__";
    static constexpr char kMinimizeKey[] = "__minimize__";
    static constexpr char kCloseKey[] = "__close__";
    // Layout, points.
    static constexpr double kMargin = 12;
    static constexpr float kSpacing = 12;
    static constexpr double kSeparatorHeight = 32;
    static constexpr double kToolbarHeight = 44;
    static constexpr double kInitialWidth = 1 << 16;

    QDViewerToolbarController(QDRendererView* renderView, MQDToolbarViewer* viewer);
    void* cast(const char* token) override;
    // The menus (the program's Qt menus from the start, hosted by the controller; tests may give
    // others). Without menus selector and "more" clicks open nothing.
    void setMenus(std::unique_ptr<MQDToolbarMenus> menus) { menus_ = std::move(menus); }
    MQDToolbarMenuHost* menuHost() { return this; }

    static int32_t itemKind(const std::string& type);
    // A slider's value as the index of its "values" entry: the floor, or the ceiling from .5 on.
    static int64_t sliderIndex(double value);

    // ---- MQDToolbarModelSink ----
    void setModel(NDictionary* model) override;
    void setRecordingTime(NString* text) override;
    // ---- MQDToolbarMenuState ----
    bool showsMenu() override { return isMenuShown(); }
    bool isMenuShown() const { return menus_ && menus_->isMenuShown(); }

    // ---- read back (tests) ----
    QDGLToolbar* toolbar() const { return toolbar_.get(); }
    NGLToolbar* itemsBar() const { return itemsBar_.get(); }
    NGLSceneObject* control(const std::string& key) const;
    NGLButton* button(const std::string& key) const;
    NGLTickedSlider* slider(const std::string& type) const;
    NGLTextLabel* recordingLabel() const { return recordingLabel_.get(); }
    NDictionary* model() const { return model_.get(); }
    MQDToolbarMenus* menus() const { return menus_.get(); }
    int64_t buildCount() const { return builds_; }
    // The items bar's children in order (separators included).
    std::vector<NGLSceneObject*> rowChildren() const;
    bool isSeparator(NGLSceneObject* object) const;

    // The click and double-tap handlers (the scene's listeners call them; tests may too).
    void buttonClicked(NGLControl* sender);
    void selectorClicked(NGLControl* sender);
    void sliderChanged(NGLControl* sender);
    void toolbarDoubleTapped();

    // Where the render surface and each control are on the screen (global logical pixels), as one
    // debug log line "placed: [...]." written whenever it changes after a frame: "view x y w h 1" then
    // "key x y w h s" per control (recording label "recordingLabel", the pull handle "handle"), s 1
    // while the control can be hit (shown, enabled, its toolbar fully faded in; the handle: shown).
    // Tools driving the program from outside find its buttons through it.
    std::string placements();

protected:
    ~QDViewerToolbarController() override;

private:
    struct Descriptor {
        std::string key;
        NRef<NString> title;
        bool isActive = false;
        bool isDisabled = false;
    };

    // ---- MQDToolbarMenuHost ----
    void menuPerformAction(NString* action, NObject* param) override;
    void menuHideToolbarUnlessPointerOver() override;
    void menuUnselectControl(NString* key) override;
    bool menuControlFits(NString* key) override;

    void refreshWindowButtons();
    void build();
    void updateInPlace();
    void teardown();
    void reportPlacements();
    NRef<NGLButton> makeButton(const Descriptor& descriptor, int32_t tag, const char* imageBase,
                               bool selector);
    void setButtonImages(NGLButton* button, const char* base, bool toggles, bool disabledImage,
                         bool selectedDisabled);
    void addRowChild(NGLSceneObject* object, const std::string& key);
    void addSeparator();
    void buildGroup(NDictionary* item, int32_t kind, bool disabled);
    void buildSelector(NDictionary* item, int64_t index, bool disabled);
    void buildSingleButton(NDictionary* item, int64_t index, bool disabled);
    void buildSlider(NDictionary* item, int64_t index, bool disabled);
    void buildRecordingLabel();
    void fitRecordingLabel();
    void updateSlider(NDictionary* item, bool disabled);
    void performAction(NString* action, NObject* param);
    void listen(NGLControl* control, void (*handler)(QDViewerToolbarController*, NRef<NGLControl>));
    QPoint globalPointBelow(NGLSceneObject* object);
    // The parameter of the model's group entry for `action` (the zoom entries' window link), or null.
    NObject* groupEntryParam(const std::string& action) const;
    NRef<NBitmap> image(const std::string& path);

    static void onButton(QDViewerToolbarController* self, NRef<NGLControl> sender);
    static void onSelector(QDViewerToolbarController* self, NRef<NGLControl> sender);
    static void onSlider(QDViewerToolbarController* self, NRef<NGLControl> sender);

    NRef<QDRendererView> renderView_;
    MQDToolbarViewer* viewer_;  // not retained
    NRef<NDictionary> model_;
    std::vector<std::string> itemTypes_;
    NRef<QDGLToolbar> toolbar_;
    NRef<NGLToolbar> itemsBar_;
    NRef<NDictionary> lockItem_;
    NRef<NGLTextLabel> recordingLabel_;
    std::map<std::string, NRef<NGLSceneObject>> controls_;
    std::map<std::string, NRef<NGLSceneObject>> rowChildByKey_;  // what the row places for a key
    std::vector<NRef<NGLControl>> listened_;                     // controls whose lists hold us
    std::vector<NRef<NGLSceneObject>> separators_;
    std::vector<NRef<NGLSceneObject>> row_;  // the items bar's children in order
    std::unique_ptr<MQDToolbarMenus> menus_;
    bool built_ = false;
    int64_t builds_ = 0;
    std::string lastPlacements_;  // the last "placed" line's contents
};
