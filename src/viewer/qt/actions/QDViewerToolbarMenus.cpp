#include "viewer/qt/actions/QDViewerToolbarMenus.h"

#include <QAction>
#include <QActionGroup>
#include <QMouseEvent>
#include <QVariant>
#include <algorithm>
#include <string>

#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/qt/NStringQt.h"
#include "foundation/text/NLocalize.h"
#include "foundation/text/NString.h"
#include "viewer/qt/actions/QDViewerModelNames.h"

namespace {

constexpr char kQDViewerToolbarTag[] = "ViewerToolbar";

NString* menuKey(const char* name) {
    return NString::constantStringNoRetain(name);
}

// What a menu shows is plain text: an ampersand in a name the remote side chose is shown, not taken
// as a keyboard-shortcut marker, and a tab does not split off a shortcut column.
QString plainMenuText(NString* title) {
    QString text = NStringQt::toQString(title);
    text.replace(QLatin1Char('&'), QLatin1String("&&"));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text;
}

NRef<NString> menuStringOf(const QVariant& value) {
    if (!value.isValid()) return NRef<NString>();
    return NStringQt::stringWithQString(value.toString());
}

bool menuFlag(NDictionary* entry, const char* name) {
    return entry && entry->boolForKey(menuKey(name));
}

NRef<NString> menuEntryString(NDictionary* entry, const char* name) {
    if (!entry) return NRef<NString>();
    NString* text = ncast<NString>(entry->objectForKeyNoRetain(menuKey(name)));
    return NRef<NString>(text);
}

// The toolbar's kinds of items (the same split the toolbar controller draws them by).
enum MenuItemKind {
    kMenuKindModeButtons = 0,
    kMenuKindZoomButtons = 1,
    kMenuKindLockButtons = 2,
    kMenuKindSelector = 3,
    kMenuKindSingleButton = 4,
    kMenuKindSlider = 5,
    kMenuKindRecordingLabel = 6,
    kMenuKindSpacing = 7,
};

MenuItemKind menuItemKind(NString* type) {
    auto is = [type](const char* name) { return type && type->isEqual(menuKey(name)); };
    if (is(kQDModelTypeControlObserveButtons)) return kMenuKindModeButtons;
    if (is(kQDModelTypeZoomButtons)) return kMenuKindZoomButtons;
    if (is(kQDModelTypeLockButtons)) return kMenuKindLockButtons;
    if (is(kQDModelTypeDisplaySelector) || is(kQDModelTypeOtherSelector) || is(kQDModelTypeScaleSelector))
        return kMenuKindSelector;
    if (is(kQDModelTypeQualitySlider) || is(kQDModelTypeSsQualitySlider) || is(kQDModelTypeBppSlider))
        return kMenuKindSlider;
    if (is(kQDModelTypeRecLabel)) return kMenuKindRecordingLabel;
    if (is(kQDModelTypeFlex) || is(kQDModelTypeSpace)) return kMenuKindSpacing;
    return kMenuKindSingleButton;
}

std::string menuKeyText(NString* name) {
    return name ? std::string(name->UTF8String()) : std::string();
}

}  // namespace

// ---- menu ----

void QDViewerToolbarMenu::mousePressEvent(QMouseEvent* event) {
    setAttribute(Qt::WA_NoMouseReplay);
    QMenu::mousePressEvent(event);
}

// ---- bridge ----

void QDViewerToolbarControllerQtBridge::actionToggled(bool) {
    if (!menus_) return;
    if (auto* action = qobject_cast<QAction*>(sender())) menus_->actionTriggered(action);
}

void QDViewerToolbarControllerQtBridge::menuAboutToShow() {
    if (!menus_ || !sender()) return;
    NRef<NString> type = menuStringOf(sender()->property(kQDMenuPropertyMenuType));
    menus_->menuOpened(type.get());
}

void QDViewerToolbarControllerQtBridge::menuAboutToHide() {
    if (!menus_ || !sender()) return;
    NRef<NString> type = menuStringOf(sender()->property(kQDMenuPropertyMenuType));
    menus_->menuClosed(type.get());
}

// ---- menus ----

QDViewerToolbarMenus::QDViewerToolbarMenus(MQDToolbarMenuHost* host) : host_(host) {}

