// The owner of the sidebar's group list: a base widget holding the group table view, the group list
// model and the glue between them and the rest of the program. It selects groups, moves a group to a
// new place, makes and renames groups through a name prompt (names unique among the groups, compared
// without the blanks around them) and starts or stops a group's refresh; removing a group and
// computers dropped on one are passed on to the sidebar as signals.
//
// Made by the sidebar's controller, which places its widget and connects its four signals. GUI thread
// only; the name prompt runs a nested modal event loop. Log tag "GroupListViewController".
#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"

class QDGroupListModel;
class QDGroupListTableView;
class QDNetScanner;
class QDNetScannerStored;
class QDNetScannerView;
class QDServerList;
class QDServerListView;
class QDStringRequester;
class QWidget;

class QDGroupListViewController : public QObject {
    Q_OBJECT
public:
    QDGroupListViewController(QDServerListView* view, QObject* parent);
    ~QDGroupListViewController() override;

    QWidget* widget() const { return baseWidget_.data(); }
    QDGroupListTableView* tableView() const { return tableView_; }
    QDGroupListModel* model() const { return model_; }

    void selectScanner(QDNetScannerView* view);
    NRef<QDNetScannerStored> selectedGroup() const;
    NRef<NString> selectedUID() const { return selectedUID_; }
    void reloadGroups();
    void updateScanner(QDNetScannerView* view);
    void focusTable();
    bool tableHasFocus() const;
    // Asks for a name: a new group for null, else the group's new name.
    void askGroupName(QDNetScannerStored* group);
    void applyGroupName(int result, NString* name, QDNetScannerStored* group);
    bool canRenameSelectedGroup() const;
    bool canRemoveSelectedGroup() const;
    // The names a group may not take: every group's name but its own, trimmed.
    QStringList forbiddenNames(QDNetScannerStored* group) const;
    // The offered name of a new group.
    QString defaultGroupName() const;

    // Runs the name prompt in place of QDialog::exec when set (tests answer it themselves).
    void setRequesterRunner(std::function<int(QDStringRequester*)> runner) {
        requesterRunner_ = std::move(runner);
    }

signals:
    void selectedScannerChanged(QDNetScanner* scanner);
    void scannerRemoveButtonPressedSignal(QDNetScanner* scanner);
    void serversDroppedSignal(QList<QString> servers, QString fromCategoryUID, QString toCategoryUID);
    void tabMovedUpFromList();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void scannerSelectedSlot(QDNetScanner* scanner);
    void contextMenuRequestedSlot(QPoint pos);
    void moveRowSlot(int fromRow, int toRow);
    void removeActionSlot();
    void renameCategorySlot(QDNetScannerStored* group);
    void toggleScannerRefreshSlot(QDNetScanner* scanner, bool refresh);

private:
    QPointer<QWidget> baseWidget_;  // owned here (no Qt parent until a layout takes it)
    QDGroupListTableView* tableView_ = nullptr;
    QDGroupListModel* model_ = nullptr;
    NRef<NString> selectedUID_;
    NRef<QDServerList> serverList_;
    NRef<QDServerListView> serverListView_;
    std::function<int(QDStringRequester*)> requesterRunner_;
};
