#include "platform/clipboard/NVirtualFileStore.h"

#include <algorithm>

#include "foundation/NSystemDirectories.h"
#include "foundation/containers/NGUID.h"
#include "foundation/core/NLog.h"
#include "platform/clipboard/NFileGroupDescriptor.h"
#include "platform/clipboard/NVirtualFileStorePlatform.h"

namespace {

constexpr char kNVirtualFileStoreTag[] = "VirtualFiles";
constexpr char kPrivateFolderPrefix[] = "qd.";
constexpr uint32_t kItemFolderMode = 0755;
constexpr uint32_t kItemFileMode = 0644;
// One read of a file's stream: the most a block request of the other side carries.
constexpr uint32_t kStoreReadLength = 1048576;
constexpr int kFolderNameAttempts = 8;

// The names of an acceptable item name, as UTF-8; false when a name does not convert.
bool itemNames(const std::u16string& name, std::vector<std::string>* names) {
    names->clear();
    size_t start = !name.empty() && name[0] == u'/' ? 1 : 0;
    while (start <= name.size()) {
        size_t end = name.find(u'/', start);
        if (end == std::u16string::npos) end = name.size();
        NRef<NString> part = NString::stringWithCharacters(name.data() + start, end - start);
        std::string utf8;
        if (!part || !part->encodedBytes(NStringEncodingUTF8, &utf8) || utf8.empty()) return false;
        names->push_back(utf8);
        start = end + 1;
    }
    return !names->empty();
}

// A descriptor of a data object's list, with the format asked for.
NFormatEtc formatNamed(const char* name, uint32_t medium, int32_t index) {
    NFormatEtc format;
    format.format = nclipboardRegisterFormat(name);
    format.medium = medium;
    format.index = index;
    return format;
}

// Closes a folder descriptor that is not the root.
void closeFolder(int descriptor, int root) {
    if (descriptor != root) (void)nvfsClose(descriptor);  // nothing was written through it
}

}  // namespace

NVirtualFileStore::NVirtualFileStore() {
    nlog(kNVirtualFileStoreTag, this, kNLogLevelDebug, "ctor.");
}

NVirtualFileStore::~NVirtualFileStore() {
    removeFolder();
    nlog(kNVirtualFileStoreTag, this, kNLogLevelDebug, "dtor.");
}

void* NVirtualFileStore::cast(const char* token) {
    N_CAST_AS(NVirtualFileStore)
    return NObject::cast(token);
}

void NVirtualFileStore::setParentFolder(NString* folder) {
    std::lock_guard<std::mutex> guard(lock_);
    parent_ = NRef<NString>(folder);
}

std::string NVirtualFileStore::folder() {
    std::lock_guard<std::mutex> guard(lock_);
    return folder_;
}

NResult NVirtualFileStore::descriptorsOf(MDataObject* object, std::vector<NFileDescriptor>* descriptors) {
    descriptors->clear();
    if (!object) return NResultInvalidArguments;
    NFormatEtc format = formatNamed(kNClipboardFormatFileGroupDescriptor, kNOleMediumGlobal, -1);
    NStgMedium medium;
    NComResult got = object->getData(&format, &medium);
    bool read = ncomSucceeded(got) && medium.medium == kNOleMediumGlobal && medium.global &&
                nfileGroupDescriptorParse(medium.global->bytes.data(), medium.global->bytes.size(),
                                          kNVirtualFileMaxItems, descriptors);
    noleReleaseMedium(&medium);
    if (!read) {
        nlog(kNVirtualFileStoreTag, nullptr, kNLogLevelWarn, "no file list to paste [0x%x].", uint32_t(got));
        descriptors->clear();
        return NResultInvalidArguments;
    }
    for (const NFileDescriptor& descriptor : *descriptors) {
        if (descriptor.isEmpty() || nfileDescriptorNameIsAcceptable(descriptor.name)) continue;
        NRef<NString> name = NString::stringWithCharacters(descriptor.name.data(), descriptor.name.size());
        nlog(kNVirtualFileStoreTag, nullptr, kNLogLevelWarn, "refusing item name [%N].", name.get());
        descriptors->clear();
        return NResultInvalidArguments;
    }
    return NResultOK;
}

