// The readers' cache of short strings: equal short strings of one document are made once. The keys of
// a list of records repeat in every record, and so do many values; making each once saves two
// allocations per repeat and the decoding. The strings are immutable, so sharing them is not seen.
// One cache lives for one read on one thread; it holds a reference to each string it keeps. A reader
// whose input stays in place for the whole read (JSON data) lets the cache point into it; one whose
// text is handed over in passing (XML) has the cache keep a copy of each text it keeps.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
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

    explicit NReaderStringCache(bool textsStay) : textsStay_(textsStay) {}

    // The string of the text (as written in the document): the one made before for equal text, or a
    // new one from `make`, which answers null on failure (nothing is kept then).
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
                slot = Slot{keep(text), text.size(), hash, made};
                ++count_;
                return made;
            }
            if (slot.hash == hash && slot.length == text.size() &&
                std::memcmp(slot.text, text.data(), text.size() * sizeof(Char)) == 0)
                return slot.string;
        }
    }

private:
    struct Slot {
        const Char* text;  // in the input, or in blocks_
        uint64_t length;
        uint64_t hash;
        NRef<NString> string;
    };

    // Where the slot finds the text later: in place, or in a copy in blocks of their own (which never
    // move, unlike one growing buffer).
    const Char* keep(Text text) {
        if (textsStay_) return text.data();
        constexpr uint64_t kBlockUnits = 4096;
        if (blocks_.empty() || blockUsed_ + text.size() > kBlockUnits) {
            blocks_.emplace_back(new Char[kBlockUnits]);
            blockUsed_ = 0;
        }
        Char* copy = blocks_.back().get() + blockUsed_;
        std::memcpy(copy, text.data(), text.size() * sizeof(Char));
        blockUsed_ += text.size();
        return copy;
    }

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

    bool textsStay_;
    std::vector<Slot> slots_;  // open addressing; a slot without a string is free
    std::vector<std::unique_ptr<Char[]>> blocks_;
    uint64_t blockUsed_ = 0;  // units of the last block
    uint64_t count_ = 0;
};
