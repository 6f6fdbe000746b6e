// The reader of quick-connect texts ("<machine uid> <VNC|RDP|TARN>[ <port>]"): the bytes as UTF-8,
// else as UTF-16 units. A text that reads gives a machine uid that starts the text and holds no blank,
// one of the three connection types and a port from 0 to 65535; the canonical text of the reading
// (and the storage's subsetting key of the connection) reads back to the same connection.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "foundation/core/NRange.h"
#include "servers/QDQuickConnect.h"
#include "servers/QDServerStorage.h"
#include "settings/QDConnectionTypes.h"

namespace {

void fuzzQuickConnectCheck(NString* text) {
    NRef<NString> machine;
    NRef<QDServerInfoConnection> connection;
    NResult status = qdParseQuickConnectText(text, &machine, &connection);
    if (status.failed()) {
        FUZZ_CHECK(status.code() == -1);
        FUZZ_CHECK(!connection);
        return;
    }
    FUZZ_CHECK(status.code() == 0);
    FUZZ_CHECK(machine && machine->length() > 0 && connection);
    FUZZ_CHECK(text->hasPrefix(machine.get()));
    FUZZ_CHECK(machine->rangeOfString(NSTR(" ")).location == NNotFound);
    NRef<NString> type = connection->connectionType();
    FUZZ_CHECK(type && (type->isEqual(kQDConnectionTypeVNC) || type->isEqual(kQDConnectionTypeRDP) ||
                        type->isEqual(kQDConnectionTypeQDP)));
    FUZZ_CHECK(connection->port() >= 0 && connection->port() <= kQDQuickConnectMaxPort);
    NString* word = type->isEqual(kQDConnectionTypeVNC)   ? kQDQuickConnectWordVNC
                    : type->isEqual(kQDConnectionTypeRDP) ? kQDQuickConnectWordRDP
                                                          : kQDQuickConnectWordTARN;
    NRef<NString> canonical =
        NString::stringWithFormat(NSTR("%N %N %lld"), machine.get(), word, (long long)connection->port());
    NRef<NString> again;
    NRef<QDServerInfoConnection> reread;
    FUZZ_CHECK(qdParseQuickConnectText(canonical.get(), &again, &reread).code() == 0);
    FUZZ_CHECK(again->isEqual(machine.get()) && reread->isEqual(connection.get()));
    // The storage's key leaves out a default port (and every TARN port): it reads back to the default.
    NRef<NString> key = QDServerStorage::subsettingKeyForConnection(machine.get(), connection.get());
    FUZZ_CHECK(key);
    FUZZ_CHECK(qdParseQuickConnectText(key.get(), &again, &reread).code() == 0);
    FUZZ_CHECK(again->isEqual(machine.get()));
    FUZZ_CHECK(!type->isEqual(kQDConnectionTypeQDP) ? reread->isEqual(connection.get())
                                                    : reread->port() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (NRef<NString> text = NString::stringWithBytes(bytes, size, NStringEncodingUTF8))
        fuzzQuickConnectCheck(text.get());
    if (size >= 2) {
        NRef<NString> units = NString::stringWithBytes(bytes, size - size % 2, NStringEncodingUTF16LE);
        if (units) fuzzQuickConnectCheck(units.get());
    }
    return 0;
}
