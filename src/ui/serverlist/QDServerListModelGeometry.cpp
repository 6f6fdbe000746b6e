// The list model's geometry: the grid's columns, rows, margins and paddings, and the texts of a cell
// cut to fit its width.
#include <QFontMetrics>

#include "discovery/QDNetScannerView.h"
#include "foundation/core/NLog.h"
#include "ui/serverlist/QDServerListModel.h"
#include "ui/serverlist/QDServerListTexts.h"

namespace {

const QString kEllipsis = QStringLiteral("...");
// The address in a grid tile keeps at least the room of this text.
const QString kMinimumAddress = QStringLiteral("9999999...");

}  // namespace

void QDServerListModel::setViewMode(int32_t mode) {
    ++fitGeneration_;
    viewMode_ = mode;
    rebuildGrid();
}

void QDServerListModel::setRequestedColumnCount(int32_t count) {
    requestedColumnCount_ = count == 0 ? 1 : count;
}

void QDServerListModel::setCellSize(const QSize& size) {
    if (size == cellSize_) return;
    ++fitGeneration_;
    cellSize_ = size;
    if (currentScannerView()) updateModel();
}

void QDServerListModel::setFonts(const QFont& nameFont, const QFont& addressFont) {
    ++fitGeneration_;
    nameFont_ = nameFont;
    addressFont_ = addressFont;
    nameWidths_.clear();
    addressWidths_.clear();
    nameCuts_.clear();
    addressCuts_.clear();
}

void QDServerListModel::setListNameInsets(int32_t withStar, int32_t withoutStar) {
    ++fitGeneration_;
    listNameInsetWithStar_ = std::max(withStar, 0);
    listNameInsetWithoutStar_ = std::max(withoutStar, 0);
}

void QDServerListModel::setGridNameInsets(int32_t withStar, int32_t withoutStar) {
    ++fitGeneration_;
    gridNameInsetWithStar_ = std::max(withStar, 0);
    gridNameInsetWithoutStar_ = std::max(withoutStar, 0);
}

void QDServerListModel::setGridStatusInsets(int32_t offlineLocal, int32_t offlineCloud, int32_t onlineLocal,
                                            int32_t onlineCloud) {
    ++fitGeneration_;
    statusInsets_[0] = std::max(offlineLocal, 0);
    statusInsets_[1] = std::max(offlineCloud, 0);
    statusInsets_[2] = std::max(onlineLocal, 0);
    statusInsets_[3] = std::max(onlineCloud, 0);
}

void QDServerListModel::setProtocolSpacing(int32_t spacing) {
    ++fitGeneration_;
    protocolSpacing_ = std::max(spacing, 0);
}

void QDServerListModel::setProtocolsMargin(int32_t margin) {
    ++fitGeneration_;
    protocolsMargin_ = std::max(margin, 0);
}

void QDServerListModel::rebuildGrid() {
    rebuildGridGeometry();
}

bool QDServerListModel::rebuildGridGeometry() {
    if (viewMode_ == kQDServerListViewModeGrid && requestedColumnCount_ != 0) {
        const int32_t oldColumns = columnCount_;
        const int32_t oldRows = gridRowCount_;
        const int32_t oldLeft = leftMargin_;
        const int32_t oldRight = rightMargin_;
        // A count the view never set (-1) lays the tiles out one per row.
        columnCount_ = std::max(requestedColumnCount_, 1);
        const int32_t cells = cells_.size();
        gridRowCount_ = cells / columnCount_ + (cells % columnCount_ != 0 ? 1 : 0);
        const int32_t margin =
            (viewWidth_ - columnCount_ * cellSize_.width() - 2 * kQDServerListGridPadding) /
            (2 * columnCount_);
        leftMargin_ = margin;
        rightMargin_ = margin;
        ++gridGeneration_;
        for (int i = 0; i < cells_.size(); ++i) {
            applyGridKeys(cells_[i], i);
            if (static_cast<size_t>(i) < cellSources_.size()) {
                cellSources_[static_cast<size_t>(i)].gridPosition = i;
                cellSources_[static_cast<size_t>(i)].gridGeneration = gridGeneration_;
            }
        }
        nlog(kQDServerListModelTag, this, kNLogLevelDebug, "rebuilding grid, columns [%d], rows [%d].",
             columnCount_, gridRowCount_);
        if (columnCount_ == oldColumns && gridRowCount_ == oldRows && leftMargin_ == oldLeft &&
            rightMargin_ == oldRight)
            return false;
    } else {
        columnCount_ = viewMode_ == kQDServerListViewModeTable ? kQDServerListTableColumnCount : 1;
        gridRowCount_ = cells_.size();
        nlog(kQDServerListModelTag, this, kNLogLevelDebug, "rebuilding grid, columns [%d], rows [%d].",
             columnCount_, gridRowCount_);
    }
    nlog(kQDServerListModelTag, this, kNLogLevelDebug, "emitting reset");
    resetCells();
    return true;
}

