// The left-hand pane of the chat window: a filter field above the dialog list. It asks the chat for
// the dialogs whose title contains the filter (in the chat's order), hands them to the dialog list
// model, keeps the list's selection in step with the chat's current dialog, and reports every change
// of the selected dialog with `selectedDialogChangedSignal` (an empty uid for none).
// GUI thread only; the window controller owns it and puts `widget()` into the window.
#pragma once

#include <QObject>
#include <QString>

#include "chat/QDChatDialog.h"
#include "chat/QDChatSelectorBridge.h"

class QWidget;
class QDDialogListModel;
class QDDialogListTableView;
class QDLineEditWithClearButton;

class QDDialogListViewController : public QObject {
    Q_OBJECT
public:
    QDDialogListViewController(QDChatSelectorBridge* bridge, QObject* parent);
    ~QDDialogListViewController() override;

    QWidget* widget() const { return baseWidget_; }
    void reload();
    void selectDialog(QDChatDialog* dialog, bool scrollToTopWhenNone);
    NRef<QDChatDialog> dialogForUid(const QString& uid);
    void setFilterEnabled(bool enabled);

    QDDialogListTableView* tableView() const { return tableView_; }
    QDDialogListModel* model() const { return model_; }
    QDLineEditWithClearButton* filterField() const { return filterField_; }

signals:
    void selectedDialogChangedSignal(QString dialogUid);

private slots:
    void dialogSelectedSlot(QString uid);
    void dialogTableViewEscapePressedSlot();
    void filterTextChangedSlot(QString text);

private:
    QWidget* baseWidget_ = nullptr;
    QDDialogListTableView* tableView_ = nullptr;
    QDDialogListModel* model_ = nullptr;
    QDLineEditWithClearButton* filterField_ = nullptr;
};
