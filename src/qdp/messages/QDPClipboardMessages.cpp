#include "qdp/messages/QDPClipboardMessages.h"

#include "foundation/containers/NArray.h"
#include "foundation/text/NString.h"

namespace {

enum ContentsField : int32_t { kContentsType = 0, kContentsData = 1 };

// The types in the clipboard's order, each with its bytes (none for a promise).
NResult writeContents(MDataEncoder* record, QDClipboard* clipboard) {
    if (!clipboard) return NResultOK;
    NRef<NMutableArray> types = clipboard->types();
    uint64_t count = types ? types->count() : 0;
    for (uint64_t i = 0; i < count; ++i) {
        NString* type = ncast<NString>(types->objectAtIndexNoRetain(i));
        if (!type) continue;
        NRef<NData> data = clipboard->dataForType(type);
        QDP_TRY(record->encodeStringForKey(type, kContentsType));
        QDP_TRY(record->encodeBytesForKey(data ? data->bytes() : nullptr, data ? data->length() : 0,
                                          kContentsData));
    }
    return NResultOK;
}

}  // namespace

NResult qdpEncodeClipboardContents(MDataEncoder* encoder, QDClipboard* clipboard, int32_t field) {
    return qdpEncodeRecord(encoder, field,
                           [clipboard](MDataEncoder* record) { return writeContents(record, clipboard); });
}

NResult qdpDecodeClipboardContents(MDataDecoder* decoder, int32_t field, NRef<QDClipboard>* clipboard) {
    NRef<MDataDecoder> record;
    QDP_TRY(decoder->decodeCodingObjectForKey(&record, field));
    NRef<NMutableDictionary> contents = nnew<NMutableDictionary>();
    NRef<NString> dataKey = NString::stringWithUTF8String(kQDClipboardKeyData);
    uint64_t count = record->occurrencesOfField(kContentsType);
    for (uint64_t i = 0; i < count; ++i) {
        NRef<NString> type;
        NRef<NData> data;
        QDP_TRY(record->decodeStringForKey(&type, kContentsType, i));
        QDP_TRY(record->decodeDataForKey(&data, kContentsData, i));
        NRef<NMutableDictionary> representation = nnew<NMutableDictionary>();
        if (data && data->length() > 0) representation->setObjectForKey(data.get(), dataKey.get());
        contents->setObjectForKey(representation.get(), type.get());
    }
    NRef<QDClipboard> made = nnew<QDClipboard>();
    made->setFromPropertyList(contents.get());
    *clipboard = made;
    return NResultOK;
}

void* QDPClipboardMessage::cast(const char* token) {
    N_CAST_AS(QDPClipboardMessage)
    return QDPChannelMessage::cast(token);
}

// ---- capabilities ----
void* QDPClipboardMessageCaps::cast(const char* token) {
    N_CAST_AS(QDPClipboardMessageCaps)
    return QDPClipboardMessage::cast(token);
}
QDP_MESSAGE_CAST(QDPClipboardMessageClientCaps, QDPClipboardMessageCaps)
QDP_MESSAGE_CAST(QDPClipboardMessageServerCaps, QDPClipboardMessageCaps)

NResult QDPClipboardMessageCaps::encodeFields(MDataEncoder* encoder) {
    if (!capabilities) return NResultOK;
    NRef<NMutableArray> keys = capabilities->allKeys();
    uint64_t count = keys->count();
    for (uint64_t i = 0; i < count; ++i)
        QDP_TRY(encoder->encodeStringForKey(ncast<NString>(keys->objectAtIndexNoRetain(i)), kFieldKeys));
    for (uint64_t i = 0; i < count; ++i) {
        NObject* value = capabilities->objectForKeyNoRetain(keys->objectAtIndexNoRetain(i));
        QDP_TRY(encoder->encodeObjectForKey(value, kFieldValues));
    }
    return NResultOK;
}
NResult QDPClipboardMessageCaps::decodeFields(MDataDecoder* decoder) {
    uint64_t count = decoder->occurrencesOfField(kFieldKeys);
    if (count != decoder->occurrencesOfField(kFieldValues)) return NResultFail;
    NRef<NMutableDictionary> dictionary = nnew<NMutableDictionary>();
    for (uint64_t i = 0; i < count; ++i) {
        NRef<NString> key;
        NRef<NObject> value;
        QDP_TRY(decoder->decodeStringForKey(&key, kFieldKeys, i));
        QDP_TRY(decoder->decodeObjectForKey(&value, kFieldValues, i));
        dictionary->setObjectForKey(value.get(), key.get());
    }
    capabilities = NRef<NDictionary>(dictionary.get());
    return NResultOK;
}

