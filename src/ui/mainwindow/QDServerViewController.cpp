#include "ui/mainwindow/QDServerViewController.h"

#include <QColor>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/QDDispatcher.h"
#include "discovery/QDNetScanner.h"
#include "discovery/QDNetScannerView.h"
#include "foundation/core/NLog.h"
#include "foundation/qt/NStringQt.h"
#include "servers/QDServerList.h"
#include "servers/QDServerListView.h"
#include "settings/QDCommonSettings.h"
#include "settings/RFBServerSettings.h"

namespace {
constexpr char kQDServerViewControllerTag[] = "ServerViewCtrl";
constexpr int kQDServerViewUidRole = Qt::UserRole + 1;
// The colour of the quick-connect message: an error's red.
constexpr QRgb kQDServerViewMessageColour = 0xB00020;

QString serverViewText(const char* source, const char* comment) {
    return QCoreApplication::translate("nlocalize", source, comment);
}

QString serverViewUid(NObject* item) {
    if (auto* settings = ncast<RFBServerSettings>(item)) {
        NRef<NString> uid = settings->serverUid();
        return NStringQt::toQString(uid.get());
    }
    return QString();
}

void serverViewFillRow(QTreeWidgetItem* row, NObject* item) {
    auto* common = ncast<QDCommonSettings>(item);
    auto* settings = ncast<RFBServerSettings>(item);
    NRef<NString> name = settings ? settings->name() : NRef<NString>();
    NRef<NString> address = common ? common->displayAddress() : NRef<NString>();
    row->setText(0, NStringQt::toQString(name.get()));
    row->setText(1, NStringQt::toQString(address.get()));
    row->setData(0, kQDServerViewUidRole, serverViewUid(item));
}
}  // namespace

QDServerViewController::QDServerViewController(QDServerListView* serverListView, QWidget* parent)
    : serverListView_(serverListView),
      widget_(new QWidget(parent)),
      address_(new QLineEdit(widget_)),
      connect_(new QPushButton(widget_)),
      message_(new QLabel(widget_)),
      search_(new QLineEdit(widget_)),
      table_(new QTreeWidget(widget_)),
      edit_(new QPushButton(widget_)) {
    widget_->setObjectName(QStringLiteral("serverView"));
    auto* quickLabel = new QLabel(serverViewText("&Quick connect", "[Qt] Main Window - label"), widget_);
    quickLabel->setBuddy(address_);
    address_->setObjectName(QStringLiteral("quickConnectField"));
    address_->setPlaceholderText(serverViewText("Address or URL", "[Qt] Main Window - placeholder"));
    connect_->setObjectName(QStringLiteral("quickConnectButton"));
    connect_->setText(serverViewText("Connect", "[Qt] Main Window - button"));
    connect_->setAutoDefault(false);
    message_->setObjectName(QStringLiteral("quickConnectMessage"));
    message_->setWordWrap(true);
    message_->setTextFormat(Qt::PlainText);  // the message quotes what was typed
    QPalette palette = message_->palette();
    palette.setColor(QPalette::WindowText, QColor(kQDServerViewMessageColour));
    message_->setPalette(palette);
    message_->hide();
    search_->setObjectName(QStringLiteral("searchField"));
    search_->setPlaceholderText(serverViewText("Search", "[Qt] Main Window - placeholder"));
    search_->setClearButtonEnabled(true);
    table_->setObjectName(QStringLiteral("serverTable"));
    table_->setColumnCount(2);
    table_->setHeaderLabels({serverViewText("Name", "[Qt] Main Window - column"),
                             serverViewText("Address", "[Qt] Main Window - column")});
    table_->setRootIsDecorated(false);
    table_->setUniformRowHeights(true);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setAllColumnsShowFocus(true);
    table_->header()->setStretchLastSection(true);
    edit_->setObjectName(QStringLiteral("editComputerButton"));
    edit_->setText(serverViewText("&Edit...", "[Qt] Main Window - button"));
    edit_->setAutoDefault(false);
    edit_->setEnabled(false);

    auto* quickRow = new QHBoxLayout;
    quickRow->addWidget(quickLabel);
    quickRow->addWidget(address_, 1);
    quickRow->addWidget(connect_);
    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(search_, 1);
    searchRow->addWidget(edit_);
    auto* column = new QVBoxLayout(widget_);
    column->setContentsMargins(6, 6, 6, 6);
    column->addLayout(quickRow);
    column->addWidget(message_);
    column->addLayout(searchRow);
    column->addWidget(table_, 1);

    QObject::connect(connect_, &QPushButton::clicked, widget_, [this] { connectToAddress(); });
    QObject::connect(address_, &QLineEdit::returnPressed, widget_, [this] { connectToAddress(); });
    QObject::connect(address_, &QLineEdit::textEdited, widget_, [this] { showMessage(QString()); });
    QObject::connect(search_, &QLineEdit::textChanged, widget_, [this](const QString& text) {
        if (serverListView_)
            serverListView_->setSearchString(NStringQt::stringWithQString(QString(text)).get());
        rebuildRows();
    });
    QObject::connect(table_, &QTreeWidget::itemActivated, widget_,
                     [this](QTreeWidgetItem* item, int) { connectRow(item); });
    QObject::connect(table_, &QTreeWidget::itemSelectionChanged, widget_, [this] {
        edit_->setEnabled(table_->selectedItems().size() == 1);
        if (rebuilding_) return;
        pendingSelection_ = nullptr;  // the user chose: an older wish does not come back
        if (onSelectionChanged) onSelectionChanged();
    });
    QObject::connect(edit_, &QPushButton::clicked, widget_, [] {
        if (NRef<QDMainWindowController> controller = QDMainWindowController::shared())
            controller->editSelectedServer();
    });
}

