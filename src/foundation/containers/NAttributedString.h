// Attributed strings: text with attributes on ranges of it.
//
// An NAttributedString holds a string and a sorted list of runs; each run is a range of the text (in
// UTF-16 units) with a dictionary of attributes, kept at the same index in the attribute array. Runs
// never overlap; text covered by no run has no attributes (gaps are allowed). The dictionaries of an
// NAttributedString are immutable copies (initWithString keeps the dictionary it is given); those of an
// NMutableAttributedString are NMutableDictionary objects of their own.
//
// NMutableAttributedString edits text and attributes together: it splits runs at the edges of every
// edited range, moves the runs behind an edit, fills unattributed gaps when attributes are added,
// drops runs whose dictionaries became empty and merges neighbouring runs with equal dictionaries.
// Ranges are clamped to the text, as the string operations clamp them.
//
// No locking: an attributed string is used by one thread at a time.
#pragma once

#include <cstdint>

#include "foundation/containers/NCollection.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NRange.h"
#include "foundation/core/NVector.h"

class NDictionary;
class NMutableArray;
class NMutableDictionary;
class NMutableString;
class NString;
class NAttributedStringEnumerator;

// The larger of two unsigned 64-bit numbers.
inline uint64_t maxUInt64(uint64_t a, uint64_t b) {
    return a > b ? a : b;
}

class NAttributedString : public NObject {
    N_OBJECT(NAttributedString)
public:
    // ---- creation: every creator hands back a retained attributed string ----
    // Holds the string (a null string reads as empty); with a dictionary, one run over the whole text
    // holding that very dictionary; without, no runs.
    static NRef<NAttributedString> initWithString(NString* string, NDictionary* attributes);
    // The source's text, a copy of its runs and an immutable copy of each dictionary. The copy keeps
    // an immutable copy of a mutable source's text, so later edits of the source leave it alone.
    static NRef<NAttributedString> initWithAttributedString(NAttributedString* source);
    // The text of the range and, for every source run that overlaps the range by at least one unit,
    // a run over the overlap (moved to the range's start) with an immutable copy of its dictionary.
    static NRef<NAttributedString> initWithAttributedSubstring(NAttributedString* source, NRange range);

    // ---- object operations ----
    void* cast(const char* token) override;
    // Equal strings, equal attribute arrays and equal runs, pair by pair.
    bool isEqual(MObject* other) override;
    // The attribute array's hash XOR the string's hash.
    uint64_t hash() override;
    // The text with each run written as "<r location:length key:value...>text</r>", then the run
    // list "[location:length ...]".
    NRef<NString> description() override;
    NRef<NObject> copy() override;
    NRef<NObject> mutableCopy() override;

    // ---- reading ----
    NRef<NString> string();
    uint64_t length();
    // The dictionary of the run containing the location, retained, and that run's range in
    // `outRange` (may be null); null with `outRange` untouched when no run contains the location.
    NRef<NDictionary> attributesAtIndex(uint64_t location, NRange* outRange);
    NRef<NAttributedString> attributedSubstringFromRange(NRange range);
    // The dictionaries run by run.
    NRef<NAttributedStringEnumerator> attributeEnumerator();
    // The run vector itself and the attribute array (retained).
    const NRangeVector* runs() const { return &runs_; }
    NRef<NMutableArray> attributes();

    // The first run with location <= location < its end, or NNotFound.
    uint64_t runIndexAtLocation(uint64_t location);
    // NNotFound without runs or for direction 0. Direction below 0: the run containing the location,
    // else the first run after it. Direction above 0: the run containing the location, else the last
    // run before it.
    uint64_t runIndexAroundLocation(uint64_t location, int32_t direction);

protected:
    friend class NMutableAttributedString;

    NAttributedString();
    ~NAttributedString() override;

