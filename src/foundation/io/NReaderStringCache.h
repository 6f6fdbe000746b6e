// The readers' cache of short strings: equal short strings of one document are made once. The keys of
// a list of records repeat in every record, and so do many values; making each once saves two
// allocations per repeat and the decoding. The strings are immutable, so sharing them is not seen.
// One cache lives for one read on one thread; it holds a reference to each string it made.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"

// Texts longer than this many units are not cached: they rarely repeat, and hashing them costs.
constexpr uint64_t kNReaderCachedLength = 64;

template <class Char>
class NReaderStringCache {
public:
    using Text = std::basic_string_view<Char>;

    // The string of the text (a key of the cache, as written in the document): the one made before
    // for equal text, or a new one from `make`, which answers null on failure (nothing is kept then).
    template <class Make>
    NRef<NString> intern(Text text, Make make) {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        uint64_t hash = std::hash<Text>()(text);
        uint64_t mask = slots_.size() - 1;
        for (uint64_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (!slot.string) {
                NRef<NString> made = make();
                if (!made) return nullptr;
                slot = Slot{texts_.size(), text.size(), hash, made};
                texts_.append(text);
                ++count_;
                return made;
            }
            if (slot.hash == hash && textOf(slot) == text) return slot.string;
        }
    }

private:
    struct Slot {
        uint64_t offset;  // of the text in texts_
        uint64_t length;
        uint64_t hash;
        NRef<NString> string;
    };

    Text textOf(const Slot& slot) const { return Text(texts_.data() + slot.offset, slot.length); }

    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.clear();
        slots_.resize(old.empty() ? 256 : old.size() * 2);
        uint64_t mask = slots_.size() - 1;
        for (Slot& slot : old) {
            if (!slot.string) continue;
            uint64_t i = slot.hash & mask;
            while (slots_[i].string) i = (i + 1) & mask;
            slots_[i] = std::move(slot);
        }
    }

    std::vector<Slot> slots_;  // open addressing; a slot without a string is free
    std::basic_string<Char> texts_;
    uint64_t count_ = 0;
};