QDViewerToolbarMenus::~QDViewerToolbarMenus() {
    teardown();
}

void QDViewerToolbarMenus::beginBuild() {
    if (bridge_) {
        bridge_->detach();
        bridge_->deleteLater();
    }
    bridge_ = new QDViewerToolbarControllerQtBridge(this);
}

void QDViewerToolbarMenus::teardown() {
    if (bridge_) bridge_->detach();
    for (auto& entry : selectorMenus_) closeAndDeleteLater(entry.second.data());
    selectorMenus_.clear();
    menuParams_.clear();
    moreParams_.clear();
    moreEntries_.clear();
    openMenus_.clear();
    closeAndDeleteLater(moreMenu_.data());
    moreMenu_ = nullptr;
    lockSeparator_ = nullptr;
    moreStale_ = true;
    // Deleted later: a bridge whose slot is running (the action that led here) stays valid until it
    // returns.
    if (bridge_) bridge_->deleteLater();
    bridge_ = nullptr;
}

void QDViewerToolbarMenus::closeAndDeleteLater(QMenu* menu) {
    if (!menu) return;
    forgetActions(menu);
    menu->close();
    menu->deleteLater();
}

void QDViewerToolbarMenus::forgetActions(QMenu* menu) {
    if (!menu) return;
    for (QAction* action : menu->actions()) {
        if (QMenu* submenu = action->menu()) forgetActions(submenu);
        knownActions_.erase(std::remove(knownActions_.begin(), knownActions_.end(), action),
                            knownActions_.end());
        menuParams_.erase(action);
        moreParams_.erase(action);
    }
}

bool QDViewerToolbarMenus::knowsAction(QAction* action) const {
    return std::find(knownActions_.begin(), knownActions_.end(), action) != knownActions_.end();
}

QMenu* QDViewerToolbarMenus::buildMenu(QMenu* parent, NString* title, NString* menuType, NArray* entries,
                                       bool isMore, bool disabled) {
    auto* menu = new QDViewerToolbarMenu(plainMenuText(title), parent);
    if (!parent && bridge_) {
        QObject::connect(menu, &QMenu::aboutToShow, bridge_.data(),
                         &QDViewerToolbarControllerQtBridge::menuAboutToShow);
        QObject::connect(menu, &QMenu::aboutToHide, bridge_.data(),
                         &QDViewerToolbarControllerQtBridge::menuAboutToHide);
    }
    if (menuType) menu->setProperty(kQDMenuPropertyMenuType, NStringQt::toQString(menuType));
    QActionGroup* group = nullptr;
    for (uint64_t i = 0; entries && i < entries->count(); ++i) {
        NDictionary* entry = ncast<NDictionary>(entries->objectAtIndexNoRetain(i));
        NRef<NString> type = menuEntryString(entry, kQDModelKeyType);
        if (type && type->isEqual(menuKey(kQDModelTypeMenuItem))) {
            bool active = menuFlag(entry, kQDModelKeyIsActive);
            bool exclusive = menuFlag(entry, kQDModelKeyIsExclusive);
            auto* action = new QAction(plainMenuText(menuEntryString(entry, kQDModelKeyTitle).get()), menu);
            knownActions_.push_back(action);
            action->setCheckable(active);
            action->setChecked(active);
            action->setEnabled(!disabled && !menuFlag(entry, kQDModelKeyIsDisabled));
            action->setData(NStringQt::toQString(menuEntryString(entry, kQDModelKeyAction).get()));
            action->setProperty(kQDMenuPropertyIsMore, isMore);
            if (exclusive) {
                if (!group) group = new QActionGroup(menu);
                group->addAction(action);
            }
            // Choosing the entry already selected in its group does nothing.
            if (!(exclusive && active) && bridge_)
                QObject::connect(action, &QAction::triggered, bridge_.data(),
                                 &QDViewerToolbarControllerQtBridge::actionToggled);
            menu->addAction(action);
            NRef<NMutableDictionary> holder = NMutableDictionary::dictionary();
            if (NObject* param = entry->objectForKeyNoRetain(menuKey(kQDModelKeyParam)))
                holder->setObjectForKey(param, menuKey(kQDMenuKeyParam));
            (isMore ? moreParams_ : menuParams_)[action] = NRef<NDictionary>(holder.get());
        } else if (type && type->isEqual(menuKey(kQDModelTypeSubmenu))) {
            NRef<NArray> children = entry->arrayForKey(menuKey(kQDModelKeyChildren));
            QMenu* submenu = buildMenu(menu, menuEntryString(entry, kQDModelKeyTitle).get(), nullptr,
                                       children.get(), isMore, disabled);
            menu->addMenu(submenu);
        } else if (type && type->isEqual(menuKey(kQDModelTypeSeparator))) {
            menu->addSeparator();
            group = nullptr;
        } else {
            nlog(kQDViewerToolbarTag, this, kNLogLevelWarn, "unknown model type [%s].",
                 type ? type->UTF8String() : "<empty>");
        }
    }
    return menu;
}

