// The multi-viewer grid's arithmetic and its selection and zoom rules, free of the scene graph: the
// tile size for a view, the page grid and every tile's frame (the pager lays the tiles out with it),
// the grid position of an index, the fit scale of a remote screen in a tile and when a new scale is
// worth reporting, and the selection/zoom state machine of the renderer (QDMVSelectionModel), which
// answers what the scene must do for each input as a QDMVSceneSteps record that the renderer carries
// out on the pager and the tiles.
//
// Coordinates are points, origin at the bottom-left, y upwards; page p covers x from p × W to
// (p + 1) × W.
//
// Threading: plain values, no state shared between threads; the renderer uses the model on the GUI
// thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/containers/NGeometry.h"

// Spacing between tiles and at the edges, and the smallest tile width (points).
constexpr double kQDMVTileSpacing = 14.0;
constexpr double kQDMVMinimumTileWidth = 180.0;
// Picture height per picture width before any remote screen is known (4:3), and the range a remote
// screen's shape may give the tiles (from a very wide screen to a portrait one).
constexpr double kQDMVPictureAspect = 0.75;
constexpr double kQDMVMinimumPictureAspect = 0.25;
constexpr double kQDMVMaximumPictureAspect = 2.0;
// The tile width a new window is sized for when the screen has the room.
constexpr double kQDMVPreferredTileWidth = 320.0;
// Height of a tile's footer band at content scale 1.
constexpr double kQDMVFooterHeight = 35.0;
// The tiles' spinners turn in this many steps a second (half a turn), each step redrawing only the
// spinner: a grid of waiting tiles costs a few small parts a step, not whole frames.
constexpr double kQDMVSpinnerStepsPerSecond = 8.0;
// Reported display scales closer than this to the last report are not sent again.
constexpr float kQDMVScaleReportThreshold = 0.1f;

// The widest tile for a usable grid area W × H, a footer height f and n tiles whose pictures are
// `aspect` high per point of width, over every column count (never below 180).
double qdmvBestItemWidth(double width, double height, double footerHeight, int64_t count,
                         double aspect = kQDMVPictureAspect);
// The picture shape the tiles take for the remote screens' shapes (height per width, one per screen
// known): their median within the allowed range, 4:3 while none is known.
double qdmvPictureAspect(std::vector<double> screenAspects);

// What a grid layout starts from.
struct QDMVGridInput {
    NRect frame{{0, 0}, {0, 0}};                // the pager's frame
    double topInset = 0;                        // toolbar band at the top, excluded from the grid
    double footerHeight = 0;                    // the largest footer height of the tiles
    double controlBand = 0;                     // height of the page control's band below the grid
    double zoomFactor = 0;                      // 0 .. 1: grid size to one tile per page
    double pictureAspect = kQDMVPictureAspect;  // picture height per width of every tile
    int64_t count = 0;                          // tiles
    bool zoomed = false;                        // one tile per page, the whole page
};

// The grid of one page and the tiles' places.
struct QDMVGridLayout {
    int64_t columns = 1, rows = 1;  // never below 1
    int64_t pages = 0;              // ceil(count / (columns × rows))
    double tileWidth = 0, tileHeight = 0;
    double gapX = 0, gapY = 0;
    double firstRowY = 0;   // bottom edge of the first row
    double gridHeight = 0;  // H2: the grid's height, below the inset and above the band
    NRect contentRect{{0, 0}, {0, 0}};
    std::vector<NRect> frames;       // per tile, in child order (truncated to whole points)
    std::vector<int64_t> tilePages;  // the page of each tile
};

// The tile size, the page grid, the frames and the content rectangle. When every tile fits one page,
// the grid keeps only the rows and columns the tiles use, spread over the whole page.
QDMVGridLayout qdmvLayoutGrid(const QDMVGridInput& input);
// The zoom factor a grid opens with: the input's own when its tiles fit one page with it, or when they
// do not fit one page even at the grid size (factor 0); otherwise 0, so that every tile shows.
double qdmvOpeningZoomFactor(const QDMVGridInput& input);
// The size of a view (points) whose grid holds `count` tiles of the preferred width on one page in
// a near-square grid (at least as many columns as rows), with the given toolbar band, page-control
// band and footer height.
NSize qdmvPreferredViewSize(int64_t count, double topInset, double controlBand, double footerHeight);
// The whole page of a tile on page p (the zoomed tile's frame).
NRect qdmvFullPageFrame(const QDMVGridInput& input, int64_t page);

