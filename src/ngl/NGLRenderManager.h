// The render manager: the per-view hub of the NGL render core. This part holds the property
// transactions: every change of an NGL object's property is recorded here from any thread, read back
// through the pending changes at once, and applied by the render pass on the GUI thread, in recording
// order, plain values at once and animated values frame after frame.
//
// Tables. Three tables of the same shape: the requested table (changes recorded off the GUI thread
// inside an explicit transaction), the main table (changes recorded since the last deferred update)
// and the working table (entries the render pass steps). Each has one list of all its entries in
// recording order, which owns them, and one vector per property key (0-199) of the same entries, so
// reads and terminations look at one key only. An entry lives in one table at a time; moves append.
//
// The road of a change: recorded (main table and a deferred update requested, or the requested table)
// -> commitTransaction (requested into main) -> the deferred update (performDeferredUpdates: pending
// layouts, then commitMainTable: main into working) -> each frame (renderFrame: advanceTransactions
// steps every working entry; finished ones leave) .
//
// Threading: one recursive lock guards every member; every operation takes it for its whole run, and
// the render pass applies values (calls the objects' apply operations) under it, so a reader on any
// thread never sees a half-applied change. Applying may record further changes (the lock is
// re-entrant); they are appended behind and reached in the same walk. The only thread test is the
// routing of a recording inside an explicit transaction (NThread::isMainThread: the GUI thread never
// writes into the requested table). performDeferredUpdates, renderFrame and advanceTransactions run
// on the GUI thread.
//
// Calls out of a pass: what an object's apply, layout, prepare or draw has to tell a listener outside
// the scene (a new view scale, an alert's answer) goes through `performAfterPass` and is called once
// the pass has left the lock. Sessions' threads take this lock (a layer asking for a frame, a video
// sample handed to its sprite) while they may hold locks of their own, so nothing that may take such a
// lock runs under it. The pass callbacks (`passCallbacks`) and the scene's own animation-end listeners
// are the scene's machinery and still run inside the pass.
//
// Time: durations and delays run on the manager's frame clock (NGLFrameClock, monotonic), read once
// per frame; deferred updates reach the GUI thread through the manager's poster (the main run loop by
// default). Tests set both.
//
// Lifetime: objects retain their manager; the view shuts the manager down (`shutdown`) before it lets
// it go, which releases the tables and with them every entry and the values they hold. After shutdown
// every recording is ignored and reads answer the objects' own values.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "foundation/containers/NGeometry.h"
#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NVector.h"
#include "foundation/thread/NSelectorList.h"
#include "ngl/NGLFrameClock.h"
#include "ngl/NGLMath.h"
#include "ngl/NGLTimingFunction.h"
#include "ngl/NGLTransactionModes.h"

class NArray;
class NBitmap;
class NClassRegistry;
class NFont;
class NGLContext;
class NGLNotifierRenderer;
class NGLObject;
class NGLShaderRepo;
class NGLStateManager;
class NGLVertexRepo;
class NString;
class NGLRenderersHolder;
class NGLSceneObject;
class NGLView;
class NGLStateTransactionEntry;
class NGLEvent;
class NGLHiLevelEvent;
class NGLMultiTouchEvent;
class NGLMouseEvent;
class NGLTabletEvent;
class NGLTouch;
class NMutableArray;
class NGLNPointValue;
class NGLRectValue;

class NGLRenderManager : public NObject {
    N_OBJECT(NGLRenderManager)
public:
    NGLRenderManager();
    void* cast(const char* token) override;

    // ---- creation and context ----
    // A manager with its shader and vertex repositories, attached to the context (when one is given).
    static NRef<NGLRenderManager> managerWithContext(NGLContext* context);
    // Makes the state manager of the context's back end, lets every shader creator of that back end
    // fill the shader repository, and makes a new root renderer. A null context changes nothing; a
    // back end without a state manager class leaves the manager without one (nothing is drawn).
    void setContext(NGLContext* context);
    // The same with the state manager class and the shader creators taken from the given registry.
    void setContext(NGLContext* context, NClassRegistry* registry);
    // Retained, or null (no context yet, or after shutdown).
    NRef<NGLStateManager> stateManager();
    NRef<NGLShaderRepo> shaderRepository();
    NRef<NGLVertexRepo> vertexRepository();
    NRef<NGLNotifierRenderer> rootRenderer();
    // The root renderer's applied bounds in points (zero without one): the viewport of the trees that
    // draw straight into the main target.
    NRect rootBounds();