QMenu* QDViewerToolbarMenus::setSelectorMenu(int64_t index, NDictionary* item, bool disabled) {
    if (!item) return nullptr;
    NRef<NArray> children = item->arrayForKey(menuKey(kQDModelKeyChildren));
    QMenu* menu = buildMenu(nullptr, menuEntryString(item, kQDModelKeyTitle).get(),
                            menuEntryString(item, kQDModelKeyType).get(), children.get(), false, disabled);
    auto found = selectorMenus_.find(index);
    if (found != selectorMenus_.end()) closeAndDeleteLater(found->second.data());
    selectorMenus_[index] = menu;
    return menu;
}

QMenu* QDViewerToolbarMenus::replaceSelectorMenu(int64_t index, NDictionary* item, bool disabled) {
    return setSelectorMenu(index, item, disabled);
}

QMenu* QDViewerToolbarMenus::selectorMenu(int64_t index) const {
    auto found = selectorMenus_.find(index);
    return found == selectorMenus_.end() ? nullptr : found->second.data();
}

void QDViewerToolbarMenus::clearMenuParams() {
    menuParams_.clear();
}

void QDViewerToolbarMenus::modelChanged() {
    if (moreMenu_) moreMenu_->close();
    moreStale_ = true;
}

void QDViewerToolbarMenus::showSelectorMenu(int64_t index, QPoint globalTopLeft) {
    if (QMenu* menu = selectorMenu(index)) menu->popup(globalTopLeft);
}

void QDViewerToolbarMenus::showMoreMenu(NDictionary* model, QPoint globalTopLeft) {
    if (QMenu* menu = prepareMoreMenu(model)) menu->popup(globalTopLeft);
}

QMenu* QDViewerToolbarMenus::prepareMoreMenu(NDictionary* model) {
    if (moreStale_ || !moreMenu_) rebuildMoreMenu(model);
    syncMoreVisibility(model);
    return moreMenu_.data();
}

// ---- the action's way back ----

void QDViewerToolbarMenus::actionTriggered(QAction* action) {
    if (!action) return;
    NRef<NString> name = menuStringOf(action->data());
    if (!knowsAction(action)) {
        nlog(kQDViewerToolbarTag, this, kNLogLevelInfo, "old menu action {%p} [%N].",
             static_cast<void*>(action), name.get());
        return;
    }
    bool isMore = action->property(kQDMenuPropertyIsMore).toBool();
    const auto& params = isMore ? moreParams_ : menuParams_;
    auto found = params.find(action);
    NRef<NObject> param;
    if (found != params.end() && found->second) param = found->second->objectForKey(menuKey(kQDMenuKeyParam));
    nlog(kQDViewerToolbarTag, this, kNLogLevelInfo, "action [%N], param [%N].", name.get(), param.get());
    if (host_) host_->menuPerformAction(name.get(), param.get());
}

void QDViewerToolbarMenus::menuOpened(NString* menuType) {
    if (!menuType) return;
    nlog(kQDViewerToolbarTag, this, kNLogLevelDebug, "menu [%N] opened.", menuType);
    openMenus_.push_back(NRef<NString>(menuType));
}

void QDViewerToolbarMenus::menuClosed(NString* menuType) {
    if (!menuType) return;
    nlog(kQDViewerToolbarTag, this, kNLogLevelDebug, "menu [%N] closed.", menuType);
    openMenus_.erase(
        std::remove_if(openMenus_.begin(), openMenus_.end(),
                       [menuType](const NRef<NString>& open) { return open->isEqual(menuType); }),
        openMenus_.end());
    if (openMenus_.empty() && host_) host_->menuHideToolbarUnlessPointerOver();
    if (host_) host_->menuUnselectControl(menuType);
}

