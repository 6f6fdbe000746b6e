#include "foundation/containers/NDictionary.h"

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"

// ---------------------------------------------------------------------------------------------------
// NDictionary

NDictionary::NDictionary() {
    table_.init();
}

NDictionary::NDictionary(NDictionary* other) {
    table_.init();
    storeEntries(other);
}

NDictionary::~NDictionary() {
    table_.destroy();
}

void NDictionary::store(MObject* value, MObject* key) {
    if (!key) return;
    table_.setObjectForKey(nobjectOf(value), key->self());
}

void NDictionary::storeEntries(NDictionary* other) {
    if (!other) return;
    if (other == this) return;  // storing a dictionary's own entries into it changes nothing
    other->table_.forEachNode([this](NHashNode* node) { table_.setObjectForKey(node->value, node->key); });
}

NRef<NDictionary> NDictionary::dictionary() {
    return nnew<NDictionary>();
}

NRef<NDictionary> NDictionary::dictionaryWithObjectForKey(MObject* value, MObject* key) {
    NRef<NDictionary> d = nnew<NDictionary>();
    d->store(value, key);
    return d;
}

NRef<NDictionary> NDictionary::dictionaryWithDictionary(NDictionary* other) {
    return nnew<NDictionary>(other);
}

NRef<NDictionary> NDictionary::dictionaryWithKeysValuesCount(MObject* const* keys, MObject* const* values,
                                                             uint64_t count) {
    NRef<NDictionary> d = nnew<NDictionary>();
    for (uint64_t i = 0; i < count; ++i) d->store(values[i], keys[i]);
    return d;
}

NRef<NDictionary> NDictionary::dictionaryWithObjectsForKeys(NArray* values, NArray* keys) {
    NRef<NDictionary> d = nnew<NDictionary>();
    if (!values || !keys) return d;
    uint64_t n = keys->count();
    uint64_t available = values->count();
    if (available < n) n = available;
    for (uint64_t i = 0; i < n; ++i)
        d->store(values->objectAtIndexNoRetain(i), keys->objectAtIndexNoRetain(i));
    return d;
}

NRef<NDictionary> NDictionary::dictionaryWithObjectsAndKeysCount(MObject* const* objects,
                                                                 uint64_t pairCount) {
    NRef<NDictionary> d = nnew<NDictionary>();
    for (uint64_t i = 0; i < pairCount; ++i) d->store(objects[2 * i], objects[2 * i + 1]);
    return d;
}

NRef<NMutableDictionary> NDictionary::mutableDictionaryCopy() {
    NRef<NObject> copy = mutableCopy();
    return NRef<NMutableDictionary>(ncast<NMutableDictionary>(copy.get()));
}

void* NDictionary::cast(const char* token) {
    N_CAST_AS(NDictionary)
    return NObject::cast(token);
}

bool NDictionary::isEqual(MObject* other) {
    NDictionary* o = ncast<NDictionary>(other);
    if (!o) return false;
    if (o == this) return true;
    if (count() != o->count()) return false;
    for (uint64_t b = 0; b < table_.bucketCount(); ++b) {
        for (NHashNode* node = table_.bucketHead(b); node; node = node->next) {
            NHashNode* match = o->table_.nodeForKey(node->key);
            if (!match) return false;
            if (!node->value || !match->value) {
                if (node->value != match->value) return false;
            } else if (!node->value->isEqual(match->value)) {
                return false;
            }
        }
    }
    return true;
}

uint64_t NDictionary::hash() {
    // Every entry counts, combined without regard to order: equal dictionaries hash alike whatever
    // their insertion histories.
    uint64_t h = count();
    table_.forEachNode(
        [&h](NHashNode* node) { h ^= node->key->hash() ^ (node->value ? node->value->hash() : 0); });
    return h;
}

NRef<NString> NDictionary::description() {
    NRef<NMutableString> out = NMutableString::string();
    out->appendUTF8String("{\n");
    bool first = true;
    table_.forEachNode([&](NHashNode* node) {
        if (!first) out->appendUTF8String(", \n");
        first = false;
        out->appendUTF8String("  ");
        out->appendDescriptionOf(node->key);
        out->appendUTF8String(": ");
        out->appendDescriptionOf(node->value);
    });
    out->appendUTF8String("}\n");
    return out;
}

NRef<NObject> NDictionary::copy() {
    return nnew<NDictionary>(this);
}

NRef<NObject> NDictionary::mutableCopy() {
    return nnew<NMutableDictionary>(this);
}

NRef<NMutableArray> NDictionary::allKeys() {
    NRef<NMutableArray> keys = NMutableArray::array();
    table_.forEachNode([&keys](NHashNode* node) { keys->addObject(node->key); });
    return keys;
}

NRef<NMutableArray> NDictionary::allValues() {
    NRef<NMutableArray> values = NMutableArray::array();
    table_.forEachNode([&values](NHashNode* node) {
        if (node->value) values->addObject(node->value);
    });
    return values;
}