void QDServerListModel::applyGridKeys(QVariantMap& cell, int position) const {
    const int32_t c = columnCount_;
    const int row = c >= 1 && position >= 0 ? position / c : -1;
    const int column = c >= 1 && position >= 0 ? position % c : -1;
    cell.insert(kQDServerListCellDataLeftMargin, leftMargin_);
    cell.insert(kQDServerListCellDataRightMargin, rightMargin_);
    cell.insert(kQDServerListCellDataLeftPadding, column == 0 ? kQDServerListGridPadding : 0);
    cell.insert(kQDServerListCellDataRightPadding, column == c - 1 ? kQDServerListGridPadding : 0);
    cell.insert(kQDServerListCellDataTopPadding, row == 0 ? kQDServerListGridPadding : 0);
}

// ---- fitting ----

int QDServerListModel::textWidth(const QString& text, const QFont& font, QHash<QString, int>* cache) const {
    if (cache) {
        auto found = cache->constFind(text);
        if (found != cache->constEnd()) return found.value();
    }
    const int width = QFontMetrics(font).horizontalAdvance(text);
    if (cache) cache->insert(text, width);
    return width;
}

void QDServerListModel::fitCells(int first, int last) {
    if (viewMode_ == kQDServerListViewModeTable) return;
    first = std::max(first, 0);
    last = std::min(last, cells_.size() - 1);
    for (int i = first; i <= last; ++i) {
        // A cell fitted since the last change of the fitting's measures, and not built again since,
        // is fitted already.
        const size_t position = static_cast<size_t>(i);
        if (position < cellSources_.size()) {
            if (cellSources_[position].fitted == fitGeneration_) continue;
            cellSources_[position].fitted = fitGeneration_;
        }
        fitCell(cells_[i]);
    }
}

void QDServerListModel::fitCell(QVariantMap& cell) const {
    const int w = cellSize_.width();
    const bool grid = viewMode_ == kQDServerListViewModeGrid;
    if (grid) {
        // The computer's own labels, not the ones an earlier, narrower fit left.
        auto source = sourceProtocols_.constFind(cell.value(kQDServerListCellDataUID).toString());
        QVariantList labels;
        if (source != sourceProtocols_.constEnd())
            for (const QString& label : source.value()) labels.append(label);
        cell.insert(kQDServerListCellDataProtocols, labels);
    }
    const int names = nameWidth(w, cell);
    const int addresses = addressWidth(w, cell);
    cell.insert(kQDServerListCellDataNameTruncated,
                elidedText(cell.value(kQDServerListCellDataName).toString(), names, nameFont_));
    cell.insert(kQDServerListCellDataAddressTruncated,
                elidedText(cell.value(kQDServerListCellDataAddress).toString(), addresses, addressFont_));
    if (grid) {
        const QStringList fitted = fittedProtocols(w, cell, addresses);
        QVariantList list;
        for (const QString& label : fitted) list.append(label);
        cell.insert(kQDServerListCellDataProtocols, list);
    }
}

