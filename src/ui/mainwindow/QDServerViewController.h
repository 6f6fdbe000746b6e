// The main window's right-hand panel: the quick-connect field, the search field and the computers of
// the scanner the sidebar chose, as a table of names and addresses. A double-click (or Return)
// connects to the computer through the Dispatcher; "Edit..." opens the selected stored computer in
// the settings editor (through the main window's controller).
//
// The rows are the items of the scanner's view model (QDNetScannerView), so the search text and the
// sort order of the server list view apply. The selection is kept by computer uid across reloads.
//
// Quick connect: a typed text goes to the address opener the window is given (the Dispatcher's); a
// text it took leaves the field, a refused one stays selected with the opener's message below it
// until the text is edited. Nothing typed is kept beyond the field (it may hold a password).
//
// Owned by the main window. GUI thread only.
#pragma once

#include <QString>
#include <functional>

#include "app/QDMainWindowController.h"
#include "foundation/containers/NArray.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"

class QDServerListView;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

class QDServerViewController {
public:
    QDServerViewController(QDServerListView* serverListView, QWidget* parent);
    ~QDServerViewController();
    QDServerViewController(const QDServerViewController&) = delete;
    QDServerViewController& operator=(const QDServerViewController&) = delete;

    QWidget* widget() const { return widget_; }
    QTreeWidget* table() const { return table_; }
    QLineEdit* addressField() const { return address_; }
    QPushButton* connectButton() const { return connect_; }
    QLabel* messageLabel() const { return message_; }
    QLineEdit* searchField() const { return search_; }
    QPushButton* editComputerButton() const { return edit_; }
    void setAddressOpener(QDAddressOpener opener) { opener_ = std::move(opener); }

    // Shows the computers of the scanner with the uid.
    void setScanner(NString* uid);
    // Builds the rows again when the uid is the shown scanner's.
    void reloadScanner(NString* uid);
    // The row of the computer shows its current name and address.
    void updateServer(NObject* settings);
    // The uids of the selected computers (NString), in row order.
    NRef<NArray> selectedServers() const;
    // Selects the rows of the uids. Computers that have no row yet (a list that is still being
    // updated) are selected when their rows come, unless the selection was changed meanwhile.
    void selectServers(NArray* uids);
    void selectAll();
    void scrollToServer(NString* uid);
    // Whether the first selected row is in sight, and scrolling to it.
    bool selectionVisible() const;
    void scrollToSelection();
    int verticalScrollOffset() const;
    void setVerticalScrollOffset(int offset);
    // Whether selecting computers scrolls the table to the first of them.
    void setScrollsToSelection(bool scrolls) { scrollsToSelection_ = scrolls; }
    void focusTable();
    bool tableHasFocus() const;
    void focusSearchField();
    // Text typed while the table has the focus: the first computer whose name starts with it.
    void typeAhead(const QString& text);

    std::function<void()> onSelectionChanged;

private:
    void rebuildRows();
    void connectToAddress();
    void showMessage(const QString& text);
    void connectRow(QTreeWidgetItem* item);

    NRef<QDServerListView> serverListView_;
    NRef<NString> scannerUid_;
    NRef<NArray> pendingSelection_;  // uids waiting for their rows; null when none
    QWidget* widget_;                // owned by its Qt parent
    QLineEdit* address_;             // children of widget_
    QPushButton* connect_;
    QLabel* message_;
    QLineEdit* search_;
    QTreeWidget* table_;
    QPushButton* edit_;
    QDAddressOpener opener_;
    bool scrollsToSelection_ = true;
    bool rebuilding_ = false;
};