uint64_t NDictionary::count() {
    return table_.count;
}

NRef<NEnumerator> NDictionary::keyEnumerator() {
    return nnew<NDictionaryEnumerator>(this, true);
}

NRef<NEnumerator> NDictionary::objectEnumerator() {
    return nnew<NDictionaryEnumerator>(this, false);
}

NRef<NObject> NDictionary::objectForKey(MObject* key) {
    NHashNode* node = table_.nodeForKey(key);
    return node ? NRef<NObject>(node->value) : nullptr;
}

NObject* NDictionary::objectForKeyNoRetain(MObject* key) {
    NHashNode* node = table_.nodeForKey(key);
    return node ? node->value : nullptr;
}

bool NDictionary::boolForKey(MObject* key) {
    NRef<NNumber> n = numberForKey(key);
    return n ? n->boolValue() : false;
}

int32_t NDictionary::intForKey(MObject* key) {
    NRef<NNumber> n = numberForKey(key);
    return n ? n->intValue() : 0;
}

int64_t NDictionary::longForKey(MObject* key) {
    NRef<NNumber> n = numberForKey(key);
    return n ? n->longValue() : 0;
}

int64_t NDictionary::longLongForKey(MObject* key) {
    NRef<NNumber> n = numberForKey(key);
    return n ? n->longLongValue() : 0;
}

NRef<NString> NDictionary::stringForKey(MObject* key) {
    return objectOfClassForKey<NString>(key);
}

NRef<NNumber> NDictionary::numberForKey(MObject* key) {
    return objectOfClassForKey<NNumber>(key);
}

NRef<NData> NDictionary::dataForKey(MObject* key) {
    return objectOfClassForKey<NData>(key);
}

NRef<NArray> NDictionary::arrayForKey(MObject* key) {
    return objectOfClassForKey<NArray>(key);
}

NRef<NDictionary> NDictionary::dictionaryForKey(MObject* key) {
    return objectOfClassForKey<NDictionary>(key);
}

// ---------------------------------------------------------------------------------------------------
// NMutableDictionary

NRef<NMutableDictionary> NMutableDictionary::dictionary() {
    return nnew<NMutableDictionary>();
}

NRef<NMutableDictionary> NMutableDictionary::dictionaryWithObjectForKey(MObject* value, MObject* key) {
    NRef<NMutableDictionary> d = nnew<NMutableDictionary>();
    d->store(value, key);
    return d;
}

NRef<NMutableDictionary> NMutableDictionary::dictionaryWithDictionary(NDictionary* other) {
    return nnew<NMutableDictionary>(other);
}

NRef<NMutableDictionary> NMutableDictionary::dictionaryWithObjectsAndKeysCount(MObject* const* objects,
                                                                               uint64_t pairCount) {
    NRef<NMutableDictionary> d = nnew<NMutableDictionary>();
    for (uint64_t i = 0; i < pairCount; ++i) d->store(objects[2 * i], objects[2 * i + 1]);
    return d;
}

void* NMutableDictionary::cast(const char* token) {
    N_CAST_AS(NMutableDictionary)
    return NDictionary::cast(token);
}

void NMutableDictionary::setObjectForKey(MObject* value, MObject* key) {
    store(value, key);
}

void NMutableDictionary::setObjectForKeyOrRemove(MObject* value, MObject* key) {
    if (value)
        store(value, key);
    else
        removeObjectForKey(key);
}

void NMutableDictionary::setBoolForKey(bool flag, MObject* key) {
    if (!key) return;
    store(NNumber::numberWithBool(flag).get(), key);
}

void NMutableDictionary::setLongLongForKey(int64_t value, MObject* key) {
    if (!key) return;
    store(NNumber::numberWithLongLong(value).get(), key);
}

void NMutableDictionary::removeObjectForKey(MObject* key) {
    table_.removeObjectForKey(key);
}

void NMutableDictionary::removeAllObjects() {
    table_.removeAllObjects();
}

void NMutableDictionary::addEntriesFromDictionary(NDictionary* other) {
    storeEntries(other);
}

// ---------------------------------------------------------------------------------------------------
// Enumeration

void NDictionaryIterator::init(NDictionary* walked, bool walkKeys) {
    dictionary = NRef<NDictionary>(walked);
    keys = walkKeys;
    table = walked ? &walked->hashTable() : nullptr;
    node = nullptr;
    bucket = -1;
}

bool NDictionaryIterator::advance() {
    return table && table->advance(node, bucket);
}

NRef<NObject> NDictionaryIterator::next() {
    if (!advance()) return nullptr;
    return NRef<NObject>(keys ? node->key : node->value);
}

void* NDictionaryEnumerator::cast(const char* token) {
    N_CAST_AS(NDictionaryEnumerator)
    return NEnumerator::cast(token);
}