void NVirtualFileStore::removeFolder() {
    if (folder_.empty()) return;
    nvfsRemoveTree(folder_);
    if (nvfsExists(folder_))
        nlog(kNVirtualFileStoreTag, this, kNLogLevelWarn, "could not remove [%s] whole.", folder_.c_str());
    folder_.clear();
    items_.clear();
}

NResult NVirtualFileStore::makeFolder(std::string* path) {
    NRef<NString> parent = parent_;
    if (!parent) {
        NRef<NSystemDirectories> directories = NSystemDirectories::create();
        parent = directories ? directories->temporaryDirectory() : nullptr;
    }
    if (!parent || !parent->UTF8String()) return NResultInvalidArguments;
    std::string parentPath = parent->UTF8String();
    while (parentPath.size() > 1 && parentPath.back() == '/') parentPath.pop_back();
    NResult made = NResultFileExists;
    for (int attempt = 0; attempt < kFolderNameAttempts && made == NResultFileExists; ++attempt) {
        NRef<NString> uuid = NGUID::createRandom()->UUIDString();
        std::string name = std::string(kPrivateFolderPrefix) + uuid->UTF8String();
        made = nvfsMakePrivateFolder(parentPath, name);
        if (made.isOK()) *path = parentPath + "/" + name;
    }
    return made;
}

NResult NVirtualFileStore::makeItems(MDataObject* object, const std::vector<NFileDescriptor>& descriptors,
                                     int root) {
    std::vector<char> buffer;
    std::vector<std::string> names;
    for (size_t index = 0; index < descriptors.size(); ++index) {
        const NFileDescriptor& descriptor = descriptors[index];
        if (descriptor.isEmpty()) continue;  // a link: nothing to make
        if (!itemNames(descriptor.name, &names)) return NResultInvalidArguments;
        size_t folders = descriptor.isFolder() ? names.size() : names.size() - 1;
        NResult result = NResultOK;
        int parent = root;
        for (size_t i = 0; i < folders; ++i) {
            int next = nvfsOpenOrMakeFolder(parent, names[i], kItemFolderMode, &result);
            closeFolder(parent, root);
            if (next < 0) return result;
            parent = next;
        }
        if (descriptor.isFolder()) {
            closeFolder(parent, root);
            continue;
        }
        int file = nvfsCreateFile(parent, names.back(), kItemFileMode, &result);
        closeFolder(parent, root);
        if (file < 0) return result;
        uint64_t remaining = descriptor.size;
        if (remaining > 0) {
            NFormatEtc format = formatNamed(kNClipboardFormatFileContents, kNOleMediumStream, int32_t(index));
            NStgMedium medium;
            NComResult got = object->getData(&format, &medium);
            if (ncomFailed(got) || medium.medium != kNOleMediumStream || !medium.stream) {
                noleReleaseMedium(&medium);
                (void)nvfsClose(file);  // the paste fails: the file goes with the folder
                nlog(kNVirtualFileStoreTag, this, kNLogLevelWarn, "no stream for item %d [0x%x].",
                     int32_t(index), uint32_t(got));
                return NResultFail;
            }
            if (buffer.empty()) buffer.resize(kStoreReadLength);
            while (remaining > 0 && result.isOK()) {
                uint32_t wanted = uint32_t(std::min<uint64_t>(remaining, kStoreReadLength));
                uint32_t count = 0;
                NComResult read = medium.stream->read(buffer.data(), wanted, &count);
                if (count > wanted) count = 0;  // a stream that claims more than it was asked for
                if (count > 0) result = nvfsWrite(file, buffer.data(), count);
                remaining -= count;
                if (remaining > 0 && (read != kNComOK || count == 0)) {
                    nlog(kNVirtualFileStoreTag, this, kNLogLevelWarn, "item %d ended %llu bytes early.",
                         int32_t(index), (unsigned long long)remaining);
                    result = NResultFail;
                }
            }
            noleReleaseMedium(&medium);
        }
        if (result.isOK() && (descriptor.flags & kNFileDescriptorWriteTime) &&
            descriptor.writeTime > uint64_t(kNFileTimeAt1970)) {
            uint64_t since1970 = descriptor.writeTime - uint64_t(kNFileTimeAt1970);
            nvfsSetModificationTime(file, int64_t(since1970 / 10000000), int64_t(since1970 % 10000000) * 100);
        }
        NResult closed = nvfsClose(file);
        if (!result.isOK()) return result;
        if (!closed.isOK()) return closed;
    }
    return NResultOK;
}