// ---- the "more" menu ----

void QDViewerToolbarMenus::addMoreEntry(NString* name, QAction* action) {
    if (action) moreEntries_[menuKeyText(name)].push_back(action);
}

std::vector<QAction*> QDViewerToolbarMenus::moreEntriesFor(NString* name) const {
    auto found = moreEntries_.find(menuKeyText(name));
    return found == moreEntries_.end() ? std::vector<QAction*>() : found->second;
}

QAction* QDViewerToolbarMenus::addMoreButtonAction(QMenu* menu, NDictionary* subItem, bool disabled,
                                                   bool checkable, QActionGroup* group) {
    bool active = menuFlag(subItem, kQDModelKeyIsActive);
    auto* action = new QAction(plainMenuText(menuEntryString(subItem, kQDModelKeyTitle).get()), menu);
    knownActions_.push_back(action);
    action->setEnabled(!disabled && !menuFlag(subItem, kQDModelKeyIsDisabled));
    action->setData(NStringQt::toQString(menuEntryString(subItem, kQDModelKeyAction).get()));
    action->setProperty(kQDMenuPropertyIsMore, true);
    if (checkable) {
        action->setCheckable(true);
        action->setChecked(active);
        if (group) group->addAction(action);
    }
    if (!active && bridge_)
        QObject::connect(action, &QAction::triggered, bridge_.data(),
                         &QDViewerToolbarControllerQtBridge::actionToggled);
    menu->addAction(action);
    return action;
}

void QDViewerToolbarMenus::rebuildMoreMenu(NDictionary* model) {
    moreStale_ = false;
    if (moreMenu_) closeAndDeleteLater(moreMenu_.data());
    moreMenu_ = nullptr;
    moreParams_.clear();
    moreEntries_.clear();
    lockSeparator_ = nullptr;

    NRef<NString> title = nlocalize("More controls", "[qt] Viewer - menu");
    auto* more = new QDViewerToolbarMenu(plainMenuText(title.get()));
    moreMenu_ = more;
    more->setProperty(kQDMenuPropertyMenuType, QString::fromLatin1(kQDMenuTypeMore));
    if (bridge_) {
        QObject::connect(more, &QMenu::aboutToShow, bridge_.data(),
                         &QDViewerToolbarControllerQtBridge::menuAboutToShow);
        QObject::connect(more, &QMenu::aboutToHide, bridge_.data(),
                         &QDViewerToolbarControllerQtBridge::menuAboutToHide);
    }
    bool disabled = model && model->boolForKey(menuKey(kQDModelKeyIsDisabled));
    NRef<NArray> items = model ? model->arrayForKey(menuKey(kQDModelKeyItems)) : NRef<NArray>();
    uint64_t count = items ? items->count() : 0;
    for (uint64_t i = 0; i < count; ++i) {
        NDictionary* item = ncast<NDictionary>(items->objectAtIndexNoRetain(i));
        if (!item) continue;
        NRef<NString> type = menuEntryString(item, kQDModelKeyType);
        bool notLast = i + 1 < count;
        auto closingSeparator = [&]() -> QAction* { return notLast ? more->addSeparator() : nullptr; };
        switch (menuItemKind(type.get())) {
            case kMenuKindSelector:
            case kMenuKindSlider: {
                NRef<NArray> children;
                if (menuItemKind(type.get()) == kMenuKindSelector) {
                    children = item->arrayForKey(menuKey(kQDModelKeyChildren));
                } else {
                    NRef<NDictionary> form = item->dictionaryForKey(menuKey(kQDModelKeyMenuForm));
                    children = form ? form->arrayForKey(menuKey(kQDModelKeyChildren)) : NRef<NArray>();
                }
                QMenu* submenu = buildMenu(more, menuEntryString(item, kQDModelKeyTitle).get(), type.get(),
                                           children.get(), true, disabled);
                QAction* submenuAction = more->addMenu(submenu);
                addMoreEntry(type.get(), submenuAction);
                addMoreEntry(type.get(), closingSeparator());
                break;
            }
            case kMenuKindModeButtons:
            case kMenuKindZoomButtons:
            case kMenuKindLockButtons: {
                MenuItemKind kind = menuItemKind(type.get());
                QActionGroup* group = nullptr;
                if (kind == kMenuKindModeButtons) {
                    group = new QActionGroup(more);
                    group->setExclusive(true);
                }
                NRef<NArray> subItems = item->arrayForKey(menuKey(kQDModelKeyItems));
                uint64_t subCount = subItems ? subItems->count() : 0;
                NRef<NString> lastKey;
                for (uint64_t j = 0; j < subCount; ++j) {
                    NDictionary* subItem = ncast<NDictionary>(subItems->objectAtIndexNoRetain(j));
                    if (!subItem) continue;
                    QAction* action =
                        addMoreButtonAction(more, subItem, disabled, kind == kMenuKindModeButtons, group);
                    lastKey = menuEntryString(subItem, kQDModelKeyAction);
                    addMoreEntry(lastKey.get(), action);
                }
                if (subCount > 0) {
                    QAction* separator = closingSeparator();
                    if (kind == kMenuKindLockButtons)
                        lockSeparator_ = separator;
                    else
                        addMoreEntry(lastKey.get(), separator);
                }
                break;
            }
            case kMenuKindSingleButton: {
                NRef<NArray> subItems = item->arrayForKey(menuKey(kQDModelKeyItems));
                NDictionary* first = subItems && subItems->count() > 0
                                         ? ncast<NDictionary>(subItems->objectAtIndexNoRetain(0))
                                         : nullptr;
                // A button item without its button has nothing to offer.
                if (!first) break;
                addMoreEntry(type.get(), addMoreButtonAction(more, first, disabled, false, nullptr));
                addMoreEntry(type.get(), more->addSeparator());
                break;
            }
            case kMenuKindRecordingLabel:
            case kMenuKindSpacing:
                break;
        }
        more->addSeparator();
    }
}

