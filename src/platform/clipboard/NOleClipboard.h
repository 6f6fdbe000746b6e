// Stand-in for the platform's data-object clipboard: the interfaces through which a program offers
// content that is made only when another program asks for it (a data object with its formats, the
// streams it hands out for file contents and the list of its formats), the registry of named
// clipboard formats, movable memory blocks, and the call that puts a data object on the clipboard.
//
// The interfaces are COM-style (platform/com/NCom.h): reference counted, answering NComResult codes.
// The code of the system implements and calls them as the platform's own; `NOleClipboard` puts a data
// object on this OS's clipboard. Its implementation (NOleClipboardQt, the X11 clipboard through Qt, in
// qt/) is registered at start-up under "NOleClipboard"; `create` answers null in a program without it.
// There, a program that asks for the file list of a data object offering virtual files
// ("FileGroupDescriptorW") gets the files made on this computer first, in a private folder
// (NVirtualFileStore.h).
//
// Threads: the interfaces are called on any thread; an implementation guards itself. `setClipboard`
// may be called on any thread and waits for the GUI thread (at most kNOleClipboardWaitSeconds).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"
#include "platform/com/NCom.h"

// ---- result codes ----
constexpr NComResult kNComAbort = static_cast<int32_t>(0x80004004u);
// A format, aspect, index or medium the data object does not give.
constexpr NComResult kNOleInvalidFormatEtc = static_cast<int32_t>(0x80040064u);
// The clipboard could not be opened (no clipboard in this program, or the GUI thread did not answer).
constexpr NComResult kNOleClipboardCannotOpen = static_cast<int32_t>(0x800401D0u);

// ---- format descriptions ----
constexpr uint32_t kNOleAspectContent = 1;
constexpr uint32_t kNOleMediumGlobal = 1;  // a movable memory block
constexpr uint32_t kNOleMediumStream = 4;  // an MStream
constexpr uint32_t kNOleDirectionGet = 1;

struct NFormatEtc {
    uint32_t format = 0;           // a registered clipboard format (nclipboardRegisterFormat)
    void* targetDevice = nullptr;  // never used here
    uint32_t aspect = kNOleAspectContent;
    int32_t index = -1;  // the item of a multi-item format, -1 for all
    uint32_t medium = kNOleMediumGlobal;
};

// A movable memory block: the bytes of one format.
struct NOleGlobal {
    std::vector<uint8_t> bytes;
};

// Where a data object delivered a format: a memory block or a stream, with the reference it holds.
struct NStgMedium {
    uint32_t medium = 0;
    NOleGlobal* global = nullptr;          // owned by the medium when medium is kNOleMediumGlobal
    class MStream* stream = nullptr;       // one reference when medium is kNOleMediumStream
    MComUnknown* releaseObject = nullptr;  // released with the medium when set
};
// Frees what the medium holds (the memory block, or the stream's reference) and empties it.
void noleReleaseMedium(NStgMedium* medium);

struct NStatStg {
    uint64_t size = 0;  // bytes
};

// Seek origins of MStream::seek.
constexpr uint32_t kNStreamSeekSet = 0;
constexpr uint32_t kNStreamSeekCurrent = 1;
constexpr uint32_t kNStreamSeekEnd = 2;

// ---- interfaces ----
class MStream : public MComUnknown {
public:
    static const NComGUID kIID;
    // Copies up to `count` bytes to `buffer`; `read` (when given) tells how many. kNComOK when all
    // came, kNComFalse at the end or when the stream failed.
    virtual NComResult read(void* buffer, uint32_t count, uint32_t* read) = 0;
    virtual NComResult write(const void* buffer, uint32_t count, uint32_t* written) = 0;
    virtual NComResult seek(int64_t move, uint32_t origin, uint64_t* position) = 0;
    virtual NComResult setSize(uint64_t size) = 0;
    virtual NComResult copyTo(MStream* destination, uint64_t count, uint64_t* read, uint64_t* written) = 0;
    virtual NComResult commit(uint32_t flags) = 0;
    virtual NComResult revert() = 0;
    virtual NComResult lockRegion(uint64_t offset, uint64_t count, uint32_t type) = 0;
    virtual NComResult unlockRegion(uint64_t offset, uint64_t count, uint32_t type) = 0;
    virtual NComResult stat(NStatStg* stat, uint32_t flags) = 0;
    virtual NComResult clone(MStream** stream) = 0;

protected:
    ~MStream() override = default;
};

