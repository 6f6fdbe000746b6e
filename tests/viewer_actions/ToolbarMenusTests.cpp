// The toolbar's Qt menus over a recording host: exclusive groups and parameters of selector menus,
// actions of replaced menus, open-menu bookkeeping, the "more" menu's entries for the controls left
// out of the row, plain-text titles, a disabled model, and a torn-down bridge. Actions are triggered
// through Qt (QAction::trigger), so the signal path through the bridge is the program's.
#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QEvent>
#include <QMenu>
#include <QPointer>
#include <set>
#include <string>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/qt/NStringQt.h"
#include "viewer/qt/actions/QDViewerActionsModel.h"
#include "viewer/qt/actions/QDViewerModelNames.h"
#include "viewer/qt/actions/QDViewerToolbarMenus.h"

namespace {

NRef<NString> ns(const char* s) {
    return NString::stringWithUTF8String(s);
}

std::string str(NObject* object) {
    NString* text = ncast<NString>(object);
    if (text) return text->UTF8String();
    if (NNumber* number = ncast<NNumber>(object)) return std::to_string(number->longLongValue());
    return object ? "(object)" : "";
}

class RecordingHost final : public MQDToolbarMenuHost {
public:
    void menuPerformAction(NString* action, NObject* param) override {
        performed.push_back(str(action) + (param ? "(" + str(param) + ")" : ""));
    }
    void menuHideToolbarUnlessPointerOver() override { ++hides; }
    void menuUnselectControl(NString* name) override { unselected.push_back(str(name)); }
    bool menuControlFits(NString* name) override { return fitting.count(str(name)) > 0; }

    std::vector<std::string> performed;
    std::vector<std::string> unselected;
    std::set<std::string> fitting;
    int hides = 0;
};

class ToolbarMenusTest : public ::testing::Test {
public:
    void SetUp() override { menus.beginBuild(); }
    void TearDown() override {
        menus.teardown();
        // Menus go through deleteLater, which waits for an event loop: deliver it here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The visible entries as Qt shows them: "|" for a separator, consecutive separators as one, none
    // at either end; a submenu by its title.
    static std::string shown(QMenu* menu) {
        std::vector<std::string> parts;
        for (QAction* action : menu->actions()) {
            if (!action->isVisible()) continue;
            if (action->isSeparator()) {
                if (!parts.empty() && parts.back() != "|") parts.push_back("|");
                continue;
            }
            parts.push_back(action->menu() ? action->text().toStdString() + ">"
                                           : action->data().toString().toStdString());
        }
        while (!parts.empty() && parts.back() == "|") parts.pop_back();
        std::string out;
        for (const std::string& p : parts) out += (out.empty() ? "" : " ") + p;
        return out;
    }
    static QAction* actionNamed(QMenu* menu, const char* name) {
        for (QAction* action : menu->actions())
            if (action->data().toString() == QLatin1String(name)) return action;
        return nullptr;
    }

    NRef<QDViewerActionsModel> builder = nnew<QDViewerActionsModel>();
    RecordingHost host;
    QDViewerToolbarMenus menus{&host};
};

// Exclusive runs: X (active) and Y form one group, Z after the separator another; choosing X does
// nothing, choosing Y performs Y with its parameter; inactive entries are not checkable.
TEST_F(ToolbarMenusTest, ExclusiveRunsAndParameters) {
    NRef<NMutableArray> entries = NMutableArray::array();
    builder->addMenuItem(entries.get(), ns("X").get(), true, false, true, "pickX", ns("x").get());
    builder->addMenuItem(entries.get(), ns("Y").get(), false, false, true, "pickY", ns("y").get());
    builder->addSeparator(entries.get());
    builder->addMenuItem(entries.get(), ns("Z").get(), false, false, true, "pickZ", nullptr);
    builder->addMenuItem(entries.get(), ns("On").get(), true, false, false, "toggle", nullptr);
    NRef<NMutableArray> items = NMutableArray::array();
    NRef<NMutableDictionary> selector =
        builder->addSelector(items.get(), kQDModelTypeOtherSelector, ns("Other").get(), entries.get());
    QMenu* menu = menus.setSelectorMenu(3, selector.get(), false);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->property(kQDMenuPropertyMenuType).toString(), QStringLiteral("otherSelector"));
    QAction* x = actionNamed(menu, "pickX");
    QAction* y = actionNamed(menu, "pickY");
    QAction* z = actionNamed(menu, "pickZ");
    QAction* on = actionNamed(menu, "toggle");
    ASSERT_TRUE(x && y && z && on);
    ASSERT_TRUE(x->actionGroup());
    EXPECT_EQ(x->actionGroup(), y->actionGroup());
    EXPECT_NE(z->actionGroup(), x->actionGroup());
    EXPECT_TRUE(x->isCheckable() && x->isChecked());
    EXPECT_FALSE(y->isCheckable());
    EXPECT_TRUE(on->isCheckable() && on->isChecked());  // active, not exclusive
    EXPECT_FALSE(on->actionGroup());
    EXPECT_FALSE(x->property(kQDMenuPropertyIsMore).toBool());