struct QDMVGridPosition {
    int64_t page = 0, row = 0, column = 0;
};
// Row-major position of an index on its page; page 0 when columns × rows is not positive.
QDMVGridPosition qdmvGridPosition(int64_t index, int64_t columns, int64_t rows);

// Scale at which a remote screen of cw × ch pixels fits a content area of w × ch0 points: never
// above 1, 1 for an empty screen.
double qdmvFitScale(double width, double contentHeight, double screenWidth, double screenHeight);
// Whether a new display scale differs enough from the last reported one to be reported.
bool qdmvScaleWorthReporting(float scale, float lastReported);

// Keyboard directions of moveSelection.
enum : int32_t {
    kQDMVMoveLeft = 0,
    kQDMVMoveRight = 1,
    kQDMVMoveUp = 2,
    kQDMVMoveDown = 3,
};

// How the pager reaches a page.
enum class QDMVPageMove : int32_t {
    none,
    jump,       // at once
    scroll,     // animated offset, 0.25 s
    crossFade,  // a colour cross-fade, 0.25 s (wrap-around)
};

// What the scene does for one input, in the order the renderer carries it out.
struct QDMVSceneSteps {
    enum class Zoom : int32_t { none, zoomIn, zoomOut, clear, retarget };
    enum class Event : int32_t { selectedItemChanged, slideshowStopped, itemRemoved };

    QDMVPageMove pageMove = QDMVPageMove::none;
    int64_t page = 0;
    // Selection frames: hidden and shown items (-1 none); immediate or through transactions.
    int32_t frameHidden = -1;
    int32_t frameShown = -1;
    bool framesImmediate = false;
    Zoom zoom = Zoom::none;
    int32_t zoomItem = -1;       // zoomIn and retarget: the item; -1 retargets to none
    int32_t infoPanelItem = -1;  // the information panel shown briefly for this item
    bool hideInfoPanel = false;
    bool relayoutAnimated = false;
    bool stopSlideshow = false;
    std::vector<std::pair<Event, int32_t>> events;

    bool changesNothing() const {
        return pageMove == QDMVPageMove::none && frameHidden < 0 && frameShown < 0 && zoom == Zoom::none &&
               infoPanelItem < 0 && !hideInfoPanel && !relayoutAnimated && !stopSlideshow && events.empty();
    }
};

// What the model reads of the pager when it decides.
struct QDMVPagerState {
    int64_t columns = 1, rows = 1;
    int64_t currentPage = 0;
    int64_t pageCount = 1;
};

// The renderer's selection and zoom state: grid or zoomed, with a transition in each direction during
// which most input is ignored until the pager reports the end (zoomTransitionEnded).
class QDMVSelectionModel {
public:
    int32_t selectedIndex() const { return selected_; }
    bool zoomed() const { return zoomed_; }
    bool inZoomTransition() const { return transition_; }
    bool selectionTracking() const { return tracking_; }
    int32_t count() const { return count_; }

    // The list grew or shrank (setItemCount): the selection is left as it is.
    void setCount(int32_t count) { count_ = count < 0 ? 0 : count; }
    // A single tap on an item.
    QDMVSceneSteps tap(int32_t index);
    // A tap on the empty grid area, or cancel while not zoomed.
    QDMVSceneSteps clearSelection();
    // The pager reports a new current page.
    QDMVSceneSteps pageChanged(int64_t page);
    QDMVSceneSteps moveSelection(int32_t direction, bool animated, const QDMVPagerState& pager);
    QDMVSceneSteps toggleZoom();
    QDMVSceneSteps cancelSelection();
    QDMVSceneSteps nextPage(const QDMVPagerState& pager);
    QDMVSceneSteps previousPage(const QDMVPagerState& pager);
    QDMVSceneSteps removeItem(int32_t index);
    // The renderer has carried out a keyboard move's page change: page changes clear the selection
    // again.
    void finishMove() { tracking_ = true; }
    // The pager reports that the zoom animation ended (or that none was needed).
    void zoomTransitionEnded() { transition_ = false; }
    // Whether an input event reaches the scene, and whether a pointer move shows the panel again.
    bool acceptsEvents() const { return !transition_; }
    bool validSelection() const { return selected_ >= 0 && selected_ < count_; }

private:
    int32_t selected_ = -1;
    int32_t count_ = 0;
    bool zoomed_ = false;
    bool transition_ = false;
    bool tracking_ = true;
};
