// A window's own menu of commands (the "window menu"): items with command ids, texts, a checked and a
// greyed state, radio marks within a range of ids, separators and submenus, inserted by position and
// changed by command id. What the user chooses comes back as the command id (`commandChosen`, also for
// the items of submenus), as the window's system commands do.
//
// The items are QActions of a QMenu (`menu`), so the menu really shows and runs: the RDP container
// pops its window menu up on Alt+Space (NRdpControlWidget.h). A call that cannot be done answers false
// and leaves the reason in `lastError` (kNWindowMenuErrorPosition, kNWindowMenuErrorNoItem).
//
// GUI thread only. A submenu belongs to its menu once inserted (Qt parent).
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>

class QAction;
class QMenu;

// Item states.
constexpr uint32_t kNWindowMenuChecked = 0x0008;
constexpr uint32_t kNWindowMenuGrayed = 0x0003;

// Reasons of a failed call.
constexpr uint32_t kNWindowMenuErrorPosition = 87;  // a position outside the menu
constexpr uint32_t kNWindowMenuErrorNoItem = 1456;  // no item with the command id

class NWindowMenu : public QObject {
    Q_OBJECT
public:
    explicit NWindowMenu(QObject* parent = nullptr);
    ~NWindowMenu() override;

    int itemCount() const;
    // Inserts before the item at `position` (0 to itemCount). A submenu is shown under the item.
    bool insertItem(int position, uint32_t id, const QString& text, NWindowMenu* submenu = nullptr,
                    uint32_t state = 0);
    bool insertSeparator(int position);
    // Changes the item with the command id (searched in the submenus too).
    bool setItemText(uint32_t id, const QString& text);
    bool setItemState(uint32_t id, uint32_t state);
    // Gives the radio mark to `id` and takes it from the other items of this menu with ids in
    // [first, last].
    bool checkRadioItem(uint32_t first, uint32_t last, uint32_t id);
    uint32_t lastError() const { return lastError_; }

    // The item with the command id (submenus too), or null; its data() is the id.
    QAction* action(uint32_t id) const;
    QMenu* menu() const { return menu_; }

signals:
    void commandChosen(uint32_t id);

private:
    bool fail(uint32_t error);

    QMenu* menu_;
    uint32_t lastError_ = 0;
};
