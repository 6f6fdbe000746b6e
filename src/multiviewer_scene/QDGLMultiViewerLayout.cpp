#include "multiviewer_scene/QDGLMultiViewerLayout.h"

#include <algorithm>
#include <cmath>

namespace {

int64_t mvlCeilDiv(int64_t a, int64_t b) {
    return b > 0 ? (a + b - 1) / b : 0;
}

double mvlTrunc(double v) {
    return std::isfinite(v) ? std::trunc(v) : 0.0;
}

}  // namespace

double qdmvBestItemWidth(double width, double height, double footerHeight, int64_t count, double aspect) {
    double best = kQDMVMinimumTileWidth;
    if (count <= 0 || !(aspect > 0)) return best;
    for (int64_t columns = 1; columns <= count; ++columns) {
        const int64_t rows = mvlCeilDiv(count, columns);
        // A column count that needs as many rows as one column less gains nothing.
        if (columns > 1 && mvlCeilDiv(count, columns - 1) == rows) continue;
        const double byColumns = (width - double(columns + 1) * kQDMVTileSpacing) / double(columns);
        const double byRows =
            ((height - double(rows + 1) * kQDMVTileSpacing) / double(rows) - footerHeight) / aspect;
        best = std::max(best, std::min(byColumns, byRows));
    }
    return best;
}

double qdmvPictureAspect(std::vector<double> screenAspects) {
    screenAspects.erase(std::remove_if(screenAspects.begin(), screenAspects.end(),
                                       [](double a) { return !std::isfinite(a) || !(a > 0); }),
                        screenAspects.end());
    if (screenAspects.empty()) return kQDMVPictureAspect;
    std::sort(screenAspects.begin(), screenAspects.end());
    const size_t middle = screenAspects.size() / 2;
    const double median = screenAspects.size() % 2 ? screenAspects[middle]
                                                   : (screenAspects[middle - 1] + screenAspects[middle]) / 2;
    return std::min(std::max(median, kQDMVMinimumPictureAspect), kQDMVMaximumPictureAspect);
}

NSize qdmvPreferredViewSize(int64_t count, double topInset, double controlBand, double footerHeight) {
    const int64_t n = std::max<int64_t>(count, 1);
    int64_t columns = 1;
    while (columns * columns < n) ++columns;
    const int64_t rows = mvlCeilDiv(n, columns);
    const double tileHeight = std::trunc(kQDMVPictureAspect * kQDMVPreferredTileWidth + footerHeight);
    return NSize{double(columns) * (kQDMVPreferredTileWidth + kQDMVTileSpacing) + kQDMVTileSpacing,
                 double(rows) * (tileHeight + kQDMVTileSpacing) + kQDMVTileSpacing + topInset + controlBand};
}

QDMVGridLayout qdmvLayoutGrid(const QDMVGridInput& in) {
    QDMVGridLayout out;
    const double W = in.frame.size.width;
    const double H = in.frame.size.height;
    const double y0 = in.frame.origin.y;
    const double H1 = H - in.topInset;
    const double f = in.footerHeight;
    const int64_t n = std::max<int64_t>(in.count, 0);
    double w, h, b, H2;
    int64_t columns, rows;
    if (in.zoomed) {
        columns = rows = 1;
        w = W;
        h = H1;
        b = 0;
        H2 = H1;
    } else {
        b = in.controlBand;
        H2 = H1 - b;
        const double a =
            std::isfinite(in.pictureAspect) && in.pictureAspect > 0 ? in.pictureAspect : kQDMVPictureAspect;
        const double F = qdmvBestItemWidth(W, H2, f, n, a);
        const double z = std::min(std::max(in.zoomFactor, 0.0), 1.0);
        const double z3 = z * z * z;
        const double margin = 2 * kQDMVTileSpacing;
        if (W > H2) {
            const double c0 = a * F + f;
            double cf = std::max(c0, H2 - margin);
            if ((cf - f) / a > W - margin) cf = a * (W - margin) + f;
            h = mvlTrunc((cf - c0) * z3 + c0);
            // Never below the grid size: a picture shape that is no exact binary fraction loses a
            // point on the way from the height back to the width.
            w = std::max(mvlTrunc((h - f) / a), mvlTrunc(F));
        } else {
            double wf = std::max(F, W - margin);
            if (a * wf + f > H2 - margin) wf = (H2 - margin - f) / a;
            w = mvlTrunc((wf - F) * z3 + F);
            h = mvlTrunc(a * w + f);
        }
        columns = int64_t(mvlTrunc((W - kQDMVTileSpacing) / (w + kQDMVTileSpacing)));
        rows = int64_t(mvlTrunc((H2 - kQDMVTileSpacing) / (h + kQDMVTileSpacing)));
        // All tiles on one page: only the rows they fill, and as few columns as those rows need, so
        // the tiles spread over the whole page instead of filling its top rows.
        if (n > 0 && columns > 0 && rows > 0 && n <= columns * rows) {
            rows = mvlCeilDiv(n, columns);
            columns = mvlCeilDiv(n, rows);
        }
    }
    // A view smaller than one tile still gets one column and one row: every tile on a page of its own.
    columns = std::max<int64_t>(columns, 1);
    rows = std::max<int64_t>(rows, 1);
    w = std::max(w, 0.0);
    h = std::max(h, 0.0);
    out.columns = columns;
    out.rows = rows;
    out.tileWidth = w;
    out.tileHeight = h;
    out.gridHeight = H2;
    out.pages = mvlCeilDiv(n, columns * rows);
    out.gapX = (W - double(columns) * w) / double(columns + 1);
    out.gapY = (H2 - double(rows) * h) / double(rows + 1);
    out.firstRowY = y0 + H1 - h - out.gapY;
    out.frames.reserve(size_t(n));
    out.tilePages.reserve(size_t(n));

    int64_t page = 0, row = 0;
    double xs = out.gapX, x = xs, y = out.firstRowY;
    for (int64_t i = 0; i < n; ++i) {
        out.frames.push_back(NRect{{mvlTrunc(x), mvlTrunc(y)}, {w, h}});
        out.tilePages.push_back(page);
        x += w + out.gapX;
        if (x + w > xs + W) {
            x = xs;
            y -= out.gapY + h;
            ++row;
            // The row count keeps a page to its rows when the page-control band is taller than a tile.
            if (y < 0 || row >= rows) {
                ++page;
                row = 0;
                xs += W;
                x = xs;
                y = out.firstRowY;
            }
        }
    }
    out.contentRect = NRect{{0, 0}, {mvlTrunc(double(out.pages) * W), mvlTrunc(H2 + b + in.topInset)}};
    return out;
}

