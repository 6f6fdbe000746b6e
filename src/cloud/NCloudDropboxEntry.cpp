#include "cloud/NCloudDropboxEntry.h"

NCloudDropboxEntry::NCloudDropboxEntry(NDictionary* dictionary) : dictionary_(dictionary) {}

NRef<NCloudDropboxEntry> NCloudDropboxEntry::entryWithObject(NObject* value) {
    NDictionary* dictionary = ncast<NDictionary>(value);
    return dictionary ? nnew<NCloudDropboxEntry>(dictionary) : nullptr;
}

void* NCloudDropboxEntry::cast(const char* token) {
    N_CAST_AS(NCloudDropboxEntry)
    return NObject::cast(token);
}

NRef<NString> NCloudDropboxEntry::description() {
    return dictionary_->description();
}

NRef<NString> NCloudDropboxEntry::tag() {
    return dictionary_->stringForKey(NSTR(".tag"));
}

bool NCloudDropboxEntry::isFolder() {
    return nisEqualObjects(tag().get(), NSTR("folder"));
}

bool NCloudDropboxEntry::isDeleted() {
    return nisEqualObjects(tag().get(), NSTR("deleted"));
}

NRef<NString> NCloudDropboxEntry::pathDisplay() {
    return dictionary_->stringForKey(NSTR("path_display"));
}

NRef<NString> NCloudDropboxEntry::contentHash() {
    return dictionary_->stringForKey(NSTR("content_hash"));
}

NRef<NString> NCloudDropboxEntry::pathLower() {
    return dictionary_->stringForKey(NSTR("path_lower"));
}

NRef<NString> NCloudDropboxEntry::rev() {
    return dictionary_->stringForKey(NSTR("rev"));
}

NRef<NString> NCloudDropboxEntry::mimeType() {
    return dictionary_->stringForKey(NSTR("mime_type"));
}

NRef<NDate> NCloudDropboxEntry::clientModified() {
    NRef<NString> text = dictionary_->stringForKey(NSTR("client_mtime"));
    return text ? NDate::dateWithISO8601String(text.get()) : nullptr;
}

NRef<NDate> NCloudDropboxEntry::modified() {
    NRef<NString> text = dictionary_->stringForKey(NSTR("modified"));
    return text ? NDate::dateWithISO8601String(text.get()) : nullptr;
}