// ---- Promises, DataRequest, Data ----
QDP_MESSAGE_CAST(QDPClipboardMessagePromises, QDPClipboardMessage)
NResult QDPClipboardMessagePromises::encodeFields(MDataEncoder* encoder) {
    QDP_TRY(encoder->encodeUInt32ForKey(transactionId, kFieldTransactionId));
    QDP_TRY(qdpEncodeClipboardContents(encoder, clipboard.get(), kFieldClipboard));
    if (contractId == kQDPClipboardNoContract) return NResultOK;
    return encoder->encodeInt32ForKey(contractId, kFieldContractId);
}
NResult QDPClipboardMessagePromises::decodeFields(MDataDecoder* decoder) {
    QDP_TRY(decoder->decodeUInt32ForKey(&transactionId, kFieldTransactionId));
    QDP_TRY(qdpDecodeClipboardContents(decoder, kFieldClipboard, &clipboard));
    contractId = kQDPClipboardNoContract;
    return qdpHasField(decoder, kFieldContractId) ? decoder->decodeInt32ForKey(&contractId, kFieldContractId)
                                                  : NResultOK;
}

QDP_MESSAGE_CAST(QDPClipboardMessageDataRequest, QDPClipboardMessage)
NResult QDPClipboardMessageDataRequest::encodeFields(MDataEncoder* encoder) {
    QDP_TRY(encoder->encodeUInt32ForKey(transactionId, kFieldTransactionId));
    return qdpEncodeClipboardContents(encoder, clipboard.get(), kFieldClipboard);
}
NResult QDPClipboardMessageDataRequest::decodeFields(MDataDecoder* decoder) {
    QDP_TRY(decoder->decodeUInt32ForKey(&transactionId, kFieldTransactionId));
    return qdpDecodeClipboardContents(decoder, kFieldClipboard, &clipboard);
}

QDP_MESSAGE_CAST(QDPClipboardMessageData, QDPClipboardMessage)
NResult QDPClipboardMessageData::encodeFields(MDataEncoder* encoder) {
    QDP_TRY(encoder->encodeUInt32ForKey(transactionId, kFieldTransactionId));
    return qdpEncodeClipboardContents(encoder, clipboard.get(), kFieldClipboard);
}
NResult QDPClipboardMessageData::decodeFields(MDataDecoder* decoder) {
    QDP_TRY(decoder->decodeUInt32ForKey(&transactionId, kFieldTransactionId));
    return qdpDecodeClipboardContents(decoder, kFieldClipboard, &clipboard);
}

// ---- Status ----
QDP_MESSAGE_CAST(QDPClipboardMessageStatus, QDPClipboardMessage)
NResult QDPClipboardMessageStatus::encodeFields(MDataEncoder* encoder) {
    QDP_TRY(encoder->encodeUInt32ForKey(transactionId, kFieldTransactionId));
    return encoder->encodeUInt8ForKey(status, kFieldStatus);
}
NResult QDPClipboardMessageStatus::decodeFields(MDataDecoder* decoder) {
    QDP_TRY(decoder->decodeUInt32ForKey(&transactionId, kFieldTransactionId));
    return decoder->decodeUInt8ForKey(&status, kFieldStatus);
}

// ---- file contracts ----
QDP_MESSAGE_CAST(QDPClipboardMessageFileContractBlock, QDPClipboardMessage)
NResult QDPClipboardMessageFileContractBlock::encodeFields(MDataEncoder* encoder) {
    QDP_TRY(encoder->encodeInt32ForKey(streamId, kFieldStreamId));
    QDP_TRY(encoder->encodeInt32ForKey(contractId, kFieldContractId));
    QDP_TRY(encoder->encodeInt32ForKey(fileIndex, kFieldFileIndex));
    QDP_TRY(encoder->encodeInt8ForKey(status, kFieldStatus));
    QDP_TRY(encoder->encodeInt64ForKey(offset, kFieldOffset));
    return data ? encoder->encodeDataForKey(data.get(), kFieldData) : NResultOK;
}
NResult QDPClipboardMessageFileContractBlock::decodeFields(MDataDecoder* decoder) {
    QDP_TRY(decoder->decodeInt32ForKey(&streamId, kFieldStreamId));
    QDP_TRY(decoder->decodeInt32ForKey(&contractId, kFieldContractId));
    QDP_TRY(decoder->decodeInt32ForKey(&fileIndex, kFieldFileIndex));
    QDP_TRY(decoder->decodeInt8ForKey(&status, kFieldStatus));
    QDP_TRY(decoder->decodeInt64ForKey(&offset, kFieldOffset));
    return qdpHasField(decoder, kFieldData) ? decoder->decodeDataForKey(&data, kFieldData) : NResultOK;
}

