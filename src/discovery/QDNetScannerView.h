// The view model of one scanner for the server list's views: the scanner's computers (settings
// objects) that match the search text, sorted by the chosen column. The views bind it to the selected
// scanner, hand it the search text and the sort order, and read `items` for their rows.
//
// Columns: 0 name, 1 address, 2 online, 3 operating system, 4 protocols, 5 user name.
//
// Threads: GUI thread only; no lock.
#pragma once

#include <cstdint>
#include <vector>

#include "discovery/QDNetScanner.h"

class QDNetScannerView : public NObject {
    N_OBJECT(QDNetScannerView)
public:
    enum : int32_t {
        kColumnName = 0,
        kColumnAddress = 1,
        kColumnOnline = 2,
        kColumnOperatingSystem = 3,
        kColumnProtocols = 4,
        kColumnUserName = 5,
    };

    // What a sort reads of one item (QDNetScannerView.cpp).
    struct SortKey;

    QDNetScannerView();
    void* cast(const char* token) override;

    // Keeps the scanner (retained; null shows nothing) and reloads.
    void setScanner(QDNetScanner* scanner);
    NRef<QDNetScanner> scanner() const { return scanner_; }
    // Keeps the text (null: "") and reloads.
    void setSearchText(NString* text);
    NRef<NString> searchText() const { return searchText_; }
    // Stores the order; false when the items already stand in it (nothing else happens), else sorts
    // them and answers true.
    bool setSortOrder(int32_t column, bool descending);
    int32_t sortColumn() const { return sortColumn_; }
    bool sortDescending() const { return sortDescending_; }
    // The shown items, retained.
    NRef<NMutableArray> items() const { return items_; }
    // The scanner's computers that match the search text, sorted.
    void reload();

    // -1, 0 or 1 by the sort column and direction.
    int64_t compareItems(NObject* a, NObject* b);
    bool itemMatchesSearch(NObject* item);

    // The names other parts of the program use.
    void reloadItems() { reload(); }
    NRef<NString> searchString() const { return searchText(); }
    void setSearchString(NString* text) { setSearchText(text); }
    bool setSortMode(int32_t column, bool descending) { return setSortOrder(column, descending); }

protected:
    ~QDNetScannerView() override;

private:
    // Sorts the items by the stored order; false when they already stood in it.
    bool sortItems();

    NRef<QDNetScanner> scanner_;
    NRef<NMutableArray> items_;
    NRef<NString> searchText_;
    int32_t sortColumn_ = kColumnName;
    bool sortDescending_ = false;
    // The items' keys in the items' order as the last sort left them: the next sort takes the keys of
    // an item whose settings did not change from here instead of reading them again.
    std::vector<SortKey> sortKeys_;
    // The order the kept keys stand in (-1: not known) and, for each key, whether it compares equal to
    // the next in that order.
    int32_t keysColumn_ = -1;
    bool keysDescending_ = false;
    std::vector<bool> keyTies_;
};