    // ---- seams (set before the manager is used) ----
    void setFrameClock(NGLFrameClock* clock);
    NRef<NGLFrameClock> frameClock();
    void setDeferredUpdatePoster(NGLDeferredUpdatePoster poster, void* context);

    // ---- recording (any thread) ----
    // A plain change. With transactions disabled the object's apply runs at once.
    void setValueForKey(NGLObject* object, NObject* value, int32_t key);
    // An animated change with the uniform curve, routed like a plain change.
    void animateValueForKey(NGLObject* object, NObject* from, NObject* to, int32_t key, float duration,
                            float delay, bool startFromCurrent, bool takeOver);
    // The same with the caller's curve, routed like a plain change.
    void animateValueForKeyWithTiming(NGLObject* object, NObject* from, NObject* to, int32_t key,
                                      float duration, float delay, bool startFromCurrent, bool takeOver,
                                      const NGLTimingFunction& timing);
    // Straight into the working table, taking over: retargets the object's running entry of the key
    // when it has one (restarting it from progress 0), else appends a new taking-over entry to the
    // working table and registers it. Requests no pass (the next frame steps it).
    void animateValueForKeyWithCompletion(NGLObject* object, NObject* from, NObject* to, int32_t key,
                                          float duration, float delay, bool startFromCurrent,
                                          const NGLTimingFunction& timing);
    // Holds the object until the render pass first steps the entry (a release that forces no redraw).
    // With transactions disabled or after shutdown nothing is kept.
    void releaseLater(NObject* object);
    // Applies at once under the lock (unless shut down); pending entries of the key stay pending.
    void applyValueImmediately(NGLObject* object, NObject* value, int32_t key);
    // Records the pass marker: applying it runs the pass callbacks after every change recorded before.
    void requestPassCallbacks();
    void beginImplicitTransaction() { requestPassCallbacks(); }

    // ---- reading (any thread) ----
    // The newest pending value (requested table while a transaction is open, then main, then
    // working), else the object's own value; retained.
    NRef<NObject> valueForKey(NGLObject* object, int32_t key);
    // The same cast to T: a value of another class (the null placeholder included) reads as null.
    template <class T>
    NRef<T> valueForKey(NGLObject* object, int32_t key) {
        NRef<NObject> value = valueForKey(object, key);
        return NRef<T>(ncast<T>(value.get()));
    }
    NRef<NArray> arrayValueForKey(NGLObject* object, int32_t key);
    NRef<NGLNPointValue> pointValueForKey(NGLObject* object, int32_t key);
    // The object's applied value of the key (its own valueForKey, never a pending change), read under
    // the lock; null after shutdown or when it is not a point.
    NRef<NGLNPointValue> pointValueUnderLock(NGLObject* object, int32_t key);
    NRef<NGLRectValue> rectValueForKey(NGLObject* object, int32_t key);
    // Only a pending value (never the object's own); null with transactions disabled or after shutdown.
    NRef<NObject> committedValueForKey(NGLObject* object, int32_t key);
    template <class T>
    NRef<T> committedValueForKey(NGLObject* object, int32_t key) {
        NRef<NObject> value = committedValueForKey(object, key);
        return NRef<T>(ncast<T>(value.get()));
    }
    // The newest pending value of the key when it is a mutable array.
    NRef<NMutableArray> pendingArrayForKey(NGLObject* object, int32_t key);
    // An unfinished animated entry of the object and key waits or runs in any table.
    bool isAnimatingKey(NGLObject* object, int32_t key);

    // ---- termination ----
    // Every running animation of the object and key (working, main, and requested while a transaction
    // is open) ends with the mode at its next step.
    void terminateAnimations(NGLObject* object, int32_t key, int32_t mode);
    // Every entry of the object and key ends now with the mode and leaves its key vector.
    void terminateTransactions(NGLObject* object, int32_t key, int32_t mode);
    // Every entry of the object and key is marked finished without applying anything.
    void discardTransactions(NGLObject* object, int32_t key);

    // ---- explicit transactions ----
    // Commits an open transaction first; suspends layouts when asked.
    void beginTransaction(bool suspendLayouts);
    // Moves the requested table into the main table, marks the queued layouts and requests a pass.
    void commitTransaction(bool resumeLayouts);
    bool isInTransaction();
    bool transactionsEnabled();
    // Switching off first commits the main table and steps the working table once.
    void setTransactionsEnabled(bool enabled);

