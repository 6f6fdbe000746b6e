// The list model and list view of one page of stored shared items (SSH servers used as tunnels, RD
// gateways, shared credentials), as the application settings window shows them.
//
// - QDCredentialsModel lists the stored items of one kind, in the storage's order, and owns the page's
//   whole edit cycle: the item under edit is a copy of a stored item (same uid; the stored item is
//   untouched until saved) or a new item the storage does not hold (shown as one extra last row).
//   Leaving the item (`finishEditing`) drops an untouched new item, asks the page about an incomplete
//   one (`showEditRequestWithText`, answered through `setDiscardInvalid` before the emission
//   returns) and saves a changed valid one. Every save or removal announces "tunnelListChanged".
//   A save or removal the storage refuses keeps the item under edit and is reported through
//   `showErrorWithText`; nothing is lost and no success is announced.
// - QDCredentialsListView lets the receiver of `selectedRowChanged` refuse a selection change
//   (`setAcceptSelectionChange(false)`), so the selection stays on an item that cannot be left.
//
// GUI thread only. The model keeps the server list it was given for its whole life.
// Log tag "QDCredsModel".
#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QString>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/text/NString.h"

class QDCommonCredential;
class QDServerList;
class QDSettingsModel;
class RDGServerSettings;
class SSHServerSettings;

class QDCredentialsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Kind { SSHTunnels = 0, RDGateways = 1, Credentials = 2 };

    QDCredentialsModel(QDServerList* serverList, int kind, QObject* parent = nullptr);
    ~QDCredentialsModel() override;

    int kind() const { return kind_; }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The item shown at the row: the current item beyond the stored ones, else the stored item (or the
    // current item when it has the stored item's uid). Null when there is none.
    NRef<NObject> itemAtRow(int row) const;
    NRef<SSHServerSettings> currentSSHServer() const;
    NRef<RDGServerSettings> currentRDGateway() const;
    NRef<QDCommonCredential> currentCredential() const;
    NRef<NObject> currentItem() const { return current_; }
    NRef<NString> currentUid() const;
    QString currentTitle() const;
    bool isNewItem() const;
    int currentRow() const;
    QModelIndex currentIndex() const;

    // Leaves the current row for `row` (beyond the stored items: no current item). False when the
    // current item could not be finished.
    bool selectRow(int row);
    // Finishes the current item, then makes a new item of the kind current. False when the current
    // item could not be finished.
    bool addNewItem();
    // Leaves the current item: true when there is none left to edit (dropped, discarded or saved).
    bool finishEditing();
    // Removes the current item from the server list (and the computers' references to it). A removal
    // the storage refuses keeps the item and reports it; the result is the server list's.
    NResult removeCurrentItem();
    // Saves the current item unless it equals the stored one; then no item is current. A save the
    // storage refuses keeps the item under edit, reports it, and answers the storage's code.
    NResult saveCurrentItem();
    // The page wrote its fields into `item` (the current item).
    void itemEdited(NObject* item);
    void setDiscardInvalid(bool discard) { discardInvalid_ = discard; }
    void reload();

    // The title of an item of the kind (never empty).
    static QString titleOfItem(NObject* item, int kind);

signals:
    void showEditRequestWithText(QString text);
    void modelReloaded(QDCredentialsModel* model);
    // A save or a removal failed; the item stays under edit.
    void showErrorWithText(QString text);

private:
    NRef<NArray> storedItems() const;
    int storedCount() const;
    NRef<NObject> storedItemWithUid(NString* uid, bool copy) const;
    bool isEmptyNewItem() const;
    void postTunnelListChanged();
    void releaseCurrent() { current_ = NRef<NObject>(); }

    NRef<QDServerList> serverList_;
    int kind_;
    NRef<NObject> current_;
    bool discardInvalid_ = false;
};

class QDCredentialsListView : public QListView {
    Q_OBJECT
public:
    explicit QDCredentialsListView(QWidget* parent = nullptr);
    void setAcceptSelectionChange(bool accept) { acceptSelectionChange_ = accept; }

signals:
    void selectedRowChanged(int newRow);

protected:
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool acceptSelectionChange_ = true;
    bool inNotification_ = false;
};

// Shows the view's model's current row as the view's current and only selected row (none: cleared).
void syncCredentialsListSelection(QDCredentialsListView* view);
