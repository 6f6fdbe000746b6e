#include "foundation/NRCParser.h"

#include "foundation/NClassFactory.h"
#include "foundation/NLogger.h"
#include "foundation/NSystemDirectories.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NDebug.h"
#include "foundation/text/NString.h"
#include "platform/version/VersionInfo.h"

namespace {

constexpr char kNRCParserTag[] = "RCParser";

}  // namespace

NRef<NRCParser> NRCParser::shared() {
    NRef<NClassFactory> factory = NClassFactory::shared();
    if (!factory) return nullptr;
    return factory->singletonAs<NRCParser>(NRCParser::kClass);
}

NObject* NRCParser::create() {
    return new NRCParser;
}

NRCParser::NRCParser() : valueCache_(NMutableDictionary::dictionary()) {
    load();
}

NRCParser::~NRCParser() = default;

void* NRCParser::cast(const char* token) {
    N_CAST_AS(NRCParser)
    return NObject::cast(token);
}

void NRCParser::load() {
    NRef<NString> name;
    if (NRef<NSystemDirectories> directories = NSystemDirectories::create())
        if (NRef<NString> path = directories->executablePath()) name = path->lastPathComponent();
    if (!name) {
        nlog(kNRCParserTag, nullptr, kNLogLevelDebug, "can't get executable name.");
        return;
    }
    // The version functions are given the program's file name alone, not its full path.
    const char16_t* fileName = name->characters();
    uint32_t handle = 0;
    uint32_t size = nplatform::getFileVersionInfoSize(fileName, &handle);
    if (size == 0) {
        if (ndebugLevel >= 3)
            ndebugPrintf("failed to get file version info size with error [%lu].",
                         static_cast<unsigned long>(nplatform::versionLastError()));
        return;
    }
    NRef<NMutableData> data = NMutableData::dataWithLength(size);
    if (!nplatform::getFileVersionInfo(fileName, 0, size, data->mutableBytes())) {
        nlog(kNRCParserTag, nullptr, kNLogLevelDebug, "failed to get file version info with error [%lu].",
             static_cast<unsigned long>(nplatform::versionLastError()));
        return;
    }
    versionData_ = data;

    companyName_ = versionString(NSTR("CompanyName"), versionData_.get());
    if (!companyName_ || companyName_->length() == 0) companyName_ = NString::constantString("Vostrel");
    productName_ = versionString(NSTR("ProductName"), versionData_.get());
    internalName_ = versionString(NSTR("InternalName"), versionData_.get());
    legalCopyright_ = versionString(NSTR("LegalCopyright"), versionData_.get());
    settingsIdentifier_ = versionString(NSTR("SettingsIdentifier"), versionData_.get());
}

NRef<NString> NRCParser::versionString(NString* key, NData* versionData) {
    NRef<NMutableString> path = NMutableString::string();
    path->appendUTF8String("\\StringFileInfo\\040904e4\\");
    path->appendString(key);
    const void* text = nullptr;
    uint32_t length = 0;
    if (versionData && nplatform::verQueryValue(versionData->bytes(), path->characters(), &text, &length)) {
        const char16_t* units = static_cast<const char16_t*>(text);
        if (NRef<NString> value = NString::stringWithWideString(units)) return value;
        // Text that is no valid UTF-16 is kept unit for unit.
        uint64_t count = 0;
        while (units[count]) ++count;
        return NString::stringWithCharacters(units, count);
    }
    nlog(kNRCParserTag, nullptr, kNLogLevelDebug, "failed to get [%N].", key);
    return NString::constantString("");
}

NRef<NString> NRCParser::companyName() {
    return companyName_;
}

NRef<NString> NRCParser::productName() {
    return productName_;
}

NRef<NString> NRCParser::internalName() {
    return internalName_;
}

NRef<NString> NRCParser::legalCopyright() {
    return legalCopyright_;
}

NRef<NString> NRCParser::settingsIdentifier() {
    return settingsIdentifier_;
}

NRef<NString> NRCParser::valueForKey(NString* key) {
    NLockGuard guard(lock_);
    if (!key || !versionData_) return nullptr;
    if (NRef<NString> cached = valueCache_->stringForKey(key))
        return cached->length() != 0 ? cached : nullptr;
    NRef<NString> value = versionString(key, versionData_.get());
    valueCache_->setObjectForKey(value.get(), key->copyString().get());  // a key edited later keeps its entry
    return value;
}