    // ---- children and renderers (recorded as whole arrays, key 1 of the parent; key 3 of the holder) ----
    void addChildTo(NGLSceneObject* parent, NGLSceneObject* child);
    void addChildrenTo(NGLSceneObject* parent, NArray* children);
    void insertChildInto(NGLSceneObject* parent, NArray* children) { addChildrenTo(parent, children); }
    void removeChildFrom(NGLSceneObject* parent, NGLSceneObject* child);
    void removeAllChildrenOf(NGLSceneObject* parent);
    // The parent as the next pass will see it, retained.
    NRef<NGLSceneObject> parentOf(NGLSceneObject* object);
    void addRenderer(NGLSceneObject* renderer);
    void removeRenderer(NGLSceneObject* renderer);
    void removeAllRenderers();
    // The renderers as the next pass will see them.
    NRef<NArray> renderers();
    // The holder of the renderers (an NGL object of the manager's own), retained.
    NRef<NGLRenderersHolder> renderersHolder();

    // ---- pointer tracking (GUI thread) ----
    // The previous tracking object (if any) is told the new one (trackingEnded, outside the lock); then
    // the new one is kept, retained. Clearing it runs the tracking-cleared callbacks. After shutdown
    // nothing is kept.
    void setTrackingObject(NGLSceneObject* object);
    void setPointerCaptureObject(NGLSceneObject* object) { setTrackingObject(object); }
    NRef<NGLSceneObject> trackingObject();
    // Run without arguments whenever the tracking object is cleared (filled by the host before the
    // manager is used).
    NSelectorList<>& trackingClearedCallbacks() { return trackingCleared_; }

    // ---- input dispatch (GUI thread) ----
    // Delivers a view's input event by its class: multi-touch events to the object that captured
    // them, the views of their touches or the top-most object taking each touch (then the gesture
    // recognizers of every receiver); mouse and tablet events to the tracking object or the top-most
    // object taking them, with hover events (phase 0 entered, 1 moved, 2 left) as the pointer moves
    // between objects; high-level events to the object that took the first event of the gesture or
    // the top-most object taking them (deferred ones through colour picking on the next pass).
    // Keyboard events and every other class are dropped.
    void handleEvent(NGLEvent* event);
    // Every hover callback is called with the previous and the new object, then the new one is kept.
    void setHoveredObject(NGLSceneObject* object);
    NRef<NGLSceneObject> hoveredObject();
    // The object that captured the running multi-touch sequence, or null.
    NRef<NGLSceneObject> touchCaptureObject();
    // The receiver of the running high-level gesture of that event class, or null.
    NRef<NGLSceneObject> eventReceiverForClass(const char* className);
    // Run with a deferred high-level event no render tree handled.
    NSelectorList<NRef<NGLHiLevelEvent>>& unhandledEventCallbacks() { return unhandledEvent_; }
    // Run with the previous and the new hovered object (either may be null).
    NSelectorList<NRef<NGLSceneObject>, NRef<NGLSceneObject>>& hoverCallbacks() { return hoverChanged_; }
    // The renderers holder applies a deferred high-level event with this: the render trees that take
    // part in picking, from the top-most down, until one does not pass it on; the unhandled-event
    // callbacks when none handled it.
    void dispatchDeferredEvent(NGLHiLevelEvent* event);

