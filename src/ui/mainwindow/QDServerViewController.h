// The main window's right-hand panel. It holds the computers of the group (scanner) picked in the
// sidebar as a table, list or grid (QDServerListTableView over QDServerListModel), the pages that take
// the list's place (quick connect by computer ID, the explanation of an empty group), a status bar with
// the count of computers (kept up to date, never shown), and beside them in a splitter the action pane
// with the filter field.
//
// It decides which page shows, performs the action the user picks (a double click or Enter performs
// the selection's first action, for one stored VNC computer "control"), filters the list by the filter
// field's text (the selection is kept), keeps the type-ahead of the list (keys within a second of each
// other make one prefix), and turns the removal keys into what the menus offer for the selection.
//
// For the sidebar's cloud item it shows the cloud info page (only when cloud connections are allowed),
// and it opens one window per computer's hub page (`startHubAction`), raising an open one again; a
// closed hub window is deleted and forgotten.
//
// Above the splitter a compact row takes a typed address or link to the address opener the window is
// given (the Dispatcher's): a text it took leaves the field, a refused one stays selected with the
// opener's message below it until the text is edited. "Edit..." opens the selected stored computer in
// the settings editor.
//
// Owned by the main window, whose splitter adopts `widget()`. Log tag "ServerViewCtrl". GUI thread
// only; the server list calls its listener on the GUI thread.
#pragma once

#include <QColor>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QProxyStyle>
#include <QStackedWidget>
#include <QString>

#include "app/QDMainWindowController.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"

class QDActionPaneController;
class QDCloudPageWebViewWindow;
class QDInfoPageCloud;
class QDInfoPageQC;
class QDInfoPageScanner;
class QDNetScanner;
class QDServerList;
class QDServerListModel;
class QDServerListTableView;
class QDServerListView;
class QDServerViewController;
class QDSplitter;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTimer;

// The sidebar's uids of its two special items.
#define kQDSidebarItemUidCloud NSTR("__sidebar_item_uid_cloud__")
#define kQDSidebarItemUidQuickConnect NSTR("__sidebar_item_uid_qc__")

// How long the type-ahead prefix lives after the last accepted key.
constexpr int kQDServerViewTypeAheadMilliseconds = 1000;

// A stacked widget that tells when it was resized, and paints its area in its background colour
// (when given one) under the pages.
class QDStackedWidgetWithResizeSignal : public QStackedWidget {
    Q_OBJECT
public:
    using QStackedWidget::QStackedWidget;
    void setBackgroundColour(const QColor& colour) {
        background_ = colour;
        update();
    }

signals:
    void resized();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QColor background_;
};

// The status bar's style: its base style without frames around the items, and with the panel colours
// given, the panel filled with the background colour under a one-pixel line of the line colour along
// its top edge (the base style's panel without them). It owns the base style it is made with (a fresh
// instance of the application's style), so it never outlives a style it borrowed.
class QDStatusBarProxyStyle : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;
    void setPanelColours(const QColor& background, const QColor& topLine) {
        background_ = background;
        topLine_ = topLine;
    }
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

private:
    QColor background_;
    QColor topLine_;
};

// Hears the server list's scanner changes for its controller; the controller clears the back pointer
// before it goes.
class QDServerListViewControllerCallbackListener : public NObject {
    N_OBJECT(QDServerListViewControllerCallbackListener)
public:
    explicit QDServerListViewControllerCallbackListener(QDServerViewController* controller)
        : controller_(controller) {}
    void* cast(const char* token) override;
    void clearController() { controller_ = nullptr; }
    static void scannerChanged(QDServerListViewControllerCallbackListener* self, NRef<QDServerList> list,
                               NRef<QDNetScanner> scanner);

protected:
    ~QDServerListViewControllerCallbackListener() override = default;

private:
    QDServerViewController* controller_;
};

class QDServerViewController : public QObject {
    Q_OBJECT
public:
    QDServerViewController(QDServerListView* serverListView, QObject* parent = nullptr);
    ~QDServerViewController() override;

    // ---- parts ----
    QWidget* widget() const { return baseWidget_.data(); }
    QDServerListTableView* tableView() const { return tableView_; }
    QDServerListTableView* table() const { return tableView_; }
    QDServerListModel* listModel() const { return listModel_; }
    QDActionPaneController* actionPane() const { return actionPane_; }
    QDStackedWidgetWithResizeSignal* stack() const { return stack_; }
    // The stack's pages besides the table, each made when first shown or asked for (null: the quick
    // connect and cloud pages where cloud use is not allowed).
    QDInfoPageQC* quickConnectPage();
    QDInfoPageScanner* scannerPage();
    QDInfoPageCloud* cloudPage();
    QStatusBar* statusBar() const { return statusBar_; }
    QLabel* statusLabel() const { return statusLabel_; }
    QDSplitter* splitter() const { return splitter_; }
    QLineEdit* searchField() const;
    QLineEdit* addressField() const { return address_; }
    QPushButton* connectButton() const { return connect_; }
    QLabel* messageLabel() const { return message_; }
    QPushButton* editComputerButton() const { return edit_; }
    bool tableHasFocus() const;
    void setAddressOpener(QDAddressOpener opener) { opener_ = std::move(opener); }

