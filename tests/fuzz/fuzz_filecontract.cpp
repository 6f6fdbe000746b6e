// A file-contract dictionary from the other computer (a property list from the CLIPBOARD channel): it is
// checked as a whole, and a list that passes describes only names this computer makes. Its virtual-file
// descriptor list reads back with one descriptor per entry, every name of it acceptable, and the data
// object answers each of its formats without a fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "clipboard/ClipboardStartup.h"
#include "clipboard/QDFileContractPosix.h"
#include "clipboard/QDFileContractWalk.h"
#include "foundation/NLogger.h"
#include "foundation/NStartup.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/io/NPropertyList.h"
#include "platform/clipboard/NFileGroupDescriptor.h"
#include "platform/clipboard/NOleClipboard.h"

namespace {

void offerFileContract(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferClipboard);
}

std::string formatBytes(QDFileContractPosix* contract, const char* name, NComResult* result) {
    NFormatEtc format;
    format.format = nclipboardRegisterFormat(name);
    NStgMedium medium;
    *result = contract->getData(&format, &medium);
    std::string bytes;
    if (medium.medium == kNOleMediumGlobal && medium.global)
        bytes.assign(medium.global->bytes.begin(), medium.global->bytes.end());
    noleReleaseMedium(&medium);
    return bytes;
}

}  // namespace

void fuzzStartup() {
    static bool done = false;
    if (done) return;
    done = true;
    nstartup(&offerFileContract);
    NRef<NLogger> logger = NLogger::sharedLogger();
    for (const char* tag : {"QDFileContractWin", "NPropertyList", "QDPFCIndex"}) logger->muteModule(tag);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzStartup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    NRef<NData> data = NData::dataWithBytesNoCopy(bytes, size, false);
    NRef<NDictionary> dictionary =
        NRef<NDictionary>(ncast<NDictionary>(NPropertyList::propertyListWithData(data.get()).get()));
    if (!dictionary || !QDFileContractCheckReceived(dictionary.get()).isOK()) return 0;
    NArray* paths = ncast<NArray>(dictionary->objectForKey(QDFileContractKey(kQDFileContractKeyPaths)).get());
    FUZZ_CHECK(paths && paths->count() <= kQDFileContractMaxEntries);
    NRef<QDFileContractPosix> contract = nnew<QDFileContractPosix>();
    contract->setFileContract(dictionary.get());
    NComResult result = kNComOK;
    std::string list = formatBytes(contract.get(), kNClipboardFormatFileGroupDescriptor, &result);
    FUZZ_CHECK(result == kNComOK);
    std::vector<NFileDescriptor> descriptors;
    FUZZ_CHECK(nfileGroupDescriptorParse(reinterpret_cast<const uint8_t*>(list.data()), list.size(),
                                         kQDFileContractMaxEntries, &descriptors));
    FUZZ_CHECK(descriptors.size() == paths->count());
    for (const NFileDescriptor& descriptor : descriptors)
        FUZZ_CHECK(descriptor.isEmpty() || nfileDescriptorNameIsAcceptable(descriptor.name));
    (void)formatBytes(contract.get(), kNClipboardFormatSkip, &result);
    FUZZ_CHECK(result == kNComOK);
    // The contents of every entry: a stream for a file, a refusal for a folder or an index outside.
    for (int32_t index = -1; index <= int32_t(paths->count()) && index < 64; ++index) {
        NFormatEtc format;
        format.format = nclipboardRegisterFormat(kNClipboardFormatFileContents);
        format.index = index;
        format.medium = kNOleMediumStream;
        NStgMedium medium;
        (void)contract->getData(&format, &medium);  // each answer is one the data object may give
        noleReleaseMedium(&medium);
    }
    (void)contract->close();  // always 0
    return 0;
}