NResult NVirtualFileStore::materialize(MDataObject* object, std::vector<std::string>* items) {
    items->clear();
    std::lock_guard<std::mutex> guard(lock_);
    if (!items_.empty() && std::all_of(items_.begin(), items_.end(), nvfsExists)) {
        *items = items_;
        return NResultOK;
    }
    std::vector<NFileDescriptor> descriptors;
    NResult listed = descriptorsOf(object, &descriptors);
    if (!listed.isOK()) return listed;
    removeFolder();  // what an earlier paste left
    std::string folder;
    NResult made = makeFolder(&folder);
    if (!made.isOK()) {
        nlog(kNVirtualFileStoreTag, this, kNLogLevelWarn, "cannot make a private folder [%d].", made.code());
        return made;
    }
    folder_ = folder;
    NResult opened = NResultOK;
    int root = nvfsOpenFolder(folder, &opened);
    NResult result = root < 0 ? opened : makeItems(object, descriptors, root);
    (void)nvfsClose(root);  // a folder: nothing was written through it
    if (!result.isOK()) {
        nlog(kNVirtualFileStoreTag, this, kNLogLevelWarn, "paste failed [%d]: removing what it made.",
             result.code());
        removeFolder();
        return result;
    }
    std::vector<std::string> names;
    for (const NFileDescriptor& descriptor : descriptors) {
        if (descriptor.isEmpty() || !itemNames(descriptor.name, &names)) continue;
        std::string path = folder + "/" + names.front();
        if (std::find(items_.begin(), items_.end(), path) == items_.end()) items_.push_back(path);
    }
    nlog(kNVirtualFileStoreTag, this, kNLogLevelDebug, "pasted %d items into [%s].",
         int32_t(descriptors.size()), folder.c_str());
    *items = items_;
    return NResultOK;
}

NResult NVirtualFileStore::readFile(MDataObject* object, int32_t index, uint64_t maxLength,
                                    std::string* bytes) {
    bytes->clear();
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<NFileDescriptor> descriptors;
    NResult listed = descriptorsOf(object, &descriptors);
    if (!listed.isOK()) return listed;
    if (index < 0 || size_t(index) >= descriptors.size()) return NResultInvalidArguments;
    const NFileDescriptor& descriptor = descriptors[size_t(index)];
    if (descriptor.isEmpty() || descriptor.isFolder() || descriptor.size > maxLength)
        return NResultInvalidArguments;
    if (descriptor.size == 0) return NResultOK;
    NFormatEtc format = formatNamed(kNClipboardFormatFileContents, kNOleMediumStream, index);
    NStgMedium medium;
    NComResult got = object->getData(&format, &medium);
    if (ncomFailed(got) || medium.medium != kNOleMediumStream || !medium.stream) {
        noleReleaseMedium(&medium);
        return NResultFail;
    }
    bytes->resize(size_t(descriptor.size));
    uint64_t done = 0;
    NResult result = NResultOK;
    while (done < descriptor.size) {
        uint32_t wanted = uint32_t(std::min<uint64_t>(descriptor.size - done, kStoreReadLength));
        uint32_t count = 0;
        NComResult read = medium.stream->read(&(*bytes)[size_t(done)], wanted, &count);
        if (count > wanted) count = 0;
        done += count;
        if (done < descriptor.size && (read != kNComOK || count == 0)) {
            result = NResultFail;
            break;
        }
    }
    noleReleaseMedium(&medium);
    if (!result.isOK()) bytes->clear();
    return result;
}
