// Strings as file paths: splitting, joining and editing as text, never touching the file system.
// Declared with the strings (NString.h); kept with the containers because paths are handled as arrays
// of components.
//
// Both the slash and the backslash separate components, also mixed in one path. A path that starts
// with one separator has that separator as its first (root) component; one that starts with two
// backslashes names a server, and its first component is the two backslashes with the server name.
#include "foundation/containers/NArray.h"
#include "foundation/text/NString.h"

namespace {

// The index of the last separator of either kind, or NNotFound.
uint64_t lastSeparator(NString* path) {
    const char16_t* u = path->characters();
    for (uint64_t i = path->length(); i-- > 0;)
        if (nisPathSeparator(u[i])) return i;
    return NNotFound;
}

bool isLoneSeparator(NString* path) {
    return path->length() == 1 && nisPathSeparator(path->characterAtIndex(0));
}

// Replaces the pair by the single text until a pass replaces nothing, inside {from, length - from}.
void collapseRuns(NMutableString* path, NString* pair, NString* single, uint64_t from) {
    while (path->length() > from && path->replaceOccurrencesOfStringOptionsRange(
                                        pair, single, 0, NRange{from, path->length() - from}) > 0) {
    }
}

// Where the last component starts in a path that normalising leaves as it is and that splits on
// single slashes only: not empty, no backslash, no doubled slash and no slash at the end ("name.ext",
// "/a/b.c"). Such a path's last component is the text after its last slash. Other paths take the
// general way.
bool simpleLastComponentStart(NString* path, uint64_t* start) {
    const uint64_t n = path->length();
    if (n == 0) return false;
    const char16_t* u = path->characters();
    uint64_t after = 0;
    for (uint64_t i = 0; i < n; ++i) {
        if (u[i] == u'\\') return false;
        if (u[i] != u'/') continue;
        if (i + 1 == n || u[i + 1] == u'/') return false;
        after = i + 1;
    }
    *start = after;
    return true;
}

}  // namespace

NRef<NMutableString> nnormalizePath(NString* path) {
    NRef<NMutableString> normal = path ? path->mutableCopyString() : NMutableString::string();
    collapseRuns(normal.get(), NSTR("//"), NSTR("/"), 0);
    // From index 1 on, so that the two backslashes of a network path stay.
    if (normal->length() > 1) collapseRuns(normal.get(), NSTR("\\\\"), NSTR("\\"), 1);
    if (normal->length() > 1 && nisPathSeparator(normal->characterAtIndex(normal->length() - 1)))
        normal->deleteCharactersInRange(NRange{normal->length() - 1, 1});
    return normal;
}

NRef<NArray> NString::pathComponents() {
    NRef<NMutableString> path = nnormalizePath(this);
    uint64_t n = path->length();
    if (n == 0) return NArray::array();
    NRef<NMutableArray> components = NMutableArray::array();
    const char16_t* u = path->characters();
    uint64_t start = 0;
    if (n >= 2 && u[0] == u'\\' && u[1] == u'\\') {
        NRange found = path->rangeOfStringOptionsRange(NSTR("\\"), 0, NRange{2, n - 2});
        if (found.location == NNotFound) {
            components->addObject(path->copyString().get());
            return components;
        }
        components->addObject(path->substringToIndex(found.location).get());
        start = found.location + 1;
    } else if (u[0] == u'\\') {
        components->addObject(NSTR("\\"));
        start = 1;
    } else if (u[0] == u'/') {
        components->addObject(NSTR("/"));
        start = 1;
    }
    for (uint64_t i = start; i < n; ++i) {
        if (!nisPathSeparator(u[i])) continue;
        components->addObject(path->substringWithRange(NRange{start, i - start}).get());
        start = i + 1;
    }
    if (start < n) components->addObject(path->substringFromIndex(start).get());
    return components;
}

NRef<NString> NString::lastPathComponent() {
    uint64_t start = 0;
    if (simpleLastComponentStart(this, &start)) return substringFromIndex(start);
    NRef<NArray> components = pathComponents();
    if (components->count() == 0) return NString::constantString("");
    return ncast<NString>(components->lastObject());
}

NRef<NString> NString::pathExtension() {
    uint64_t start = 0;
    if (simpleLastComponentStart(this, &start)) {
        for (uint64_t i = length_; i-- > start;)
            if (units_[i] == u'.') return substringFromIndex(i + 1);
        return NString::constantString("");
    }
    NRef<NString> last = lastPathComponent();
    NRange dot = last->rangeOfStringOptions(NSTR("."), kNStringBackwards);
    if (dot.location == NNotFound) return NString::constantString("");
    return last->substringFromIndex(dot.location + 1);
}

NRef<NString> NString::stringByDeletingLastPathComponent() {
    NRef<NMutableString> path = nnormalizePath(this);
    if (isLoneSeparator(path.get())) return path;
    uint64_t i = lastSeparator(path.get());
    if (i == NNotFound) return NString::constantString("");
    if (i == 0)
        return path->characterAtIndex(0) == u'/' ? NString::constantString("/")
                                                 : NString::constantString("\\");
    // "\\server" is a network root: it has nothing left to delete.
    if (i == 1 && path->characterAtIndex(0) == u'\\' && path->characterAtIndex(1) == u'\\') return path;
    return path->substringToIndex(i);
}

NRef<NString> NString::stringByDeletingPathExtension() {
    NRef<NMutableString> path = nnormalizePath(this);
    // Only a "." of the last component starts an extension ("dir.d/file" has none).
    uint64_t separator = lastSeparator(path.get());
    uint64_t from = separator == NNotFound ? 0 : separator + 1;
    NRange dot =
        path->rangeOfStringOptionsRange(NSTR("."), kNStringBackwards, NRange{from, path->length() - from});
    if (dot.location == NNotFound) return path;
    return path->substringToIndex(dot.location);
}

NRef<NString> NString::stringByAppendingPathComponent(NString* component) {
    if (length_ == 0) return component ? component->copyString() : NString::string();
    NRef<NMutableString> path = mutableCopyString();
    path->appendPathComponent(component);
    return path;
}

NRef<NMutableString> NString::pathWithSeparator(NString* separator) {
    if (!separator) separator = NSTR("/");
    NRef<NArray> components = pathComponents();
    NRef<NMutableString> path = NMutableString::string();
    uint64_t count = components->count();
    if (count == 0) return path;
    NObject* first = components->objectAtIndexNoRetain(0);
    bool root = first->isEqual(NSTR("/")) || first->isEqual(NSTR("\\"));
    path->appendString(root ? separator : ncast<NString>(first));
    for (uint64_t k = 1; k < count; ++k) {
        if (!(k == 1 && root)) path->appendString(separator);
        path->appendString(ncast<NString>(components->objectAtIndexNoRetain(k)));
    }
    return path;
}

NRef<NMutableString> NString::pathWithForwardSlashes() {
    return pathWithSeparator(NSTR("/"));
}

void NMutableString::appendPathComponent(NString* component) {
    if (!editable() || !component) return;
    if (length_ == 0 || !nisPathSeparator(units_[length_ - 1])) {
        bool hasSlash = false;
        for (uint64_t i = 0; i < length_ && !hasSlash; ++i) hasSlash = units_[i] == u'/';
        appendCharacter(hasSlash ? u'/' : u'\\');
    }
    appendString(component);
}

void NMutableString::deleteLastPathComponent() {
    if (!editable() || isLoneSeparator(this)) return;
    uint64_t i = lastSeparator(this);
    if (i == NNotFound) return;
    deleteCharactersInRange(NRange{i, length_ - i});
}
