#include "servers/QDQuickConnect.h"

#include "foundation/containers/NArray.h"
#include "foundation/core/NRange.h"
#include "settings/QDConnectionTypes.h"

namespace {

// The port a component stands for: its decimal value when it is all digits, 0 for any other text,
// -1 for a number above the highest port.
int64_t qdQuickConnectPort(NString* component) {
    const uint64_t length = component->length();
    if (length == 0) return 0;
    int64_t value = 0;
    for (uint64_t i = 0; i < length; ++i) {
        const char16_t unit = component->characterAtIndex(i);
        if (unit < u'0' || unit > u'9') return 0;
        value = value * 10 + (unit - u'0');
        if (value > kQDQuickConnectMaxPort) return -1;  // stops before any overflow
    }
    return value;
}

// The components between single blanks: every blank ends one, so blanks in a row and a blank at the
// end give empty components.
NRef<NMutableArray> qdQuickConnectComponents(NString* text) {
    NRef<NMutableArray> components = NMutableArray::array();
    const uint64_t length = text->length();
    uint64_t start = 0;
    for (uint64_t i = 0; i <= length; ++i) {
        if (i < length && text->characterAtIndex(i) != u' ') continue;
        components->addObject(text->substringWithRange(NRange{start, i - start}).get());
        start = i + 1;
    }
    return components;
}

}  // namespace

NResult qdParseQuickConnectText(NString* text, NRef<NString>* machineUID,
                                NRef<QDServerInfoConnection>* connection) {
    if (connection) *connection = nullptr;
    if (!text) return NResultFail;
    NRef<NMutableArray> components = qdQuickConnectComponents(text);
    if (!components || components->count() < 2) return NResultFail;
    NString* uid = ncast<NString>(components->objectAtIndexNoRetain(0));
    if (machineUID) *machineUID = NRef<NString>(uid);
    if (!uid || uid->length() == 0) return NResultFail;  // names no computer
    NString* word = ncast<NString>(components->objectAtIndexNoRetain(1));
    NString* type = nullptr;
    int64_t port = 0;
    if (word && word->isEqual(kQDQuickConnectWordVNC)) {
        type = kQDConnectionTypeVNC;
        port = 5900;
    } else if (word && word->isEqual(kQDQuickConnectWordRDP)) {
        type = kQDConnectionTypeRDP;
        port = 3389;
    } else if (word && word->isEqual(kQDQuickConnectWordTARN)) {
        type = kQDConnectionTypeQDP;
    } else {
        return NResultFail;
    }
    if (components->count() > 2) {
        NString* given = ncast<NString>(components->objectAtIndexNoRetain(2));
        port = given ? qdQuickConnectPort(given) : 0;
        if (port < 0) return NResultFail;
    }
    if (connection) *connection = QDServerInfoConnection::initWithType(type, port);
    return NResultOK;
}