    // ---- passes (GUI thread) ----
    // Requests one deferred update (coalesced until it runs). Callers on any thread; takes the lock.
    void setNeedsDisplay();
    // The deferred update: pending layouts, then commitMainTable.
    void performDeferredUpdates();
    // Runs the selector once the pass this thread is in has left the manager's lock: called from inside
    // a pass (renderFrame, renderOffscreen, performDeferredUpdates, advanceTransactions, commitMainTable,
    // setTransactionsEnabled, applyValueImmediately, and whatever the applies, layouts, prepares and
    // draws they run call) it is queued and run on this thread, in the order queued, when the
    // outermost of them returns; called anywhere else it runs at once. The selector's target is
    // retained while it waits. A caller that holds the manager's lock around a pass of its own still
    // holds it when they run.
    void performAfterPass(NVoidSelector* selector);
    // What the host runs on the GUI thread when a frame is wanted soon (a remote update finished),
    // instead of waiting for its render timer; null removes it. Kept retained until replaced or the
    // manager shuts down. The host clears it before its target goes.
    void setFrameRequestSelector(NVoidSelector* selector);
    // Any thread: marks the scene for redraw and posts one run of the frame-request selector through
    // the deferred poster. Requests made before that run coalesce into it, so a burst of updates
    // causes one frame, never a queue of them. Without a selector (or after shutdown) only the mark.
    void requestFrame();
    // Moves the main table into the working table.
    void commitMainTable();
    // Steps every working entry once, at the frame clock's time.
    void advanceTransactions();
    // One frame (the view's paint handler; it presents only on true): the frame delta and the
    // frames-per-second window, the step, then, when something changed or rendering is continuous,
    // the prepare pass of every shown render tree and the root renderer, and the draw pass between the
    // state manager's beginFrame and endFrame. False, drawing nothing, when idle.
    virtual bool renderFrame();
    // The prepare pass (renderFrame's step 6): a tree that asks for another frame sets needs-redraw.
    virtual void renderOffscreen();
    void setRendersContinuously(bool continuous);
    bool rendersContinuously();
    // Layout requests (queued until the commit inside an explicit transaction off the GUI thread).
    void setNeedsLayout(NGLSceneObject* object);
    // The same for a view's painting: marks it for redraw (queued likewise).
    void setNeedsViewLayout(NGLView* view);
    void setNeedsRedraw();
    // ---- partial frames ----
    // For a host that knows which parts of the view change between frames and names them: while it
    // tracks them, `requestFrame` only wakes the host (it marks nothing for redraw), and the host
    // names the parts that changed with `addRedrawRect` before renderFrame, which then draws only
    // there (under the state manager's frame clip, one pass per part) where nothing asks for more.
    // Anything else that asks for a frame (setNeedsRedraw, a property change, a tree asking for
    // another frame, continuous rendering) or a back end without frame clips draws the whole view.
    void setTracksRedrawRects(bool tracks);
    // View pixels, rows from the top; empty parts are ignored. Parts that overlap or nearly meet are
    // merged where the rectangle around them covers little more than they do (side by side, not
    // corner to corner: overlapping parts that stay apart are each drawn whole, which draws the same
    // pixels); beyond eight parts, the two whose rectangle around them adds least are merged, until
    // eight are left.
    void addRedrawRect(NIntRect rect);
    // What the last frame drawn covered: its parts, or an empty list for the whole view.
    std::vector<NIntRect> lastFrameRects();
    // Seconds between the last two frames (0 after an idle frame).
    double frameDelta();
    // Frames per second, measured over windows of just over a second while the root renderer shows
    // its frame-rate display (0 until the first window ends).
    float framesPerSecond();
    bool showsFPS();
    void setShowsFPS(bool shows);

    // ---- scales (default 1.0): keys 6, 7 and 8 of every renderer and the root renderer ----
    // Pending-aware from the root renderer; without one, the context's options.
    float screenScale();
    float interfaceScale();
    float contentScale();
    // Kept in the context's options and recorded on every renderer's subtree and the root renderer's.
    void setScreenScale(float scale);
    void setInterfaceScale(float scale);
    void setContentScale(float scale);
    // The root renderer's applied values (1.0 without one).
    float appliedScreenScale();
    float appliedInterfaceScale();
    float appliedContentScale();

    // ---- text and fonts (labels) ----
    // Through the drawing interface of the given bitmap, or else of a 1×1 measuring bitmap the
    // manager makes on first use; a zero size when the bitmap offers no drawing interface.
    NSize measureTextInSize(NString* text, NFont* font, int32_t lineBreakMode, NSize limit,
                            NBitmap* drawingBitmap = nullptr);
    NSize measureText(NString* text, NFont* font, NBitmap* drawingBitmap = nullptr);
    NRect textBounds(NString* text, NFont* font, NBitmap* drawingBitmap = nullptr);
    void characterWidths(NString* text, NFont* font, std::vector<double>* widths,
                         NBitmap* drawingBitmap = nullptr);
    // Null for null; the same font when scale × factor is exactly 1; else the font at size × scale ×
    // factor.
    static NRef<NFont> fontForScale(NFont* font, float scale, float factor);
    // Both null: true; one null: false; else same family, same style and sizes within 0.1 after a's
    // counterpart is scaled.
    static bool isFontSizeEqual(NFont* a, NFont* b, float scale, float factor);

