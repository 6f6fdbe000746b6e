// The groups editor: the small modal dialog "Edit groups" in which the user ticks the groups a
// computer belongs to and may add new group names. It stores nothing: the editor view takes the ticked
// names (`checkedGroups`) when the dialog is accepted, and the settings sheet's save creates the new
// groups. A name is refused when it equals a listed one in any letter case.
//
// Return or Enter accepts the dialog from the list, and from the name field while it is empty; Tab
// leaves the list for the next control.
//
// GUI thread only.
#pragma once

#include <QDialog>
#include <QStringList>

#include "foundation/containers/NArray.h"

class QLineEdit;
class QPushButton;
class QTableWidget;

class QDCategoriesEditor : public QDialog {
    Q_OBJECT
public:
    // A row for every name of `all`, in order, ticked when `selected` holds it (exact comparison).
    QDCategoriesEditor(const QStringList& selected, const QStringList& all, QWidget* parent = nullptr);

    // The ticked names in list order, trimmed; empty names and repeats left out.
    NRef<NMutableArray> checkedGroups() const;

    QTableWidget* groupList() const { return groupList_; }
    QLineEdit* nameField() const { return nameField_; }
    QPushButton* addButton() const { return addButton_; }
    QPushButton* okButton() const { return okButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }

protected slots:
    void addButtonClickedSlot();
    void newCategoryLineEditTextChangedSlot(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addRow(const QString& name, bool checked);

    QStringList knownNames_;  // lower case
    QTableWidget* groupList_;
    QLineEdit* nameField_;
    QPushButton* addButton_;
    QPushButton* okButton_;
    QPushButton* cancelButton_;
};
