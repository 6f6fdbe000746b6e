#include "platform/rdpcontrol/qt/NWindowMenu.h"

#include <QAction>
#include <QMenu>

namespace {

constexpr char kNWindowMenuCommandProperty[] = "nwindowMenuCommand";

bool isCommand(QAction* action, uint32_t id) {
    const QVariant value = action->property(kNWindowMenuCommandProperty);
    return value.isValid() && value.toUInt() == id;
}

QAction* findCommand(QMenu* menu, uint32_t id) {
    for (QAction* action : menu->actions()) {
        if (isCommand(action, id)) return action;
        if (QMenu* sub = action->menu())
            if (QAction* inner = findCommand(sub, id)) return inner;
    }
    return nullptr;
}

}  // namespace

NWindowMenu::NWindowMenu(QObject* parent) : QObject(parent), menu_(new QMenu) {}

NWindowMenu::~NWindowMenu() {
    delete menu_;
}

bool NWindowMenu::fail(uint32_t error) {
    lastError_ = error;
    return false;
}

int NWindowMenu::itemCount() const {
    return menu_->actions().size();
}

bool NWindowMenu::insertItem(int position, uint32_t id, const QString& text, NWindowMenu* submenu,
                             uint32_t state) {
    const QList<QAction*> items = menu_->actions();
    if (position < 0 || position > items.size()) return fail(kNWindowMenuErrorPosition);
    auto* action = new QAction(text, menu_);
    action->setProperty(kNWindowMenuCommandProperty, id);
    action->setData(id);
    if (submenu) {
        submenu->setParent(this);
        action->setMenu(submenu->menu());
        connect(submenu, &NWindowMenu::commandChosen, this, &NWindowMenu::commandChosen);
    } else {
        connect(action, &QAction::triggered, this, [this, id] { emit commandChosen(id); });
    }
    menu_->insertAction(position < items.size() ? items[position] : nullptr, action);
    (void)setItemState(id, state);
    return true;
}

bool NWindowMenu::insertSeparator(int position) {
    const QList<QAction*> items = menu_->actions();
    if (position < 0 || position > items.size()) return fail(kNWindowMenuErrorPosition);
    auto* separator = new QAction(menu_);
    separator->setSeparator(true);
    menu_->insertAction(position < items.size() ? items[position] : nullptr, separator);
    return true;
}

bool NWindowMenu::setItemText(uint32_t id, const QString& text) {
    QAction* item = action(id);
    if (!item) return fail(kNWindowMenuErrorNoItem);
    item->setText(text);
    return true;
}

bool NWindowMenu::setItemState(uint32_t id, uint32_t state) {
    QAction* item = action(id);
    if (!item) return fail(kNWindowMenuErrorNoItem);
    const bool checked = (state & kNWindowMenuChecked) != 0;
    item->setCheckable(checked || item->isCheckable());
    item->setChecked(checked);
    item->setEnabled((state & kNWindowMenuGrayed) == 0);
    return true;
}

bool NWindowMenu::checkRadioItem(uint32_t first, uint32_t last, uint32_t id) {
    QAction* marked = nullptr;
    for (QAction* item : menu_->actions())
        if (isCommand(item, id)) marked = item;
    if (!marked) return fail(kNWindowMenuErrorNoItem);
    for (QAction* item : menu_->actions()) {
        const QVariant value = item->property(kNWindowMenuCommandProperty);
        if (!value.isValid() || value.toUInt() < first || value.toUInt() > last) continue;
        item->setCheckable(true);
        item->setChecked(item == marked);
    }
    marked->setCheckable(true);
    marked->setChecked(true);
    return true;
}

QAction* NWindowMenu::action(uint32_t id) const {
    return findCommand(menu_, id);
}
