#include "servers/QDServerListView.h"

#include "foundation/core/NLog.h"

namespace {

constexpr char kQDServerListViewTag[] = "ServerListView";

NRef<NString> qdserverListViewTrimmed(NString* text) {
    return text ? NRef<NString>(text->stringByTrimmingWhitespace().get()) : nullptr;
}

}  // namespace

QDServerListView::QDServerListView(QDServerList* serverList)
    : serverList_(serverList), views_(NMutableArray::array()) {
    if (serverList_) {
        serverList_->scannersReloadedObservers().addMethod(this, &QDServerListView::scannersReloaded);
        serverList_->scannerUpdatedObservers().addMethod(this, &QDServerListView::scannerUpdated);
        serverList_->scannerResetObservers().addMethod(this, &QDServerListView::scannerReset);
        serverList_->scannerChangedObservers().addMethod(this, &QDServerListView::scannerChanged);
    }
    rebuildViews();
}

NRef<QDServerListView> QDServerListView::initWithServerList(QDServerList* serverList) {
    return nnew<QDServerListView>(serverList);
}

QDServerListView::~QDServerListView() {
    if (serverList_) {
        serverList_->scannersReloadedObservers().removeSelectorsForTarget(this);
        serverList_->scannerUpdatedObservers().removeSelectorsForTarget(this);
        serverList_->scannerResetObservers().removeSelectorsForTarget(this);
        serverList_->scannerChangedObservers().removeSelectorsForTarget(this);
    }
    viewsDidReload_.removeAll();
    viewDidUpdate_.removeAll();
    viewDidReset_.removeAll();
    viewDidChange_.removeAll();
}

void* QDServerListView::cast(const char* token) {
    N_CAST_AS(QDServerListView)
    return NObject::cast(token);
}

void QDServerListView::appendView(QDNetScanner* scanner) {
    NRef<QDNetScannerView> view = nnew<QDNetScannerView>();
    (void)view->setSortOrder(sortMode_, sortDescending_);  // an empty view has no order to change
    // The trimmed text, as `setSearchString` hands it: a rebuild must not change what a search shows.
    view->setSearchText(qdserverListViewTrimmed(searchString_.get()).get());
    view->setScanner(scanner);
    views_->addObject(view.get());
}

void QDServerListView::rebuildViews() {
    views_->removeAllObjects();
    if (!serverList_) return;
    NFOREACH(QDNetScanner, scanner, serverList_->scanners()) {
        if (scanner) appendView(scanner.get());
    }
    if (NRef<QDNetScannerLocal> unified = serverList_->unifiedScanner()) appendView(unified.get());
}

NRef<QDNetScannerView> QDServerListView::viewForScanner(QDNetScanner* scanner) {
    if (!scanner) return nullptr;
    NFOREACH(QDNetScannerView, view, views_) {
        NRef<QDNetScanner> own = view ? view->scanner() : nullptr;
        if (own && own->isEqual(scanner)) return view;
    }
    return nullptr;
}

void QDServerListView::setSortMode(int32_t mode, bool descending) {
    sortMode_ = mode;
    sortDescending_ = descending;
    NFOREACH(QDNetScannerView, view, views_) {
        if (view && view->setSortOrder(mode, descending))
            viewDidUpdate_.perform(NRef<QDServerListView>(this), view);
    }
}

void QDServerListView::setSearchString(NString* text) {
    searchString_ = NRef<NString>(text);
    NRef<NString> trimmed = qdserverListViewTrimmed(text);
    NFOREACH(QDNetScannerView, view, views_) {
        if (!view) continue;
        // A view model keeps "" for no text, so null and "" are the same text here.
        NRef<NString> current = view->searchText();
        NRef<NString> wanted = trimmed ? trimmed : NString::string();
        if (current && current->isEqual(wanted.get())) continue;
        view->setSearchText(trimmed.get());
        viewDidUpdate_.perform(NRef<QDServerListView>(this), view);
    }
}

void QDServerListView::scannersReloaded(NRef<QDServerList>) {
    rebuildViews();
    viewsDidReload_.perform(NRef<QDServerListView>(this));
}

void QDServerListView::scannerUpdated(NRef<QDServerList>, NRef<QDNetScanner> scanner) {
    NRef<QDNetScannerView> view = viewForScanner(scanner.get());
    if (!view) {
        nlog(kQDServerListViewTag, this, kNLogLevelDebug, "View not found for scanner %N", scanner.get());
        return;
    }
    view->setScanner(scanner.get());  // takes the scanner's items again
    viewDidUpdate_.perform(NRef<QDServerListView>(this), view);
}

void QDServerListView::scannerReset(NRef<QDServerList>, NRef<QDNetScanner> scanner) {
    NRef<QDNetScannerView> view = viewForScanner(scanner.get());
    if (!view) {
        nlog(kQDServerListViewTag, this, kNLogLevelDebug, "View not found for scanner %N", scanner.get());
        return;
    }
    viewDidReset_.perform(NRef<QDServerListView>(this), view);
}

void QDServerListView::scannerChanged(NRef<QDServerList>, NRef<QDNetScanner> scanner) {
    NRef<QDNetScannerView> view = viewForScanner(scanner.get());
    if (!view) {
        nlog(kQDServerListViewTag, this, kNLogLevelDebug, "View not found for scanner %N", scanner.get());
        return;
    }
    viewDidChange_.perform(NRef<QDServerListView>(this), view);
}
