#include "platform/clipboard/NOleClipboard.h"

#include <atomic>
#include <cctype>
#include <map>
#include <mutex>

#include "foundation/NClassFactory.h"

namespace {

// Our own identifiers: the stand-in's interfaces are known only inside this program.
constexpr NComGUID oleClipboardIID(uint32_t n) {
    return NComGUID{0x51E7DC00u + n, 0x4A55, 0x4D10, {0x9C, 0x2B, 0x6E, 0x51, 0x00, 0x00, 0x00, 0x0C}};
}

constexpr uint32_t kFirstRegisteredFormat = 0xC000;

struct FormatRegistry {
    std::mutex lock;
    std::map<std::string, uint32_t> ids;  // by lower-case name
    std::map<uint32_t, std::string> names;
    uint32_t next = kFirstRegisteredFormat;
};

FormatRegistry& formatRegistry() {
    static FormatRegistry* registry = new FormatRegistry;  // kept for the whole process
    return *registry;
}

std::atomic<NOleClipboard::Maker> gOleClipboardMaker{nullptr};

}  // namespace

const NComGUID MStream::kIID = oleClipboardIID(1);
const NComGUID MEnumFormatEtc::kIID = oleClipboardIID(2);
const NComGUID MDataObject::kIID = oleClipboardIID(3);

void noleReleaseMedium(NStgMedium* medium) {
    if (!medium) return;
    delete medium->global;
    if (medium->stream) medium->stream->release();
    if (medium->releaseObject) medium->releaseObject->release();
    *medium = NStgMedium();
}

uint32_t nclipboardRegisterFormat(const char* name) {
    if (!name || !*name) return 0;
    std::string key;
    for (const char* c = name; *c; ++c) key.push_back(char(std::tolower(static_cast<unsigned char>(*c))));
    FormatRegistry& registry = formatRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    auto found = registry.ids.find(key);
    if (found != registry.ids.end()) return found->second;
    uint32_t id = registry.next++;
    registry.ids.emplace(key, id);
    registry.names.emplace(id, name);
    return id;
}

std::string nclipboardFormatName(uint32_t format) {
    FormatRegistry& registry = formatRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    auto found = registry.names.find(format);
    return found == registry.names.end() ? std::string() : found->second;
}

NRef<NOleClipboard> NOleClipboard::create() {
    if (Maker maker = gOleClipboardMaker.load()) return maker();
    NRef<NClassFactory> factory = NClassFactory::shared();
    return factory ? factory->createObjectAs<NOleClipboard>(kClass) : nullptr;
}

void NOleClipboard::setMakerForTesting(Maker maker) {
    gOleClipboardMaker.store(maker);
}

void* NOleClipboard::cast(const char* token) {
    N_CAST_AS(NOleClipboard)
    return NObject::cast(token);
}