    // ---- the selection ----
    NRef<NArray> selectedServers() const;
    NRef<NDictionary> actionsData() const;

    // ---- scanners and pages ----
    void setScanner(NString* uid);
    void reloadScanner(NString* uid);
    // The computer's cell shows its current state (a settings object of the computer).
    void updateServer(NObject* settings);
    void updatePage();
    void scannerChanged(QDNetScanner* scanner);
    void updateStatusLabel();
    void updateEditButton();
    NRef<NString> currentScannerUID() const { return currentScannerUID_; }
    // Has the cloud page show what fits the account now (only while it is shown when asked so).
    void reloadCloudPage(bool onlyWhenShown);

    // ---- hub pages ----
    // Opens the computer's hub page in a window of its own, or raises the one open for it.
    void startHubAction(NString* machineUID, NString* hubPath);
    // The open hub window of the machine uid and hub path, null when none.
    QDCloudPageWebViewWindow* hubWindow(NString* machineUID, NString* hubPath) const;

    // ---- view ----
    void applyViewMode(int mode);
    void applySortType();
    void resizeTableToContents();
    void applyColumnVisibility();
    void setShowsUsernameColumn(bool shows);
    void setShowsOSColumn(bool shows);
    void setShowsProtocolsColumn(bool shows);

    // ---- search and focus ----
    void focusSearchField();
    void focusTable();
    // Text typed while the list has the focus: selects the first computer whose name starts with what
    // was typed within the last second.
    void typeAhead(const QString& text);
    QTimer* typeAheadTimer() const { return instantSearchTimer_; }
    QString typeAheadPrefix() const { return typeAheadPrefix_; }

    // ---- selection and scrolling ----
    void selectServers(NArray* uids);
    void scrollToServer(NString* uid);
    void restoreSelection();
    void restoreSelectionOnResize(bool restore);
    void setScrollsToSelection(bool scrolls);
    // Whether the first selected computer is in sight, and scrolling to it.
    bool selectionVisible() const;
    void scrollToSelection();
    int verticalScrollOffset() const;
    void setVerticalScrollOffset(int offset);
    void saveColumnWidths();

    // ---- removal ----
    void remove();
    void removeFromCurrentGroup(NArray* uids);
    void removeFromCloud();

signals:
    void selectionChangedSignal();
    void scannerSelectionRequested(NString* scannerUID, bool focusSearchField);
    void webViewCreated(QDCloudPageWebViewWindow* window);

public slots:
    void contextMenuActionSlot(quint64 index);
    void selectAll();

protected slots:
    void instantSearchTimerFired();
    void actionsModelUpdated();
    void serverEnterAction();
    void serverDoubleClickAction();
    void showStoredAction(QString uid);
    void removeServersAction();
    void searchStringChanged(QString text);
    void webViewRequestedUrlReload();
    void webViewClosed();

private:
    NRef<QDNetScanner> currentScanner() const;
    bool isSpecialItem(NString* uid) const;
    bool ownSearchTextIsEmpty() const;
    void connectToAddress();
    void showMessage(const QString& text);

    NRef<QDServerListView> serverListView_;
    NRef<QDServerList> serverList_;
    NRef<NString> currentScannerUID_;
    NRef<QDServerListViewControllerCallbackListener> listener_;
    QPointer<QWidget> baseWidget_;  // placed by the main window; deleted here when never placed
    QDStackedWidgetWithResizeSignal* stack_ = nullptr;  // below baseWidget_
    QDServerListTableView* tableView_ = nullptr;
    QDServerListModel* listModel_ = nullptr;  // child of the controller
    QDInfoPageQC* quickConnectPage_ = nullptr;
    QDInfoPageScanner* scannerPage_ = nullptr;
    QDInfoPageCloud* cloudPage_ = nullptr;
    bool cloudAllowed_ = false;  // the policy when the controller was made: quick connect and cloud pages
    // Hub window key (machine uid, "||", hub path) to its open window.
    QHash<QString, QPointer<QDCloudPageWebViewWindow>> hubWindows_;
    QDActionPaneController* actionPane_ = nullptr;  // child of the controller
    QDSplitter* splitter_ = nullptr;
    QStatusBar* statusBar_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QLineEdit* address_ = nullptr;
    QPushButton* connect_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* edit_ = nullptr;
    QTimer* instantSearchTimer_ = nullptr;  // child of the controller
    QString typeAheadPrefix_;
    QDAddressOpener opener_;
    bool ignoringSearchChanges_ = false;
};
