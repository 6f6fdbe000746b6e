// The bridge between the server list and its views: one scanner view model (QDNetScannerView) per
// group scanner of the list, in the list's group order, then one for the unified scanner. It hands
// the window's sort order and search text to every view model at once, rebuilds them when the list
// rebuilds its groups (new view models get the same trimmed search text), and turns the list's scanner events
// into events about view models.
//
// Life: made with the shared server list by the main window and kept as long as the window; it
// registers on four of the list's observer lists and leaves them when it is destroyed.
//
// Threads: GUI thread only; no lock. Log tag "ServerListView".
#pragma once

#include <cstdint>

#include "discovery/QDNetScannerView.h"
#include "foundation/containers/NArray.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NSelectorList.h"
#include "servers/QDServerList.h"

class QDServerListView : public NObject {
    N_OBJECT(QDServerListView)
public:
    using ReloadObservers = NSelectorList<NRef<QDServerListView>>;
    using ViewObservers = NSelectorList<NRef<QDServerListView>, NRef<QDNetScannerView>>;

    // Registers on the list's scanner events and builds the view models (no `viewsDidReload`).
    explicit QDServerListView(QDServerList* serverList);
    static NRef<QDServerListView> initWithServerList(QDServerList* serverList);
    void* cast(const char* token) override;

    // Stores the order and hands it to every view model; those whose order changed are updated.
    void setSortMode(int32_t mode, bool descending);
    // Stores the text as given; every view model whose search text differs from the trimmed text
    // (spaces, tabs, CR and LF) takes the trimmed text and is updated.
    void setSearchString(NString* text);
    NRef<NString> searchString() const { return searchString_; }
    // The first view model whose scanner equals the given one, or null.
    NRef<QDNetScannerView> viewForScanner(QDNetScanner* scanner);

    NRef<QDServerList> serverList() const { return serverList_; }
    int32_t sortMode() const { return sortMode_; }
    bool sortDescending() const { return sortDescending_; }
    NRef<NMutableArray> views() const { return views_; }

    ReloadObservers& viewsDidReload() { return viewsDidReload_; }
    ViewObservers& viewDidUpdate() { return viewDidUpdate_; }
    ViewObservers& viewDidReset() { return viewDidReset_; }
    ViewObservers& viewDidChange() { return viewDidChange_; }

    // ---- the server list's events ----
    void scannersReloaded(NRef<QDServerList> list);
    void scannerUpdated(NRef<QDServerList> list, NRef<QDNetScanner> scanner);
    void scannerReset(NRef<QDServerList> list, NRef<QDNetScanner> scanner);
    void scannerChanged(NRef<QDServerList> list, NRef<QDNetScanner> scanner);

protected:
    ~QDServerListView() override;

private:
    void rebuildViews();
    void appendView(QDNetScanner* scanner);

    NRef<QDServerList> serverList_;
    int32_t sortMode_ = 0;
    bool sortDescending_ = false;
    NRef<NString> searchString_;
    NRef<NMutableArray> views_;
    ReloadObservers viewsDidReload_;
    ViewObservers viewDidUpdate_;
    ViewObservers viewDidReset_;
    ViewObservers viewDidChange_;
};