void QDViewerToolbarMenus::syncMoreVisibility(NDictionary* model) {
    if (!moreMenu_ || !host_) return;
    NRef<NArray> items = model ? model->arrayForKey(menuKey(kQDModelKeyItems)) : NRef<NArray>();
    auto show = [this](NString* name, bool visible) {
        for (QAction* action : moreEntriesFor(name))
            if (action) action->setVisible(visible);
    };
    for (uint64_t i = 0; items && i < items->count(); ++i) {
        NDictionary* item = ncast<NDictionary>(items->objectAtIndexNoRetain(i));
        if (!item) continue;
        NRef<NString> type = menuEntryString(item, kQDModelKeyType);
        MenuItemKind kind = menuItemKind(type.get());
        NRef<NArray> subItems = item->arrayForKey(menuKey(kQDModelKeyItems));
        switch (kind) {
            case kMenuKindModeButtons:
            case kMenuKindZoomButtons:
                for (uint64_t j = 0; subItems && j < subItems->count(); ++j) {
                    NRef<NString> action = menuEntryString(
                        ncast<NDictionary>(subItems->objectAtIndexNoRetain(j)), kQDModelKeyAction);
                    if (action) show(action.get(), !host_->menuControlFits(action.get()));
                }
                break;
            case kMenuKindLockButtons: {
                bool anyVisible = false;
                for (uint64_t j = 0; subItems && j < subItems->count(); ++j) {
                    NDictionary* subItem = ncast<NDictionary>(subItems->objectAtIndexNoRetain(j));
                    NRef<NString> action = menuEntryString(subItem, kQDModelKeyAction);
                    if (!action) continue;
                    // Only the choice for the state that is not current.
                    bool visible =
                        !host_->menuControlFits(action.get()) && !menuFlag(subItem, kQDModelKeyIsActive);
                    anyVisible = anyVisible || visible;
                    show(action.get(), visible);
                }
                if (lockSeparator_)
                    lockSeparator_->setVisible(anyVisible && subItems && subItems->count() > 0);
                break;
            }
            case kMenuKindSelector:
            case kMenuKindSingleButton:
            case kMenuKindSlider:
                if (type) show(type.get(), !host_->menuControlFits(type.get()));
                break;
            case kMenuKindRecordingLabel:
            case kMenuKindSpacing:
                break;
        }
    }
}