QDServerViewController::~QDServerViewController() = default;

void QDServerViewController::setScanner(NString* uid) {
    scannerUid_ = NRef<NString>(uid);
    pendingSelection_ = nullptr;
    rebuildRows();
}

void QDServerViewController::reloadScanner(NString* uid) {
    if (uid && scannerUid_ && uid->isEqual(scannerUid_.get())) rebuildRows();
}

void QDServerViewController::rebuildRows() {
    const bool hadPending = static_cast<bool>(pendingSelection_);
    NRef<NArray> selected = hadPending ? pendingSelection_ : selectedServers();
    const int offset = verticalScrollOffset();
    rebuilding_ = true;
    table_->setUpdatesEnabled(false);
    table_->clear();
    NRef<QDServerList> list = serverListView_ ? serverListView_->serverList() : NRef<QDServerList>();
    NRef<QDNetScanner> scanner = list && scannerUid_ ? list->scannerWithUID(scannerUid_.get()) : nullptr;
    NRef<QDNetScannerView> view = scanner ? serverListView_->viewForScanner(scanner.get()) : nullptr;
    NRef<NMutableArray> items = view ? view->items() : NRef<NMutableArray>();
    const uint64_t count = items ? items->count() : 0;
    QList<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<int>(count));
    for (uint64_t i = 0; i < count; ++i) {
        auto* row = new QTreeWidgetItem;
        serverViewFillRow(row, items->objectAtIndexNoRetain(i));
        rows.append(row);
    }
    table_->addTopLevelItems(rows);
    const bool scrolls = scrollsToSelection_;
    scrollsToSelection_ = false;
    selectServers(selected.get());
    if (!hadPending) pendingSelection_ = nullptr;  // rows that went do not come back selected
    scrollsToSelection_ = scrolls;
    table_->setUpdatesEnabled(true);
    setVerticalScrollOffset(offset);
    rebuilding_ = false;
    edit_->setEnabled(table_->selectedItems().size() == 1);
    nlog(kQDServerViewControllerTag, this, kNLogLevelDebug, "showing %d computers.", static_cast<int>(count));
    // A wish that found its rows now is a change of the selection.
    if (hadPending && !pendingSelection_ && onSelectionChanged) onSelectionChanged();
}

void QDServerViewController::updateServer(NObject* settings) {
    const QString uid = serverViewUid(settings);
    if (uid.isEmpty()) return;
    for (int i = 0; i < table_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = table_->topLevelItem(i);
        if (row->data(0, kQDServerViewUidRole).toString() == uid) serverViewFillRow(row, settings);
    }
}

NRef<NArray> QDServerViewController::selectedServers() const {
    NRef<NMutableArray> uids = NMutableArray::array();
    for (int i = 0; i < table_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = table_->topLevelItem(i);
        if (row->isSelected())
            uids->addObject(
                NStringQt::stringWithQString(row->data(0, kQDServerViewUidRole).toString()).get());
    }
    return NRef<NArray>(uids.get());
}