double qdmvOpeningZoomFactor(const QDMVGridInput& input) {
    if (input.zoomed || input.count <= 0) return input.zoomFactor;
    if (qdmvLayoutGrid(input).pages <= 1) return input.zoomFactor;
    QDMVGridInput atGridSize = input;
    atGridSize.zoomFactor = 0;
    return qdmvLayoutGrid(atGridSize).pages <= 1 ? 0.0 : input.zoomFactor;
}

NRect qdmvFullPageFrame(const QDMVGridInput& input, int64_t page) {
    const double W = input.frame.size.width;
    return NRect{{double(page) * W, 0}, {W, input.frame.size.height - input.topInset}};
}

QDMVGridPosition qdmvGridPosition(int64_t index, int64_t columns, int64_t rows) {
    QDMVGridPosition position;
    const int64_t perPage = columns * rows;
    if (perPage <= 0 || columns <= 0) return position;
    position.page = index / perPage;
    const int64_t within = index - position.page * perPage;
    position.row = within / columns;
    position.column = within % columns;
    return position;
}

double qdmvFitScale(double width, double contentHeight, double screenWidth, double screenHeight) {
    if (!(screenWidth > 0) || !(screenHeight > 0)) return 1.0;
    const double scale = std::min({1.0, width / screenWidth, contentHeight / screenHeight});
    return std::isfinite(scale) ? std::max(scale, 0.0) : 1.0;
}

bool qdmvScaleWorthReporting(float scale, float lastReported) {
    return std::fabs(scale - lastReported) > kQDMVScaleReportThreshold;
}

// ---- the selection and zoom state machine ----

QDMVSceneSteps QDMVSelectionModel::tap(int32_t index) {
    QDMVSceneSteps steps;
    if (index < 0 || index >= count_ || index == selected_) return steps;
    steps.framesImmediate = true;
    steps.frameHidden = selected_;
    steps.frameShown = index;
    selected_ = index;
    steps.events.emplace_back(QDMVSceneSteps::Event::selectedItemChanged, index);
    return steps;
}

QDMVSceneSteps QDMVSelectionModel::clearSelection() {
    QDMVSceneSteps steps;
    if (transition_ || zoomed_ || selected_ < 0) return steps;
    steps.framesImmediate = true;
    steps.frameHidden = selected_;
    selected_ = -1;
    steps.events.emplace_back(QDMVSceneSteps::Event::selectedItemChanged, -1);
    return steps;
}

QDMVSceneSteps QDMVSelectionModel::pageChanged(int64_t page) {
    QDMVSceneSteps steps;
    if (zoomed_) {
        if (page < 0 || page >= count_) return steps;
        selected_ = int32_t(page);
        steps.events.emplace_back(QDMVSceneSteps::Event::selectedItemChanged, selected_);
        steps.zoom = QDMVSceneSteps::Zoom::retarget;
        steps.zoomItem = selected_;
        steps.infoPanelItem = selected_;
    } else if (tracking_ && selected_ >= 0) {
        steps.framesImmediate = true;
        steps.frameHidden = selected_;
        selected_ = -1;
        steps.events.emplace_back(QDMVSceneSteps::Event::selectedItemChanged, -1);
    }
    return steps;
}