int QDServerListModel::nameWidth(int cellWidth, const QVariantMap& cell) const {
    const bool star = cell.value(kQDServerListCellDataMatchingStored).toBool();
    if (viewMode_ == kQDServerListViewModeGrid)
        return cellWidth - (star ? gridNameInsetWithStar_ : gridNameInsetWithoutStar_);
    return cellWidth - (star ? listNameInsetWithStar_ : listNameInsetWithoutStar_);
}

int QDServerListModel::addressWidth(int cellWidth, const QVariantMap& cell) const {
    if (viewMode_ != kQDServerListViewModeGrid) return nameWidth(cellWidth, cell);
    const int online = cell.value(kQDServerListCellDataIsOnline).toBool() ? 1 : 0;
    const int cloud = cell.value(kQDServerListCellDataIsCloud).toBool() ? 1 : 0;
    int a = cellWidth - statusInsets_[online * 2 + cloud];
    const QVariantList labels = cell.value(kQDServerListCellDataProtocols).toList();
    for (int i = labels.size() - 1; i >= 0; --i) {
        a -= textWidth(labels[i].toString(), addressFont_, &addressWidths_);
        if (i > 0) a -= protocolSpacing_;
    }
    if (!labels.isEmpty()) a -= protocolsMargin_;
    return std::max(a, textWidth(kMinimumAddress, addressFont_, &addressWidths_));
}

QString QDServerListModel::elidedText(const QString& text, int width, const QFont& font) const {
    const bool nameFont = font == nameFont_;
    QHash<QString, int>* widths =
        nameFont ? &nameWidths_ : (font == addressFont_ ? &addressWidths_ : nullptr);
    if (textWidth(text, font, widths) <= width) return text;
    // The same text cut to the same width again (every reset of the views) is looked up.
    QHash<QPair<QString, int>, QString>* cuts = nameFont ? &nameCuts_ : (widths ? &addressCuts_ : nullptr);
    const QPair<QString, int> key(text, width);
    if (cuts) {
        auto found = cuts->constFind(key);
        if (found != cuts->constEnd()) return found.value();
    }
    const QFontMetrics metrics(font);
    const int room = width - textWidth(kEllipsis, font, widths);
    // The longest prefix that leaves room for "..." (a prefix grows no narrower as it gets longer, so
    // it is found by halving rather than one character at a time).
    int fits = 0;
    int tooLong = text.size();
    while (tooLong - fits > 1) {
        const int middle = (fits + tooLong) / 2;
        if (metrics.horizontalAdvance(text.left(middle)) <= room)
            fits = middle;
        else
            tooLong = middle;
    }
    if (fits == 0 || metrics.horizontalAdvance(text.left(fits)) > room) fits = 0;
    const QString result = text.left(fits) + kEllipsis;
    if (cuts) cuts->insert(key, result);
    return result;
}

QStringList QDServerListModel::fittedProtocols(int cellWidth, const QVariantMap& cell,
                                               int addressWidthValue) const {
    QStringList labels;
    for (const QVariant& label : cell.value(kQDServerListCellDataProtocols).toList())
        labels.append(label.toString());
    if (viewMode_ != kQDServerListViewModeGrid || labels.isEmpty()) return labels;
    const int online = cell.value(kQDServerListCellDataIsOnline).toBool() ? 1 : 0;
    const int cloud = cell.value(kQDServerListCellDataIsCloud).toBool() ? 1 : 0;
    const int h = cellWidth - statusInsets_[online * 2 + cloud] - protocolsMargin_ - addressWidthValue;
    int used = 0;
    QStringList result;
    for (int i = 0; i < labels.size(); ++i) {
        const bool last = i == labels.size() - 1;
        const int width = textWidth(labels[i], addressFont_, &addressWidths_);
        const int g = last ? 0 : protocolSpacing_;
        if (used + width + g <= h) {
            result.append(labels[i]);
            used += width + g;
            continue;
        }
        const QString cut = elidedText(labels[i], h - used + g, addressFont_);
        if (cut == labels[i] && !last) {
            result.append(kEllipsis);
        } else if (!cut.isEmpty()) {
            result.append(cut);
        } else {
            if (!result.isEmpty()) result.removeLast();
            result.append(kEllipsis);
        }
        break;
    }
    return result;
}
