// The certificate summary built from DER bytes a server presents, and the page built from it. Whatever
// the names hold, the page's markup is only the template's: the same number of tags as the page of a
// summary whose texts are all empty; digests and key data have their fixed shapes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "FuzzSupport.h"
#include "dialogs/QDCertificateSummary.h"

namespace {

bool fuzzCertSummaryVisible(const std::string& text) {
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    QDCertificateSummary summary;
    if (!qdCertificateSummaryFromDER(bytes, size, static_cast<time_t>(1700000000), &summary)) return 0;
    for (const std::string* text : {&summary.subjectCommonName, &summary.issuerCommonName,
                                    &summary.subjectName, &summary.issuerName, &summary.keyType})
        FUZZ_CHECK(fuzzCertSummaryVisible(*text));
    FUZZ_CHECK(summary.sha1Fingerprint.size() == 20 * 3 - 1);
    FUZZ_CHECK(summary.sha256Fingerprint.size() == 32 * 3 - 1);
    FUZZ_CHECK(summary.keyData.size() <= 25 * 3 - 1 + 3);
    FUZZ_CHECK(summary.keyBits >= 0);

    QDCertificateSummary empty = summary;
    for (std::string* text :
         {&empty.subjectCommonName, &empty.issuerCommonName, &empty.subjectName, &empty.issuerName,
          &empty.notBefore, &empty.notAfter, &empty.keyType, &empty.keyData})
        text->clear();
    const std::string page = qdCertificateSummaryHTML(summary);
    const std::string bare = qdCertificateSummaryHTML(empty);
    FUZZ_CHECK(std::count(page.begin(), page.end(), '<') == std::count(bare.begin(), bare.end(), '<'));
    FUZZ_CHECK(std::count(page.begin(), page.end(), '>') == std::count(bare.begin(), bare.end(), '>'));
    return 0;
}
