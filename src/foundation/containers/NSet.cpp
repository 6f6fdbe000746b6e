#include "foundation/containers/NSet.h"

#include "foundation/containers/NArray.h"
#include "foundation/text/NString.h"

// ---------------------------------------------------------------------------------------------------
// NSet

NSet::NSet() {
    table_.init();
}

NSet::NSet(NSet* other) {
    table_.init();
    if (other) other->table_.forEachNode([this](NHashNode* node) { table_.addObject(node->key); });
}

NSet::~NSet() {
    table_.destroy();
}

void NSet::insert(MObject* object) {
    if (object) table_.addObject(object->self());
}

NRef<NSet> NSet::set() {
    return nnew<NSet>();
}

NRef<NSet> NSet::setWithObject(MObject* object) {
    NRef<NSet> s = nnew<NSet>();
    s->insert(object);
    return s;
}

NRef<NSet> NSet::setWithSet(NSet* other) {
    return nnew<NSet>(other);
}

NRef<NSet> NSet::setWithObjectsCount(MObject* const* objects, uint64_t count) {
    NRef<NSet> s = nnew<NSet>();
    for (uint64_t i = 0; i < count; ++i) s->insert(objects[i]);
    return s;
}

void* NSet::cast(const char* token) {
    N_CAST_AS(NSet)
    return NObject::cast(token);
}

bool NSet::isEqual(MObject* other) {
    NSet* o = ncast<NSet>(other);
    if (!o) return false;
    if (o == this) return true;
    if (count() != o->count()) return false;
    for (uint64_t b = 0; b < table_.bucketCount(); ++b) {
        for (NHashNode* node = table_.bucketHead(b); node; node = node->next) {
            NHashNode* match = o->table_.nodeForKey(node->key);
            if (!match || !node->key->isEqual(match->key)) return false;
        }
    }
    return true;
}

uint64_t NSet::hash() {
    // Every member counts, combined without regard to order: equal sets hash alike.
    uint64_t h = 0;
    table_.forEachNode([&h](NHashNode* node) { h ^= node->key->hash(); });
    return h;
}

NRef<NString> NSet::description() {
    NRef<NMutableString> out = NMutableString::string();
    out->appendUTF8String("{s: ");
    table_.forEachNode([&out](NHashNode* node) {
        out->appendDescriptionOf(node->key);
        out->appendUTF8String(" ");
    });
    out->appendUTF8String("}");
    return out;
}

NRef<NObject> NSet::copy() {
    return nnew<NSet>(this);
}

NRef<NObject> NSet::mutableCopy() {
    return nnew<NMutableSet>(this);
}

NRef<NMutableArray> NSet::allObjects() {
    NRef<NMutableArray> objects = NMutableArray::array();
    table_.forEachNode([&objects](NHashNode* node) { objects->addObject(node->key); });
    return objects;
}

uint64_t NSet::count() {
    return table_.count;
}

NRef<NEnumerator> NSet::objectEnumerator() {
    return nnew<NSetEnumerator>(this);
}

NRef<NObject> NSet::member(MObject* object) {
    NHashNode* node = table_.nodeForKey(object);
    return node ? NRef<NObject>(node->key) : nullptr;
}

bool NSet::containsObject(MObject* object) {
    return table_.nodeForKey(object) != nullptr;
}

// ---------------------------------------------------------------------------------------------------
// NMutableSet

NRef<NMutableSet> NMutableSet::set() {
    return nnew<NMutableSet>();
}

NRef<NMutableSet> NMutableSet::setWithObject(MObject* object) {
    NRef<NMutableSet> s = nnew<NMutableSet>();
    s->insert(object);
    return s;
}

NRef<NMutableSet> NMutableSet::setWithSet(NSet* other) {
    return nnew<NMutableSet>(other);
}

NRef<NMutableSet> NMutableSet::setWithObjectsCount(MObject* const* objects, uint64_t count) {
    NRef<NMutableSet> s = nnew<NMutableSet>();
    for (uint64_t i = 0; i < count; ++i) s->insert(objects[i]);
    return s;
}

void* NMutableSet::cast(const char* token) {
    N_CAST_AS(NMutableSet)
    return NSet::cast(token);
}

void NMutableSet::addObject(MObject* object) {
    insert(object);
}

void NMutableSet::removeObject(MObject* object) {
    table_.removeObjectForKey(object);
}

void NMutableSet::removeAllObjects() {
    table_.removeAllObjects();
}

void NMutableSet::unionSet(NSet* other) {
    if (!other || other == this) return;
    other->hashTable().forEachNode([this](NHashNode* node) { table_.addObject(node->key); });
}

void NMutableSet::addObjectsFromArray(NArray* array) {
    if (!array) return;
    uint64_t n = array->count();
    for (uint64_t i = 0; i < n; ++i) {
        NRef<NObject> element(array->objectAtIndexNoRetain(i));
        insert(element.get());
    }
}

// ---------------------------------------------------------------------------------------------------
// Enumeration

void NSetIterator::init(NSet* walked) {
    set = NRef<NSet>(walked);
    table = walked ? &walked->hashTable() : nullptr;
    node = nullptr;
    bucket = -1;
}

bool NSetIterator::advance() {
    return table && table->advance(node, bucket);
}

NRef<NObject> NSetIterator::next() {
    if (!advance()) return nullptr;
    return NRef<NObject>(node->key);
}

void* NSetEnumerator::cast(const char* token) {
    N_CAST_AS(NSetEnumerator)
    return NEnumerator::cast(token);
}