QDP_MESSAGE_CAST(QDPClipboardMessageFileContractBlockRequest, QDPClipboardMessage)
NResult QDPClipboardMessageFileContractBlockRequest::encodeFields(MDataEncoder* encoder) {
    QDP_TRY(encoder->encodeInt32ForKey(streamId, kFieldStreamId));
    QDP_TRY(encoder->encodeInt32ForKey(contractId, kFieldContractId));
    QDP_TRY(encoder->encodeInt32ForKey(fileIndex, kFieldFileIndex));
    QDP_TRY(encoder->encodeInt64ForKey(length, kFieldLength));
    return encoder->encodeInt64ForKey(offset, kFieldOffset);
}
NResult QDPClipboardMessageFileContractBlockRequest::decodeFields(MDataDecoder* decoder) {
    QDP_TRY(decoder->decodeInt32ForKey(&streamId, kFieldStreamId));
    QDP_TRY(decoder->decodeInt32ForKey(&contractId, kFieldContractId));
    QDP_TRY(decoder->decodeInt32ForKey(&fileIndex, kFieldFileIndex));
    QDP_TRY(decoder->decodeInt64ForKey(&length, kFieldLength));
    return decoder->decodeInt64ForKey(&offset, kFieldOffset);
}

QDP_MESSAGE_CAST(QDPClipboardMessageFileContractClose, QDPClipboardMessage)
NResult QDPClipboardMessageFileContractClose::encodeFields(MDataEncoder* encoder) {
    return encoder->encodeInt32ForKey(contractId, kFieldContractId);
}
NResult QDPClipboardMessageFileContractClose::decodeFields(MDataDecoder* decoder) {
    return decoder->decodeInt32ForKey(&contractId, kFieldContractId);
}

#define QDP_CLIPBOARD_EMPTY_MESSAGE(Name)       \
    QDP_MESSAGE_CAST(Name, QDPClipboardMessage) \
    NResult Name::encodeFields(MDataEncoder*) { \
        return NResultOK;                       \
    }                                           \
    NResult Name::decodeFields(MDataDecoder*) { \
        return NResultOK;                       \
    }
QDP_CLIPBOARD_EMPTY_MESSAGE(QDPClipboardMessageFileContractProposalNew)
QDP_CLIPBOARD_EMPTY_MESSAGE(QDPClipboardMessageFileContractProposalAccept)
QDP_CLIPBOARD_EMPTY_MESSAGE(QDPClipboardMessageFileContractProposalCancel)

// ---- the reader ----
NRef<QDPClipboardMessage> qdpClipboardMessageForType(uint8_t type) {
    switch (type) {
        case kQDPClipboardClientCaps:
            return nnew<QDPClipboardMessageClientCaps>();
        case kQDPClipboardServerCaps:
            return nnew<QDPClipboardMessageServerCaps>();
        case kQDPClipboardPromises:
            return nnew<QDPClipboardMessagePromises>();
        case kQDPClipboardDataRequest:
            return nnew<QDPClipboardMessageDataRequest>();
        case kQDPClipboardData:
            return nnew<QDPClipboardMessageData>();
        case kQDPClipboardStatus:
            return nnew<QDPClipboardMessageStatus>();
        case kQDPClipboardFileContractBlock:
            return nnew<QDPClipboardMessageFileContractBlock>();
        case kQDPClipboardFileContractBlockRequest:
            return nnew<QDPClipboardMessageFileContractBlockRequest>();
        case kQDPClipboardFileContractClose:
            return nnew<QDPClipboardMessageFileContractClose>();
        case kQDPClipboardFileContractProposalNew:
            return nnew<QDPClipboardMessageFileContractProposalNew>();
        case kQDPClipboardFileContractProposalAccept:
            return nnew<QDPClipboardMessageFileContractProposalAccept>();
        case kQDPClipboardFileContractProposalCancel:
            return nnew<QDPClipboardMessageFileContractProposalCancel>();
        default:
            return nullptr;
    }
}

NResult qdpDecodeClipboardMessage(const uint8_t* bytes, uint64_t length, uint8_t* type,
                                  NRef<QDPClipboardMessage>* message) {
    NRef<NBinaryDecoder> decoder = NBinaryDecoder::decoder();
    QDP_TRY(qdpReadMessageType(bytes, length, decoder.get(), type));
    NRef<QDPClipboardMessage> made = qdpClipboardMessageForType(*type);
    if (!made) return NResultNotFound;
    QDP_TRY(made->decode(decoder.get()));
    *message = made;
    return NResultOK;
}

#undef QDP_CLIPBOARD_EMPTY_MESSAGE