    // Runs and dictionaries of a source; `mutableDictionaries` chooses mutable or immutable copies.
    void copyRunsFrom(NAttributedString* source, bool mutableDictionaries);
    void copySubstringRunsFrom(NAttributedString* source, NRange range, bool mutableDictionaries);

    NRangeVector runs_{};             // exactly one element per run (no spare capacity)
    NRef<NMutableArray> attributes_;  // one dictionary per run
    NRef<NString> string_;
};

class NMutableAttributedString : public NAttributedString {
    N_OBJECT(NMutableAttributedString)
public:
    // ---- creation: every creator hands back a retained attributed string ----
    // A mutable copy of the string (empty for null); with a dictionary, one run over the whole text
    // with a mutable copy of it.
    static NRef<NMutableAttributedString> initWithString(NString* string, NDictionary* attributes);
    // A mutable copy of the source's text (empty for null), its runs and a mutable copy of each
    // dictionary.
    static NRef<NMutableAttributedString> initWithAttributedString(NAttributedString* source);
    static NRef<NMutableAttributedString> initWithAttributedSubstring(NAttributedString* source,
                                                                      NRange range);
    NRef<NMutableAttributedString> mutableSubstringFromRange(NRange range);

    void* cast(const char* token) override;

    // The run's own mutable dictionary: edits of it change the attributed string.
    NRef<NMutableDictionary> attributesAtIndex(uint64_t location, NRange* outRange);
    NRef<NMutableString> mutableString();

    // ---- editing ----
    // The new text gets one run with a new empty dictionary; the runs of the range go.
    void replaceCharactersInRange(NRange range, NString* string);
    void deleteCharactersInRange(NRange range);
    // The range holds exactly these attributes afterwards (a mutable copy; null reads as empty).
    void setAttributes(NDictionary* attributes, NRange range);
    // Adds every entry to each part of the range (equal keys take the new value); unattributed parts
    // get attributes first.
    void addAttributes(NDictionary* attributes, NRange range);
    void addAttribute(NString* name, MObject* value, NRange range);
    void removeAttribute(NString* name, NRange range);
    void insertAttributedString(NAttributedString* source, uint64_t location);
    void appendAttributedString(NAttributedString* source);
    void replaceCharactersInRangeWithAttributedString(NRange range, NAttributedString* source);
    // Text, runs and (mutable copies of the) dictionaries of the source; null empties the receiver.
    void setAttributedString(NAttributedString* source);

protected:
    NMutableAttributedString();
    ~NMutableAttributedString() override;

private:
    NRange clamp(NRange range);
    // The building blocks every edit is made of; each keeps the runs sorted, disjoint and paired
    // with their dictionaries.
    void splitAtLocation(uint64_t location);
    void shiftFromLocation(uint64_t location, int64_t delta);
    void fillGaps(NRange range, NDictionary* attributes);
    void removeRunsInRange(NRange range);
    void removeEmptyRuns();
    void mergeRuns();
    void insertRun(NRange range, NDictionary* attributes);
    void insertRunAt(uint64_t index, NRange run, NMutableDictionary* attributes);
    void removeRunAt(uint64_t index);
    // Splits the runs at the edges of the (clamped) range, fills its gaps with empty runs, and hands
    // the dictionary of every run inside it to the edit.
    template <class Edit>
    void editRunsInRange(NRange range, Edit edit);

    NRef<NMutableString> mutableString_;  // the base's string_ is the same object
};

// Walks the attribute dictionaries of an attributed string run by run. It keeps the attributed
// string alive while it exists.
class NAttributedStringEnumerator : public NEnumerator {
    N_OBJECT(NAttributedStringEnumerator)
public:
    explicit NAttributedStringEnumerator(NAttributedString* string);
    void* cast(const char* token) override;
    // The dictionary of the next run, retained; null after the last run.
    NRef<NObject> nextObject() override;

protected:
    ~NAttributedStringEnumerator() override;

private:
    NRef<NAttributedString> string_;
    NRef<NMutableArray> attributes_;
    uint64_t index_ = 0;
};