void QDServerViewController::selectServers(NArray* uids) {
    QSet<QString> wanted;
    for (uint64_t i = 0, n = uids ? uids->count() : 0; i < n; ++i)
        if (auto* uid = ncast<NString>(uids->objectAtIndexNoRetain(i)))
            wanted.insert(NStringQt::toQString(uid));
    const bool wasRebuilding = rebuilding_;
    rebuilding_ = true;  // one selection change for the whole set
    table_->clearSelection();
    QTreeWidgetItem* first = nullptr;
    int found = 0;
    for (int i = 0; i < table_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = table_->topLevelItem(i);
        if (!wanted.contains(row->data(0, kQDServerViewUidRole).toString())) continue;
        row->setSelected(true);
        ++found;
        if (!first) first = row;
    }
    if (first) {
        table_->setCurrentItem(first, 0, QItemSelectionModel::NoUpdate);
        if (scrollsToSelection_) table_->scrollToItem(first);
    }
    pendingSelection_ = found < wanted.size() ? NRef<NArray>(uids) : NRef<NArray>();
    rebuilding_ = wasRebuilding;
    edit_->setEnabled(table_->selectedItems().size() == 1);
    if (!rebuilding_ && onSelectionChanged) onSelectionChanged();
}

void QDServerViewController::selectAll() {
    table_->selectAll();
}

void QDServerViewController::scrollToServer(NString* uid) {
    const QString wanted = uid ? NStringQt::toQString(uid) : QString();
    for (int i = 0; i < table_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = table_->topLevelItem(i);
        if (row->data(0, kQDServerViewUidRole).toString() != wanted) continue;
        table_->scrollToItem(row);
        table_->setCurrentItem(row);
        return;
    }
}

bool QDServerViewController::selectionVisible() const {
    const QList<QTreeWidgetItem*> selected = table_->selectedItems();
    if (selected.isEmpty()) return false;
    return table_->visualItemRect(selected.first()).intersects(table_->viewport()->rect());
}

void QDServerViewController::scrollToSelection() {
    for (int i = 0; i < table_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = table_->topLevelItem(i);
        if (!row->isSelected()) continue;
        table_->scrollToItem(row);
        return;
    }
}

int QDServerViewController::verticalScrollOffset() const {
    return table_->verticalScrollBar()->value();
}

void QDServerViewController::setVerticalScrollOffset(int offset) {
    table_->verticalScrollBar()->setValue(offset);
}

void QDServerViewController::focusTable() {
    table_->setFocus(Qt::OtherFocusReason);
    if (!table_->currentItem() && table_->topLevelItemCount() > 0)
        table_->setCurrentItem(table_->topLevelItem(0), 0, QItemSelectionModel::NoUpdate);
}

bool QDServerViewController::tableHasFocus() const {
    return table_->hasFocus();
}

void QDServerViewController::focusSearchField() {
    search_->setFocus(Qt::ShortcutFocusReason);
    search_->selectAll();
}

void QDServerViewController::typeAhead(const QString& text) {
    const QString typed = text.trimmed();
    if (typed.isEmpty()) return;
    for (int i = 0; i < table_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = table_->topLevelItem(i);
        if (!row->text(0).startsWith(typed, Qt::CaseInsensitive)) continue;
        table_->setCurrentItem(row);
        table_->scrollToItem(row);
        return;
    }
}

void QDServerViewController::connectRow(QTreeWidgetItem* item) {
    if (!item) return;
    NRef<NString> uid = NStringQt::stringWithQString(item->data(0, kQDServerViewUidRole).toString());
    nlogAction(kQDServerViewControllerTag, this, "connect to [%N].", uid.get());
    if (NRef<QDDispatcher> dispatcher = QDDispatcher::shared()) dispatcher->connectToServer(uid.get());
}

void QDServerViewController::connectToAddress() {
    const QString text = address_->text().trimmed();
    if (text.isEmpty() || !opener_) return;
    const QString problem = opener_(text);
    showMessage(problem);
    if (problem.isEmpty()) {
        address_->clear();
    } else {
        address_->selectAll();
        address_->setFocus(Qt::OtherFocusReason);
    }
}

void QDServerViewController::showMessage(const QString& text) {
    message_->setText(text);
    message_->setVisible(!text.isEmpty());
    // The text quotes what was typed with its secrets already replaced (the opener's).
    if (!text.isEmpty())
        nlog(kQDServerViewControllerTag, nullptr, kNLogLevelInfo, "showing the quick-connect message [%s].",
             text.toUtf8().constData());
}