class MEnumFormatEtc : public MComUnknown {
public:
    static const NComGUID kIID;
    // Copies up to `count` records from the current one on; kNComFalse when fewer remained.
    virtual NComResult next(uint32_t count, NFormatEtc* records, uint32_t* fetched) = 0;
    virtual NComResult skip(uint32_t count) = 0;
    virtual NComResult reset() = 0;
    virtual NComResult clone(MEnumFormatEtc** copy) = 0;

protected:
    ~MEnumFormatEtc() override = default;
};

class MDataObject : public MComUnknown {
public:
    static const NComGUID kIID;
    virtual NComResult getData(const NFormatEtc* format, NStgMedium* medium) = 0;
    virtual NComResult getDataHere(const NFormatEtc* format, NStgMedium* medium) = 0;
    // kNComOK when the format is given, kNComFalse when not.
    virtual NComResult queryGetData(const NFormatEtc* format) = 0;
    virtual NComResult getCanonicalFormatEtc(const NFormatEtc* format, NFormatEtc* canonical) = 0;
    virtual NComResult setData(const NFormatEtc* format, NStgMedium* medium, bool release) = 0;
    virtual NComResult enumFormatEtc(uint32_t direction, MEnumFormatEtc** formats) = 0;
    virtual NComResult dAdvise(const NFormatEtc* format, uint32_t flags, MComUnknown* sink,
                               uint32_t* connection) = 0;
    virtual NComResult dUnadvise(uint32_t connection) = 0;
    virtual NComResult enumDAdvise(MComUnknown** advises) = 0;

protected:
    ~MDataObject() override = default;
};

// ---- named formats ----
// The format id of a name: the same id for the same name (case-insensitive, as the platform), new
// names numbered from 0xC000. 0 for an empty name.
uint32_t nclipboardRegisterFormat(const char* name);
// The name a format id was registered with; empty for an unknown id.
std::string nclipboardFormatName(uint32_t format);

// The formats of a data object that offers virtual files, and of this program's own.
constexpr char kNClipboardFormatFileContents[] = "FileContents";
constexpr char kNClipboardFormatFileGroupDescriptor[] = "FileGroupDescriptorW";
constexpr char kNClipboardFormatSkip[] = "SKIPQD";
constexpr char kNClipboardFormatUUIDs[] = "com.vostrel.cb_uuids";

// ---- the clipboard ----
constexpr double kNOleClipboardWaitSeconds = 5.0;

class NOleClipboard : public NObject {
    N_OBJECT(NOleClipboard)
public:
    // A new object over the system clipboard through the class factory (or the testing maker), or
    // null without one. One object stands for one placement of data objects and keeps the files that
    // pastes of them made (see the file comment) until it goes.
    static NRef<NOleClipboard> create();
    using Maker = NRef<NOleClipboard> (*)();
    // For tests: makes `create` answer the maker's objects (null: back to the class factory).
    static void setMakerForTesting(Maker maker);

    void* cast(const char* token) override;

    // The folder inside which pastes make their private folders (the temporary folder when null).
    virtual void setFileFolderParent(NString* folder) = 0;
    // Puts the data object on the clipboard; the clipboard holds one reference (`addRef`) until
    // another program takes the clipboard or it is replaced. kNComOK, or a failure (the object is then
    // not held).
    virtual NComResult setClipboard(MDataObject* object) = 0;
    // Takes the data object off the clipboard when it is still there (the clipboard is emptied);
    // nothing otherwise. Does not wait for the GUI thread.
    virtual void releaseClipboard(MDataObject* object) = 0;

protected:
    NOleClipboard() = default;
    ~NOleClipboard() override = default;
};