    // ---- colour picking ----
    // Hands out n ids for the object from the top of the free ranges (the last range first), records
    // each id's table entry for the renderers holder, and answers them in `out` (0 for every id that
    // could not be had: the ids have run out).
    void allocatePickingIds(NGLSceneObject* object, int32_t n, std::vector<int32_t>* out);
    // Records the removal of each id and gives the ids back as runs, merged with the free neighbours.
    // Ids outside 1..16777214, repeated ids and ids that are free already are ignored.
    void releasePickingIds(const std::vector<int32_t>& ids);
    // The object registered for the colour's id (red + 256·green + 65536·blue of the first three
    // bytes), as the passes have applied the table so far; the id goes to `outId` when given.
    NGLSceneObject* objectAtPickingColor(const uint8_t* pixel, int32_t* outId);
    // Red, green and blue of the id's bytes as fractions of 255, alpha 1.
    static NGLVector4 pickingColorForId(int32_t id);
    struct PickingRange {
        int64_t start;
        int64_t count;
    };
    // The free ranges in order (tests and diagnostics).
    std::vector<PickingRange> freePickingRanges();
    // Replaces the free ranges (tests: a state that would take millions of allocations to reach).
    // Ranges must be ordered, apart and inside 1..16777214; others are refused (answer false).
    bool resetFreePickingRanges(const std::vector<PickingRange>& ranges);
    // Callbacks run by the pass marker (filled by the host before the manager is used).
    NSelectorList<>& passCallbacks() { return passCallbacks_; }
    // Runs them in order (applying the pass marker does it).
    void performPassCallbacks();
    // Releases the tables and the holder; every later operation records nothing.
    virtual void shutdown();
    bool isShutDown();

    // ---- state for tests and diagnostics (under the lock) ----
    struct TableCounts {
        uint64_t requested;
        uint64_t main;
        uint64_t working;
    };
    TableCounts entryCounts();
    // Entries of one key in each table's key vector.
    TableCounts entryCountsForKey(int32_t key);
    bool hasChangesPending();
    bool isAnimating();
    bool needsRedraw();
    // Logs the search of every read at debug level under "GLRenderManager".
    void setTracesReads(bool traces);

    NRecursiveLock& lock() { return lock_; }

protected:
    ~NGLRenderManager() override;

private:
    static constexpr int32_t kKeyCount = 200;
    // A key's entries in recording order; holes (null) left by removals close up at the end of the
    // operation that made them (`dirty` until then).
    struct KeyVector : NVectorOf<NGLStateTransactionEntry*> {
        bool dirty = false;
    };
    struct Table {
        NVectorOf<NGLStateTransactionEntry*> list;  // each retained once
        KeyVector keys[kKeyCount];
    };

    bool isValidKey(int32_t key, const char* operation);
    // The renderers holder, made on first use (null after shutdown); the caller holds the lock.
    NGLRenderersHolder* holder();
    // Creates and routes an entry (steps 3-5 of a recording); the caller holds the lock.
    void recordEntry(NRef<NGLStateTransactionEntry> entry);
    void appendToTable(Table& table, NGLStateTransactionEntry* entry);
    void moveTable(Table& from, Table& to);
    void removeFromKeyVector(Table& table, NGLStateTransactionEntry* entry);
    void compactKeyVectors(Table& table);
    void releaseTable(Table& table);
    // The newest pending value (borrowed) and whether one was found.
    NObject* pendingValue(NGLObject* object, int32_t key, bool traversalLines, bool* found);
    template <class Visit>
    void forEachEntryOf(NGLObject* object, int32_t key, Visit&& visit);
    bool isMainThreadCaller();
    void applyChildrenEdit(NGLSceneObject* parent, int32_t kind, NGLSceneObject* child, NArray* children);
    NRef<NMutableArray> pendingOrCommittedRenderers(bool* pending);
    void returnPickingRange(int64_t start, int64_t count);
    // Shutdown's and destruction's part for the frame members (the caller holds the lock).
    void shutdownFrameMembers();
    void releaseFrameMembers();
    float scaleOf(int32_t key);
    void setScale(int32_t key, float scale);
    template <class Measure>
    void withDrawing(NBitmap* drawingBitmap, Measure&& measure);
    // Input dispatch (NGLRenderManagerEvents.cpp).
    struct TouchSearch;
    struct PointerSearch;
    void dispatchTouches(NGLMultiTouchEvent* event);
    bool hitTestTouch(NGLSceneObject* object, TouchSearch& search);
    void runRecognizers(NGLSceneObject* object, NGLMultiTouchEvent* event);
    void dispatchPointer(NGLEvent* event, bool isMouse);
    bool hitTestPointer(NGLSceneObject* object, PointerSearch& search);
    void hoverAfterPointerEvent(NGLSceneObject* object, NPoint location);
    void dispatchHiLevel(NGLHiLevelEvent* event);
    bool hitTestHiLevel(NGLSceneObject* object, NGLHiLevelEvent* event);
    void setTouchCaptureObject(NGLSceneObject* object);
    void releaseInputMembers();
    // The posted half of requestFrame (GUI thread).
    void performFrameRequest();
    // Holds the manager's lock for one pass operation (declared where the operation would take its
    // lock guard). The outermost scope on a thread runs the selectors performAfterPass queued once it
    // has left the lock.
    class PassScope {
    public:
        explicit PassScope(NGLRenderManager& manager);
        ~PassScope();
        PassScope(const PassScope&) = delete;
        PassScope& operator=(const PassScope&) = delete;