    x->trigger();
    y->trigger();
    z->trigger();
    on->trigger();
    std::vector<std::string> expected{"pickY(y)", "pickZ", "toggle"};
    EXPECT_EQ(host.performed, expected);
}

// Submenus nest with their entries; unknown entry types are skipped; a disabled model disables every
// entry; titles are plain text.
TEST_F(ToolbarMenusTest, SubmenusUnknownTypesDisabledAndPlainTitles) {
    NRef<NMutableArray> inner = NMutableArray::array();
    builder->addMenuItem(inner.get(), ns("1024x768").get(), true, false, true, "displayModeSelect",
                         NNumber::numberWithInt(7).get());
    NRef<NMutableArray> entries = NMutableArray::array();
    builder->addMenuItem(entries.get(), ns("Tom & Jerry\tdesk").get(), false, false, false, "displaySelect",
                         NNumber::numberWithInt(0).get());
    NRef<NMutableDictionary> odd = NMutableDictionary::dictionary();
    odd->setObjectForKey(ns("gauge").get(), ns("type").get());
    entries->addObject(odd.get());
    entries->addObject(NMutableDictionary::dictionary().get());  // no type at all
    builder->addSubmenu(entries.get(), ns("Display 1 resolution").get(), inner.get());
    NRef<NMutableArray> items = NMutableArray::array();
    NRef<NMutableDictionary> selector =
        builder->addSelector(items.get(), kQDModelTypeDisplaySelector, ns("Displays").get(), entries.get());

    QMenu* menu = menus.setSelectorMenu(0, selector.get(), true);
    ASSERT_EQ(menu->actions().size(), 2);
    QAction* display = menu->actions()[0];
    EXPECT_EQ(display->text(), QStringLiteral("Tom && Jerry desk"));
    EXPECT_FALSE(display->isEnabled());
    QAction* submenu = menu->actions()[1];
    ASSERT_TRUE(submenu->menu());
    EXPECT_EQ(submenu->menu()->property(kQDMenuPropertyMenuType), QVariant());
    ASSERT_EQ(submenu->menu()->actions().size(), 1);
    QAction* resolution = submenu->menu()->actions()[0];
    EXPECT_FALSE(resolution->isEnabled());
    EXPECT_TRUE(menus.knowsAction(resolution));

    // Enabled, the nested entry carries its parameter back.
    menu = menus.replaceSelectorMenu(0, selector.get(), false);
    QAction* fresh = menu->actions()[0];
    fresh->trigger();
    std::vector<std::string> expected{"displaySelect(0)"};
    EXPECT_EQ(host.performed, expected);
}

// An action of a menu an update has replaced is ignored until the old menu goes.
TEST_F(ToolbarMenusTest, ActionsOfReplacedMenusAreIgnored) {
    NRef<NMutableArray> entries = NMutableArray::array();
    builder->addMenuItem(entries.get(), ns("Send").get(), false, false, false, "clipboardSend", nullptr);
    NRef<NMutableArray> items = NMutableArray::array();
    NRef<NMutableDictionary> selector =
        builder->addSelector(items.get(), kQDModelTypeOtherSelector, ns("Other").get(), entries.get());
    QMenu* old = menus.setSelectorMenu(1, selector.get(), false);
    QAction* stale = old->actions()[0];
    uint64_t known = menus.knownActionCount();
    QMenu* current = menus.replaceSelectorMenu(1, selector.get(), false);
    EXPECT_NE(old, current);
    EXPECT_EQ(menus.knownActionCount(), known);
    EXPECT_FALSE(menus.knowsAction(stale));
    stale->trigger();
    EXPECT_TRUE(host.performed.empty());
    current->actions()[0]->trigger();
    EXPECT_EQ(host.performed.size(), 1u);
}

// Open menus: each opening is kept; one close removes every entry of its type, the last one lets the
// toolbar hide, and the control of the type is unselected.
TEST_F(ToolbarMenusTest, OpenMenusAreTracked) {
    menus.menuOpened(ns("displaySelector").get());
    menus.menuOpened(ns("displaySelector").get());
    menus.menuOpened(ns("__more__").get());
    menus.menuOpened(nullptr);
    EXPECT_EQ(menus.openMenus().size(), 3u);
    EXPECT_TRUE(menus.isMenuShown());
    menus.menuClosed(ns("displaySelector").get());
    EXPECT_EQ(menus.openMenus().size(), 1u);
    EXPECT_EQ(host.hides, 0);
    menus.menuClosed(ns("__more__").get());
    EXPECT_FALSE(menus.isMenuShown());
    EXPECT_EQ(host.hides, 1);
    std::vector<std::string> unselected{"displaySelector", "__more__"};
    EXPECT_EQ(host.unselected, unselected);
}

// The "more" menu: built once per model, showing only the controls left out of the row; the lock
// group offers only the other state; buttons perform without their parameters.
TEST_F(ToolbarMenusTest, MoreMenuFollowsTheRow) {
    NRef<NMutableDictionary> model = NMutableDictionary::dictionary();
    NRef<NMutableArray> items = NMutableArray::array();
    model->setObjectForKey(items.get(), ns("items").get());
    NRef<NObject> window = NRef<NObject>(nnew<NObject>().get());
    NRef<NMutableArray> zoom = NMutableArray::array();
    builder->addButton(zoom.get(), ns("Actual size").get(), false, false, "zoomActual", window.get());
    builder->addButton(zoom.get(), ns("Zoom to fit").get(), false, false, "zoomFit", window.get());
    builder->addGroup(items.get(), kQDModelTypeZoomButtons, zoom.get(), nullptr);
    builder->addItem(items.get(), kQDModelTypeSpace, nullptr);
    NRef<NMutableArray> lock = NMutableArray::array();
    builder->addButton(lock.get(), ns("Lock screen").get(), false, false, "screenLock", nullptr);
    builder->addButton(lock.get(), ns("Unlock screen").get(), true, false, "screenUnlock", nullptr);
    builder->addGroup(items.get(), kQDModelTypeLockButtons, lock.get(), nullptr);
    NRef<NMutableArray> cad = NMutableArray::array();
    builder->addButton(cad.get(), ns("Send Ctrl+Alt+Del").get(), false, false, "cadSequenceSend",
                       ns("p").get());
    builder->addGroup(items.get(), kQDModelTypeCadButton, cad.get(), nullptr);
    NRef<NMutableArray> choices = NMutableArray::array();
    builder->addMenuItem(choices.get(), ns("8").get(), false, false, true, "bppSet",
                         NNumber::numberWithInt(8).get());
    builder->addMenuItem(choices.get(), ns("32").get(), true, false, true, "bppSet",
                         NNumber::numberWithInt(32).get());
    builder->addSlider(items.get(), kQDModelTypeBppSlider, ns("Quality").get(), choices.get());

    struct Case {
        std::set<std::string> fitting;
        const char* shown;
    } cases[] = {
        {{"zoomActual", "zoomFit", "screenLock", "screenUnlock", "cadButton", "bppSlider"}, ""},
        {{"zoomActual", "zoomFit", "screenLock", "screenUnlock", "cadButton"}, "Quality>"},
        {{"zoomActual", "zoomFit", "screenLock", "screenUnlock"}, "cadSequenceSend | Quality>"},
        {{"zoomActual", "zoomFit"}, "screenLock | cadSequenceSend | Quality>"},
        {{}, "zoomActual zoomFit | screenLock | cadSequenceSend | Quality>"},
        {{"zoomActual", "zoomFit", "cadButton", "bppSlider"}, "screenLock"},
    };
    QMenu* first = nullptr;
    for (Case& c : cases) {
        host.fitting = c.fitting;
        QMenu* more = menus.prepareMoreMenu(model.get());
        ASSERT_TRUE(more);
        if (!first) first = more;
        EXPECT_EQ(more, first);  // not rebuilt between showings of one model
        EXPECT_EQ(shown(more), c.shown);
    }
    EXPECT_EQ(first->property(kQDMenuPropertyMenuType).toString(), QStringLiteral("__more__"));

    host.fitting.clear();
    QMenu* more = menus.prepareMoreMenu(model.get());
    actionNamed(more, "cadSequenceSend")->trigger();
    actionNamed(more, "zoomFit")->trigger();
    actionNamed(more, "screenLock")->trigger();
    QMenu* quality = nullptr;
    for (QAction* action : more->actions())
        if (action->menu()) quality = action->menu();
    ASSERT_TRUE(quality);
    EXPECT_EQ(quality->property(kQDMenuPropertyMenuType).toString(), QStringLiteral("bppSlider"));
    actionNamed(quality, "bppSet")->trigger();  // the 8-bit choice (the active one is not connected)
    std::vector<std::string> expected{"cadSequenceSend", "zoomFit", "screenLock", "bppSet(8)"};
    EXPECT_EQ(host.performed, expected);

    // A new model rebuilds the menu at its next showing; the old one's actions are forgotten.
    QAction* oldAction = actionNamed(more, "zoomFit");
    menus.modelChanged();
    EXPECT_TRUE(menus.isMoreStale());
    QMenu* rebuilt = menus.prepareMoreMenu(model.get());
    EXPECT_NE(rebuilt, more);
    EXPECT_FALSE(menus.knowsAction(oldAction));
}

// After teardown no menu's action reaches the host, even before the menus are deleted.
TEST_F(ToolbarMenusTest, TeardownDetachesTheBridge) {
    NRef<NMutableArray> entries = NMutableArray::array();
    builder->addMenuItem(entries.get(), ns("Show main window").get(), false, false, false, "mainWindowShow",
                         nullptr);
    NRef<NMutableArray> items = NMutableArray::array();
    NRef<NMutableDictionary> selector =
        builder->addSelector(items.get(), kQDModelTypeOtherSelector, ns("Other").get(), entries.get());
    QPointer<QMenu> menu = menus.setSelectorMenu(0, selector.get(), false);
    QPointer<QAction> action = menu->actions()[0];
    menus.teardown();
    ASSERT_TRUE(action);  // deleted later, not yet
    action->trigger();
    EXPECT_TRUE(host.performed.empty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(menu.isNull());
    EXPECT_EQ(menus.knownActionCount(), 0u);
}

}  // namespace
