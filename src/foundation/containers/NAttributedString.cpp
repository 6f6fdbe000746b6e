#include "foundation/containers/NAttributedString.h"

#include <algorithm>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/text/NString.h"

namespace {

bool runContains(NRange run, uint64_t location) {
    return run.location <= location && location - run.location < run.length;
}

// True when the run lies wholly inside the range.
bool runInside(NRange run, NRange range) {
    return run.location >= range.location && NMaxRange(run) <= NMaxRange(range);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// NAttributedString

NAttributedString::NAttributedString() : attributes_(NMutableArray::array()), string_(NString::string()) {}

NAttributedString::~NAttributedString() {
    runs_.freeItems();
}

NRef<NAttributedString> NAttributedString::initWithString(NString* string, NDictionary* attributes) {
    NRef<NAttributedString> result = NRef<NAttributedString>::adoptNew(new NAttributedString);
    if (string) result->string_ = NRef<NString>(string);
    if (attributes) {
        result->runs_.append(NRange{0, result->string_->length()});
        result->attributes_->addObject(attributes);
    }
    return result;
}

NRef<NAttributedString> NAttributedString::initWithAttributedString(NAttributedString* source) {
    NRef<NAttributedString> result = NRef<NAttributedString>::adoptNew(new NAttributedString);
    if (!source) return result;
    NString* text = source->string_.get();
    result->string_ = text->isMutable() ? text->copyString() : NRef<NString>(text);
    result->copyRunsFrom(source, false);
    return result;
}

NRef<NAttributedString> NAttributedString::initWithAttributedSubstring(NAttributedString* source,
                                                                       NRange range) {
    NRef<NAttributedString> result = NRef<NAttributedString>::adoptNew(new NAttributedString);
    if (!source) return result;
    result->string_ = source->string_->substringWithRange(range);
    result->copySubstringRunsFrom(source, range, false);
    return result;
}

void NAttributedString::copyRunsFrom(NAttributedString* source, bool mutableDictionaries) {
    runs_.resize(0);
    attributes_ = NMutableArray::array();
    runs_.replaceItems(NRange{0, 0}, source->runs_.items, source->runs_.count);
    for (uint64_t i = 0; i < source->runs_.count; ++i) {
        NDictionary* d = ncast<NDictionary>(source->attributes_->objectAtIndexNoRetain(i));
        if (mutableDictionaries)
            attributes_->addObject(NMutableDictionary::dictionaryWithDictionary(d).get());
        else
            attributes_->addObject(NDictionary::dictionaryWithDictionary(d).get());
    }
}

void NAttributedString::copySubstringRunsFrom(NAttributedString* source, NRange range,
                                              bool mutableDictionaries) {
    runs_.resize(0);
    attributes_ = NMutableArray::array();
    range = NClampRange(range, source->length());
    for (uint64_t i = 0; i < source->runs_.count; ++i) {
        NRange run = source->runs_.items[i];
        uint64_t start = maxUInt64(run.location, range.location);
        uint64_t end = std::min(NMaxRange(run), NMaxRange(range));
        if (end <= start) continue;
        runs_.append(NRange{start - range.location, end - start});
        NDictionary* d = ncast<NDictionary>(source->attributes_->objectAtIndexNoRetain(i));
        if (mutableDictionaries)
            attributes_->addObject(NMutableDictionary::dictionaryWithDictionary(d).get());
        else
            attributes_->addObject(NDictionary::dictionaryWithDictionary(d).get());
    }
}

void* NAttributedString::cast(const char* token) {
    N_CAST_AS(NAttributedString)
    return NObject::cast(token);
}

bool NAttributedString::isEqual(MObject* other) {
    NAttributedString* o = ncast<NAttributedString>(other);
    if (!o) return false;
    if (o == this) return true;
    if (!nisEqualObjects(string_.get(), o->string_.get())) return false;
    if (!attributes_->isEqual(o->attributes_.get())) return false;
    if (runs_.count != o->runs_.count) return false;
    for (uint64_t i = 0; i < runs_.count; ++i)
        if (!NEqualRanges(runs_.items[i], o->runs_.items[i])) return false;
    return true;
}

uint64_t NAttributedString::hash() {
    return attributes_->hash() ^ string_->hash();
}

NRef<NString> NAttributedString::description() {
    NRef<NMutableString> out = NMutableString::string();
    uint64_t length = string_->length();
    for (uint64_t position = 0; position < length;) {
        uint64_t index = runIndexAtLocation(position);
        if (index == NNotFound) {
            out->appendCharacter(string_->characterAtIndex(position));
            ++position;
            continue;
        }
        NRange run = runs_.items[index];
        out->appendFormat(NSTR("<r %lld:%lld"), static_cast<long long>(run.location),
                          static_cast<long long>(run.length));
        NDictionary* attributes = ncast<NDictionary>(attributes_->objectAtIndexNoRetain(index));
        NDictionaryIterator keys(attributes, true);
        while (NRef<NObject> key = keys.next()) {
            NRef<NString> keyText = key->description();
            NRef<NObject> value = attributes->objectForKey(key.get());
            NRef<NString> valueText = value ? value->description() : NString::constantString("(null)");
            out->appendFormat(NSTR("%N:%N"), keyText.get(), valueText.get());
        }
        NRef<NString> text = string_->substringWithRange(run);
        out->appendFormat(NSTR(">%N</r>"), text.get());
        position = NMaxRange(run);
    }
    out->appendUTF8String("[");
    for (uint64_t i = 0; i < runs_.count; ++i)
        out->appendFormat(NSTR("%lld:%lld "), static_cast<long long>(runs_.items[i].location),
                          static_cast<long long>(runs_.items[i].length));
    out->appendUTF8String("]");
    return out;
}

NRef<NObject> NAttributedString::copy() {
    return initWithAttributedString(this);
}

NRef<NObject> NAttributedString::mutableCopy() {
    return NMutableAttributedString::initWithAttributedString(this);
}

NRef<NString> NAttributedString::string() {
    return string_;
}

uint64_t NAttributedString::length() {
    return string_->length();
}

NRef<NDictionary> NAttributedString::attributesAtIndex(uint64_t location, NRange* outRange) {
    uint64_t index = runIndexAtLocation(location);
    if (index == NNotFound) return nullptr;
    if (outRange) *outRange = runs_.items[index];
    return NRef<NDictionary>(ncast<NDictionary>(attributes_->objectAtIndexNoRetain(index)));
}

NRef<NAttributedString> NAttributedString::attributedSubstringFromRange(NRange range) {
    return initWithAttributedSubstring(this, range);
}

NRef<NAttributedStringEnumerator> NAttributedString::attributeEnumerator() {
    return nnew<NAttributedStringEnumerator>(this);
}

NRef<NMutableArray> NAttributedString::attributes() {
    return attributes_;
}

uint64_t NAttributedString::runIndexAtLocation(uint64_t location) {
    for (uint64_t i = 0; i < runs_.count; ++i)
        if (runContains(runs_.items[i], location)) return i;
    return NNotFound;
}

uint64_t NAttributedString::runIndexAroundLocation(uint64_t location, int32_t direction) {
    uint64_t count = runs_.count;
    if (count == 0 || direction == 0) return NNotFound;
    if (direction < 0) {
        for (uint64_t i = count; i-- > 0;) {
            NRange run = runs_.items[i];
            if (run.location > location) continue;
            if (runContains(run, location)) return i;
            return i + 1 < count ? i + 1 : NNotFound;
        }
        return 0;
    }
    for (uint64_t i = 0; i < count; ++i) {
        NRange run = runs_.items[i];
        if (NMaxRange(run) <= location) continue;
        if (run.location <= location) return i;
        return i > 0 ? i - 1 : NNotFound;
    }
    return count - 1;
}

// ---------------------------------------------------------------------------------------------------
// NMutableAttributedString

NMutableAttributedString::NMutableAttributedString() : mutableString_(NMutableString::string()) {
    string_ = mutableString_;
}

NMutableAttributedString::~NMutableAttributedString() = default;

NRef<NMutableAttributedString> NMutableAttributedString::initWithString(NString* string,
                                                                        NDictionary* attributes) {
    NRef<NMutableAttributedString> result =
        NRef<NMutableAttributedString>::adoptNew(new NMutableAttributedString);
    if (string) {
        result->mutableString_ = string->mutableCopyString();
        result->string_ = result->mutableString_;
    }
    if (attributes) {
        result->runs_.append(NRange{0, result->mutableString_->length()});
        result->attributes_->addObject(NMutableDictionary::dictionaryWithDictionary(attributes).get());
    }
    return result;
}

NRef<NMutableAttributedString> NMutableAttributedString::initWithAttributedString(NAttributedString* source) {
    NRef<NMutableAttributedString> result =
        NRef<NMutableAttributedString>::adoptNew(new NMutableAttributedString);
    if (!source) return result;
    result->mutableString_ = source->string_->mutableCopyString();
    result->string_ = result->mutableString_;
    result->copyRunsFrom(source, true);
    return result;
}

NRef<NMutableAttributedString> NMutableAttributedString::initWithAttributedSubstring(
    NAttributedString* source, NRange range) {
    NRef<NMutableAttributedString> result =
        NRef<NMutableAttributedString>::adoptNew(new NMutableAttributedString);
    if (!source) return result;
    result->mutableString_ = source->string_->substringWithRange(range)->mutableCopyString();
    result->string_ = result->mutableString_;
    result->copySubstringRunsFrom(source, range, true);
    return result;
}

NRef<NMutableAttributedString> NMutableAttributedString::mutableSubstringFromRange(NRange range) {
    return initWithAttributedSubstring(this, range);
}

void* NMutableAttributedString::cast(const char* token) {
    N_CAST_AS(NMutableAttributedString)
    N_CAST_AS(NAttributedString)
    return NObject::cast(token);
}

NRef<NMutableDictionary> NMutableAttributedString::attributesAtIndex(uint64_t location, NRange* outRange) {
    NRef<NDictionary> attributes = NAttributedString::attributesAtIndex(location, outRange);
    return NRef<NMutableDictionary>(ncast<NMutableDictionary>(attributes.get()));
}

NRef<NMutableString> NMutableAttributedString::mutableString() {
    return mutableString_;
}

// ---- editing ----

void NMutableAttributedString::replaceCharactersInRange(NRange range, NString* string) {
    range = clamp(range);
    uint64_t newLength = string ? string->length() : 0;
    NRef<NMutableDictionary> empty = NMutableDictionary::dictionary();
    removeRunsInRange(range);
    insertRun(NRange{range.location, newLength}, empty.get());
    mutableString_->replaceCharactersInRange(range, string);
}

void NMutableAttributedString::deleteCharactersInRange(NRange range) {
    range = clamp(range);
    mutableString_->deleteCharactersInRange(range);
    removeRunsInRange(range);
    removeEmptyRuns();
    mergeRuns();
}

void NMutableAttributedString::setAttributes(NDictionary* attributes, NRange range) {
    range = clamp(range);
    removeRunsInRange(range);
    removeEmptyRuns();
    insertRun(range, attributes);
    mergeRuns();
}

template <class Edit>
void NMutableAttributedString::editRunsInRange(NRange range, Edit edit) {
    range = clamp(range);
    splitAtLocation(range.location);
    splitAtLocation(NMaxRange(range));
    fillGaps(range, nullptr);
    for (uint64_t i = 0; i < runs_.count; ++i) {
        if (runInside(runs_.items[i], range))
            edit(ncast<NMutableDictionary>(attributes_->objectAtIndexNoRetain(i)));
    }
}

void NMutableAttributedString::addAttributes(NDictionary* attributes, NRange range) {
    editRunsInRange(range,
                    [attributes](NMutableDictionary* run) { run->addEntriesFromDictionary(attributes); });
    mergeRuns();
}

void NMutableAttributedString::addAttribute(NString* name, MObject* value, NRange range) {
    NRef<NDictionary> attributes = NDictionary::dictionaryWithObjectForKey(value, name);
    addAttributes(attributes.get(), range);
}

void NMutableAttributedString::removeAttribute(NString* name, NRange range) {
    editRunsInRange(range, [name](NMutableDictionary* run) { run->removeObjectForKey(name); });
    removeEmptyRuns();
    mergeRuns();
}

void NMutableAttributedString::insertAttributedString(NAttributedString* source, uint64_t location) {
    if (!source) return;
    // Inserting the receiver into itself works on a copy taken before the first change.
    NRef<NAttributedString> inserted =
        source == this ? NAttributedString::initWithAttributedString(this) : NRef<NAttributedString>(source);
    location = std::min(location, length());
    uint64_t insertedLength = inserted->length();
    splitAtLocation(location);
    shiftFromLocation(location, static_cast<int64_t>(insertedLength));
    mutableString_->insertStringAtIndex(inserted->string_.get(), location);
    uint64_t at = runIndexAroundLocation(location, -1);
    for (uint64_t k = 0; k < inserted->runs_.count; ++k) {
        NRange run = inserted->runs_.items[k];
        run.location += location;
        NDictionary* d = ncast<NDictionary>(inserted->attributes_->objectAtIndexNoRetain(k));
        NRef<NMutableDictionary> copy = NMutableDictionary::dictionaryWithDictionary(d);
        insertRunAt(at == NNotFound ? runs_.count : at + k, run, copy.get());
    }
    mergeRuns();
}

void NMutableAttributedString::appendAttributedString(NAttributedString* source) {
    insertAttributedString(source, length());
}

void NMutableAttributedString::replaceCharactersInRangeWithAttributedString(NRange range,
                                                                            NAttributedString* source) {
    NRef<NAttributedString> inserted =
        source == this ? NAttributedString::initWithAttributedString(this) : NRef<NAttributedString>(source);
    range = clamp(range);
    deleteCharactersInRange(range);
    insertAttributedString(inserted.get(), range.location);
}

void NMutableAttributedString::setAttributedString(NAttributedString* source) {
    if (source == this) return;
    mutableString_ = source ? source->string_->mutableCopyString() : NMutableString::string();
    string_ = mutableString_;
    if (source) {
        copyRunsFrom(source, true);
    } else {
        runs_.resize(0);
        attributes_ = NMutableArray::array();
    }
}

// ---- building blocks ----

NRange NMutableAttributedString::clamp(NRange range) {
    return NClampRange(range, mutableString_->length());
}

void NMutableAttributedString::insertRunAt(uint64_t index, NRange run, NMutableDictionary* attributes) {
    runs_.appendItems(index, &run, 1);
    attributes_->insertObjectAtIndex(attributes, index);
}

void NMutableAttributedString::removeRunAt(uint64_t index) {
    runs_.replaceItems(NRange{index, 1}, nullptr, 0);
    attributes_->removeObjectAtIndex(index);
}

// Cuts the run holding location - 1 at the location; the second part gets a copy of the dictionary.
void NMutableAttributedString::splitAtLocation(uint64_t location) {
    if (location == 0) return;
    uint64_t index = runIndexAtLocation(location - 1);
    if (index == NNotFound) return;
    NRange run = runs_.items[index];
    if (location >= NMaxRange(run)) return;
    runs_.items[index].length = location - run.location;
    NDictionary* d = ncast<NDictionary>(attributes_->objectAtIndexNoRetain(index));
    NRef<NMutableDictionary> copy = NMutableDictionary::dictionaryWithDictionary(d);
    insertRunAt(index + 1, NRange{location, NMaxRange(run) - location}, copy.get());
}

// Moves every run from the one containing the location (else the first after it) to the last.
void NMutableAttributedString::shiftFromLocation(uint64_t location, int64_t delta) {
    uint64_t first = runIndexAroundLocation(location, -1);
    if (first == NNotFound) return;
    for (uint64_t i = first; i < runs_.count; ++i)
        runs_.items[i].location =
            static_cast<uint64_t>(static_cast<int64_t>(runs_.items[i].location) + delta);
}

// Gives every unattributed part of the range a run of its own, each with its own copy of the
// dictionary (a new empty dictionary for null).
void NMutableAttributedString::fillGaps(NRange range, NDictionary* attributes) {
    uint64_t end = NMaxRange(range);
    for (uint64_t position = range.location; position < end;) {
        uint64_t index = runIndexAtLocation(position);
        if (index != NNotFound) {
            position = NMaxRange(runs_.items[index]);
            continue;
        }
        uint64_t next = runIndexAroundLocation(position, -1);
        uint64_t stop = end;
        if (next != NNotFound && runs_.items[next].location < stop) stop = runs_.items[next].location;
        NRef<NMutableDictionary> d = attributes ? NMutableDictionary::dictionaryWithDictionary(attributes)
                                                : NMutableDictionary::dictionary();
        insertRunAt(next == NNotFound ? runs_.count : next, NRange{position, stop - position}, d.get());
        position = stop;
    }
}

// Drops the runs of the range and moves the runs behind it back by its length; runs before it stay.
void NMutableAttributedString::removeRunsInRange(NRange range) {
    splitAtLocation(range.location);
    splitAtLocation(NMaxRange(range));
    for (uint64_t i = runs_.count; i-- > 0;)
        if (runInside(runs_.items[i], range)) removeRunAt(i);
    shiftFromLocation(range.location, -static_cast<int64_t>(range.length));
}

void NMutableAttributedString::removeEmptyRuns() {
    for (uint64_t i = runs_.count; i-- > 0;)
        if (ncast<NDictionary>(attributes_->objectAtIndexNoRetain(i))->count() == 0) removeRunAt(i);
}

// Neighbours that touch and hold equal dictionaries become one run, until no pass merges any.
void NMutableAttributedString::mergeRuns() {
    bool merged = true;
    while (merged) {
        merged = false;
        for (uint64_t i = 1; i < runs_.count;) {
            NRange previous = runs_.items[i - 1];
            NRange run = runs_.items[i];
            NObject* previousAttributes = attributes_->objectAtIndexNoRetain(i - 1);
            if (run.location == NMaxRange(previous) &&
                previousAttributes->isEqual(attributes_->objectAtIndexNoRetain(i))) {
                runs_.items[i - 1].length += run.length;
                removeRunAt(i);
                merged = true;
            } else {
                ++i;
            }
        }
    }
}

// Opens room for the range at its location and covers it with runs holding copies of the dictionary.
void NMutableAttributedString::insertRun(NRange range, NDictionary* attributes) {
    splitAtLocation(range.location);
    shiftFromLocation(range.location, static_cast<int64_t>(range.length));
    fillGaps(range, attributes);
}

// ---------------------------------------------------------------------------------------------------
// NAttributedStringEnumerator

NAttributedStringEnumerator::NAttributedStringEnumerator(NAttributedString* string)
    : string_(string), attributes_(string ? string->attributes() : NRef<NMutableArray>()) {}

NAttributedStringEnumerator::~NAttributedStringEnumerator() = default;

void* NAttributedStringEnumerator::cast(const char* token) {
    N_CAST_AS(NAttributedStringEnumerator)
    N_CAST_AS(NEnumerator)
    return NObject::cast(token);
}

NRef<NObject> NAttributedStringEnumerator::nextObject() {
    if (!string_ || index_ >= string_->runs()->count || index_ >= attributes_->count()) return nullptr;
    return attributes_->objectAtIndex(index_++);
}