QDMVSceneSteps QDMVSelectionModel::moveSelection(int32_t direction, bool animated,
                                                 const QDMVPagerState& pager) {
    QDMVSceneSteps steps;
    const int32_t n = count_;
    if (transition_ || n <= 0) return steps;
    const int64_t columns = std::max<int64_t>(pager.columns, 1);
    const int64_t rows = std::max<int64_t>(pager.rows, 1);
    int32_t start = selected_;
    if (start < 0 || start >= n) {
        const int64_t first = std::max<int64_t>(pager.currentPage, 0) * columns * rows;
        start = int32_t(std::min<int64_t>(first, n - 1));
    }
    tracking_ = false;  // finishMove sets it again once the page change has been carried out
    int32_t next = start;
    bool wrapped = false;
    if (direction == kQDMVMoveLeft) {
        next = start - 1;
        if (next < 0) next = n - 1, wrapped = true;
    } else if (direction == kQDMVMoveRight) {
        next = start + 1;
        if (next >= n) next = 0, wrapped = true;
    }
    if (zoomed_) {
        if (n > 1 && next != start) {
            steps.pageMove = wrapped ? QDMVPageMove::crossFade : QDMVPageMove::scroll;
            steps.page = next;
        }
    } else {
        const QDMVGridPosition from = qdmvGridPosition(start, columns, rows);
        if (direction == kQDMVMoveUp && from.row > 0)
            next = int32_t(std::max<int64_t>(start - columns, 0));
        else if (direction == kQDMVMoveDown && from.row < rows - 1)
            next = int32_t(std::min<int64_t>(start + columns, n - 1));
        const int64_t page = qdmvGridPosition(next, columns, rows).page;
        if (page != from.page || page != pager.currentPage) {
            steps.page = page;
            if (!animated)
                steps.pageMove = QDMVPageMove::jump;
            else
                steps.pageMove = wrapped ? QDMVPageMove::crossFade : QDMVPageMove::scroll;
        }
        steps.frameHidden = selected_ >= 0 && selected_ < n && selected_ != next ? selected_ : -1;
        steps.frameShown = next;
    }
    selected_ = next;
    steps.events.emplace_back(QDMVSceneSteps::Event::selectedItemChanged, selected_);
    return steps;
}

QDMVSceneSteps QDMVSelectionModel::toggleZoom() {
    QDMVSceneSteps steps;
    if (transition_ || count_ <= 0 || !validSelection()) return steps;
    zoomed_ = !zoomed_;
    if (zoomed_) {
        steps.zoom = QDMVSceneSteps::Zoom::zoomIn;
        steps.zoomItem = selected_;
        steps.infoPanelItem = selected_;
    } else {
        steps.zoom = QDMVSceneSteps::Zoom::zoomOut;
        steps.zoomItem = selected_;
        steps.hideInfoPanel = true;
    }
    transition_ = true;
    steps.relayoutAnimated = true;
    steps.stopSlideshow = true;
    steps.events.emplace_back(QDMVSceneSteps::Event::slideshowStopped, 0);
    return steps;
}

QDMVSceneSteps QDMVSelectionModel::cancelSelection() {
    return zoomed_ ? toggleZoom() : clearSelection();
}

QDMVSceneSteps QDMVSelectionModel::nextPage(const QDMVPagerState& pager) {
    if (zoomed_) return moveSelection(kQDMVMoveRight, true, pager);
    QDMVSceneSteps steps;
    if (pager.pageCount < 2) return steps;
    if (pager.currentPage >= pager.pageCount - 1) {
        steps.pageMove = QDMVPageMove::crossFade;
        steps.page = 0;
    } else {
        steps.pageMove = QDMVPageMove::scroll;
        steps.page = pager.currentPage + 1;
    }
    return steps;
}

QDMVSceneSteps QDMVSelectionModel::previousPage(const QDMVPagerState& pager) {
    if (zoomed_) return moveSelection(kQDMVMoveLeft, true, pager);
    QDMVSceneSteps steps;
    if (pager.pageCount < 2) return steps;
    if (pager.currentPage <= 0) {
        steps.pageMove = QDMVPageMove::crossFade;
        steps.page = pager.pageCount - 1;
    } else {
        steps.pageMove = QDMVPageMove::scroll;
        steps.page = pager.currentPage - 1;
    }
    return steps;
}

QDMVSceneSteps QDMVSelectionModel::removeItem(int32_t index) {
    QDMVSceneSteps steps;
    if (transition_ || index < 0 || index >= count_) return steps;
    --count_;
    if (index == selected_) {
        if (count_ == 0) {
            selected_ = -1;
            if (zoomed_) {
                zoomed_ = false;
                steps.zoom = QDMVSceneSteps::Zoom::clear;
                steps.hideInfoPanel = true;
            }
        } else {
            if (selected_ >= count_) selected_ = count_ - 1;
            if (zoomed_) {
                steps.zoom = QDMVSceneSteps::Zoom::retarget;
                steps.zoomItem = selected_;
            } else {
                steps.frameShown = selected_;
            }
        }
    } else if (index < selected_) {
        --selected_;
    }
    steps.relayoutAnimated = true;
    steps.stopSlideshow = true;
    steps.events.emplace_back(QDMVSceneSteps::Event::slideshowStopped, 0);
    steps.events.emplace_back(QDMVSceneSteps::Event::itemRemoved, index);
    steps.events.emplace_back(QDMVSceneSteps::Event::selectedItemChanged, selected_);
    return steps;
}
