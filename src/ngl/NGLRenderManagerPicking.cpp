// The render manager's colour-picking ids: free ranges handed out from the top and given back as
// runs merged with their neighbours, and the look-up of a read-back colour. The table itself lives in
// the renderers holder and changes through its key 4, so an id becomes visible (or gone) at the pass
// that applies the change, in recording order with everything else.
#include <algorithm>

#include "ngl/NGLRenderManager.h"
#include "ngl/NGLRenderersHolder.h"

namespace {

constexpr int64_t kNGLPickingFirstId = 1;
constexpr int64_t kNGLPickingLastId = 16777214;  // 0xFFFFFF is the white of a picking pass

}  // namespace

void NGLRenderManager::allocatePickingIds(NGLSceneObject* object, int32_t n, std::vector<int32_t>* out) {
    if (!out) return;
    NLockGuard guard(lock_);
    out->assign(n > 0 ? size_t(n) : 0, 0);
    if (n <= 0 || shutDown_) return;
    size_t written = 0;
    while (written < size_t(n) && !freeRanges_.empty()) {
        PickingRange& range = freeRanges_.back();
        int64_t take = std::min<int64_t>(int64_t(size_t(n) - written), range.count);
        int64_t first = range.start + range.count - take;
        for (int64_t id = first; id < first + take; ++id) {
            (*out)[written++] = int32_t(id);
            NRef<NGLLookupColorTableEntry> entry = nnew<NGLLookupColorTableEntry>(id, object);
            setValueForKey(holder(), entry.get(), kNGLRenderersHolderPickingEntry);
        }
        range.count -= take;
        if (range.count == 0) freeRanges_.pop_back();
    }
}

void NGLRenderManager::releasePickingIds(const std::vector<int32_t>& ids) {
    NLockGuard guard(lock_);
    if (ids.empty() || shutDown_) return;
    // Only ids that are handed out now go back: an id given back twice, or one never handed out,
    // would otherwise sit in two ranges and be handed out twice.
    auto isFree = [this](int64_t id) {
        auto after =
            std::upper_bound(freeRanges_.begin(), freeRanges_.end(), id,
                             [](int64_t value, const PickingRange& range) { return value < range.start; });
        if (after == freeRanges_.begin()) return false;
        --after;
        return id < after->start + after->count;
    };
    std::vector<int64_t> taken;
    taken.reserve(ids.size());
    for (int32_t id : ids)
        if (id >= kNGLPickingFirstId && id <= kNGLPickingLastId && !isFree(id)) taken.push_back(id);
    std::sort(taken.begin(), taken.end());
    taken.erase(std::unique(taken.begin(), taken.end()), taken.end());
    if (taken.empty()) return;
    for (int64_t id : taken) {
        NRef<NGLLookupColorTableEntry> entry = nnew<NGLLookupColorTableEntry>(id, nullptr);
        setValueForKey(holder(), entry.get(), kNGLRenderersHolderPickingEntry);
    }
    int64_t runStart = taken[0];
    int64_t runLength = 1;
    for (size_t i = 1; i < taken.size(); ++i) {
        if (taken[i] == runStart + runLength) {
            ++runLength;
            continue;
        }
        returnPickingRange(runStart, runLength);
        runStart = taken[i];
        runLength = 1;
    }
    returnPickingRange(runStart, runLength);
}

void NGLRenderManager::returnPickingRange(int64_t a, int64_t d) {
    for (size_t i = 0; i < freeRanges_.size(); ++i) {
        PickingRange& range = freeRanges_[i];
        if (range.start + range.count == a) {
            range.count += d;
            if (i + 1 < freeRanges_.size() && range.start + range.count == freeRanges_[i + 1].start) {
                range.count += freeRanges_[i + 1].count;
                freeRanges_.erase(freeRanges_.begin() + std::ptrdiff_t(i + 1));
            }
            return;
        }
        if (a + d == range.start) {
            range.start = a;
            range.count += d;
            if (i > 0 && freeRanges_[i - 1].start + freeRanges_[i - 1].count == range.start) {
                freeRanges_[i - 1].count += range.count;
                freeRanges_.erase(freeRanges_.begin() + std::ptrdiff_t(i));
            }
            return;
        }
        if (a + d < range.start) {
            freeRanges_.insert(freeRanges_.begin() + std::ptrdiff_t(i), PickingRange{a, d});
            return;
        }
    }
    freeRanges_.push_back(PickingRange{a, d});
}

std::vector<NGLRenderManager::PickingRange> NGLRenderManager::freePickingRanges() {
    NLockGuard guard(lock_);
    return freeRanges_;
}

bool NGLRenderManager::resetFreePickingRanges(const std::vector<PickingRange>& ranges) {
    int64_t previousEnd = kNGLPickingFirstId;
    for (const PickingRange& range : ranges) {
        if (range.count <= 0 || range.start < previousEnd ||
            range.start + range.count - 1 > kNGLPickingLastId)
            return false;
        previousEnd = range.start + range.count + 1;  // touching ranges would be one
    }
    NLockGuard guard(lock_);
    freeRanges_ = ranges;
    return true;
}

NGLSceneObject* NGLRenderManager::objectAtPickingColor(const uint8_t* pixel, int32_t* outId) {
    if (!pixel) {
        if (outId) *outId = 0;
        return nullptr;
    }
    int32_t id = int32_t(pixel[0]) | int32_t(pixel[1]) << 8 | int32_t(pixel[2]) << 16;
    if (outId) *outId = id;
    NLockGuard guard(lock_);
    return holder_ ? holder_->pickingObject(id) : nullptr;
}

NGLVector4 NGLRenderManager::pickingColorForId(int32_t id) {
    return NGLVector4(float(id & 255) / 255.0f, float((id >> 8) & 255) / 255.0f,
                      float((id >> 16) & 255) / 255.0f, 1.0f);
}