    private:
        NGLRenderManager& manager_;
        NLockGuard guard_;
    };

    NRecursiveLock lock_;
    // Pass scopes entered (under the lock) and the thread that entered the outermost (read without the
    // lock by performAfterPass: a thread finds its own id there only while it is in a pass).
    int32_t passDepth_ = 0;
    std::atomic<std::thread::id> passThread_{};
    std::vector<NRef<NVoidSelector>> afterPass_;  // targets retained while queued
    Table requested_{};
    Table main_{};
    Table working_{};

    bool shutDown_ = false;
    bool transactionsEnabled_ = true;
    bool transactionOpen_ = false;
    bool animating_ = false;
    bool propertyEntries_ = false;
    bool changesPending_ = false;
    bool layoutsEnabled_ = true;
    bool layoutPending_ = false;
    bool deferredPosted_ = false;
    bool frameRequestPosted_ = false;
    bool needsRedraw_ = true;
    bool tracksRedrawRects_ = false;
    std::vector<NIntRect> redrawRects_;
    std::vector<NIntRect> lastFrameRects_;
    bool idle_ = false;
    bool tracesReads_ = false;
    bool walking_ = false;

    double lastFrameTime_ = 0.0;
    bool hasLastFrame_ = false;
    double frameDelta_ = 0.0;
    double fpsWindowStart_ = 0.0;
    int32_t frameCount_ = 0;
    float fps_ = 0.0f;
    bool showsFPS_ = false;
    bool continuous_ = false;
    bool latchedContinuous_ = false;

    NGLStateManager* stateManager_ = nullptr;      // retained
    NGLShaderRepo* shaderRepo_ = nullptr;          // retained
    NGLVertexRepo* vertexRepo_ = nullptr;          // retained
    NGLNotifierRenderer* rootRenderer_ = nullptr;  // retained
    NBitmap* measuringBitmap_ = nullptr;           // retained, made on first measurement
    std::vector<PickingRange> freeRanges_{PickingRange{1, 16777214}};

    NGLRenderersHolder* holder_ = nullptr;      // retained
    NMutableArray* layoutQueue_ = nullptr;      // retained, created on first use
    NMutableArray* viewLayoutQueue_ = nullptr;  // retained, created on first use
    NGLFrameClock* clock_ = nullptr;            // retained
    NGLDeferredUpdatePoster poster_;
    void* posterContext_ = nullptr;
    NVoidSelector* frameRequest_ = nullptr;  // retained
    NSelectorList<> passCallbacks_;
    NObject* tracking_ = nullptr;  // retained, a scene object
    NSelectorList<> trackingCleared_;
    NObject* touchCapture_ = nullptr;  // retained, a scene object
    NObject* hovered_ = nullptr;       // retained, a scene object
    std::map<std::string, NRef<NGLSceneObject>> eventReceivers_;
    NSelectorList<NRef<NGLHiLevelEvent>> unhandledEvent_;
    NSelectorList<NRef<NGLSceneObject>, NRef<NGLSceneObject>> hoverChanged_;
};
