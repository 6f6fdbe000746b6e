// The messages of the CLIPBOARD channel, one class per type, in the tagged binary coding (field 0 the
// type as unsigned 8-bit, then each class's fields), with the two records inside them:
//
// Capability dictionary (ClientCaps, ServerCaps): 1 keys (string, repeated), 2 values (any value,
// repeated), paired by occurrence index in the dictionary's enumeration order; unequal counts fail
// the decoding with NResultFail.
// Clipboard contents (nested in Promises, DataRequest, Data): 0 type identifiers (string, repeated),
// 1 their data (bytes, repeated; empty for a promise). Every type needs its data field. The reader
// builds a new QDClipboard from {type: {"data": bytes}} (or {} for empty bytes): the wire order of the
// types is not kept, and a repeated type keeps its last pair.
//
// `qdpDecodeClipboardMessage` reads a received message. Plain holders without a lock.
#pragma once

#include <cstdint>

#include "clipboard/QDClipboard.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "qdp/messages/QDPMessageCoding.h"

enum QDPClipboardMessageType : uint8_t {
    kQDPClipboardClientCaps = 0,
    kQDPClipboardServerCaps = 1,
    kQDPClipboardPromises = 2,
    kQDPClipboardDataRequest = 3,
    kQDPClipboardData = 4,
    kQDPClipboardStatus = 5,
    kQDPClipboardFileContractBlock = 6,
    kQDPClipboardFileContractBlockRequest = 7,
    kQDPClipboardFileContractClose = 8,
    kQDPClipboardFileContractProposalNew = 9,
    kQDPClipboardFileContractProposalAccept = 10,
    kQDPClipboardFileContractProposalCancel = 11,
};

// Capability keys.
constexpr char kQDPClipboardCapAutoSyncAvailable[] = "autoSyncAvailable";
constexpr char kQDPClipboardCapFileContract[] = "fileContract";
constexpr char kQDPClipboardCapSupportsPromises[] = "supportsPromises";
constexpr char kQDPClipboardCapFiles[] = "files";
constexpr char kQDPClipboardCapGetSetAvailable[] = "getSetAvailable";
constexpr char kQDPClipboardCapMaxSize[] = "maxSize";
constexpr char kQDPClipboardCapShowsDialogForFileSaving[] = "showsDialogForFileSaving";

// Promises contract ids besides a real one (0 or more).
enum : int32_t { kQDPClipboardNoContract = -1, kQDPClipboardContractIndexingFailed = -2 };
// Block status values.
enum : int8_t {
    kQDPClipboardBlockOK = 0,
    kQDPClipboardBlockNoContract = 1,
    kQDPClipboardBlockClose = 2,
    kQDPClipboardBlockReadFailed = 3,
};
// The most a receiving contract asks for in one block request.
constexpr int64_t kQDPClipboardMaxBlockRequest = 1048576;

class QDPClipboardMessage : public QDPChannelMessage {
    N_OBJECT(QDPClipboardMessage)
public:
    void* cast(const char* token) override;
};

// The body of ClientCaps and ServerCaps.
class QDPClipboardMessageCaps : public QDPClipboardMessage {
    N_OBJECT(QDPClipboardMessageCaps)
public:
    enum Field : int32_t { kFieldKeys = 1, kFieldValues = 2 };
    void* cast(const char* token) override;
    NRef<NDictionary> capabilities;  // string keys, number values; an empty dictionary once decoded

protected:
    NResult encodeFields(MDataEncoder* encoder) override;
    NResult decodeFields(MDataDecoder* decoder) override;
};

class QDPClipboardMessageClientCaps : public QDPClipboardMessageCaps {
    N_OBJECT(QDPClipboardMessageClientCaps)
public:
    static constexpr uint8_t kType = kQDPClipboardClientCaps;
    uint8_t messageType() const override { return kType; }
    void* cast(const char* token) override;
};

class QDPClipboardMessageServerCaps : public QDPClipboardMessageCaps {
    N_OBJECT(QDPClipboardMessageServerCaps)
public:
    static constexpr uint8_t kType = kQDPClipboardServerCaps;
    uint8_t messageType() const override { return kType; }
    void* cast(const char* token) override;
};

class QDPClipboardMessagePromises : public QDPClipboardMessage {
    QDP_MESSAGE_CLASS(QDPClipboardMessagePromises, kQDPClipboardPromises)
    enum Field : int32_t { kFieldTransactionId = 1, kFieldClipboard = 2, kFieldContractId = 3 };
    uint32_t transactionId = 0;
    NRef<QDClipboard> clipboard;                   // null writes an empty record
    int32_t contractId = kQDPClipboardNoContract;  // field 3 written unless kQDPClipboardNoContract
};

class QDPClipboardMessageDataRequest : public QDPClipboardMessage {
    QDP_MESSAGE_CLASS(QDPClipboardMessageDataRequest, kQDPClipboardDataRequest)
    enum Field : int32_t { kFieldTransactionId = 1, kFieldClipboard = 2 };
    uint32_t transactionId = 0;
    NRef<QDClipboard> clipboard;
};

class QDPClipboardMessageData : public QDPClipboardMessage {
    QDP_MESSAGE_CLASS(QDPClipboardMessageData, kQDPClipboardData)
    enum Field : int32_t { kFieldTransactionId = 1, kFieldClipboard = 2 };
    uint32_t transactionId = 0;
    NRef<QDClipboard> clipboard;
};

class QDPClipboardMessageStatus : public QDPClipboardMessage {
    QDP_MESSAGE_CLASS(QDPClipboardMessageStatus, kQDPClipboardStatus)
    enum Field : int32_t { kFieldTransactionId = 1, kFieldStatus = 2 };
    uint32_t transactionId = 0;
    uint8_t status = 0;  // 0 success
};

class QDPClipboardMessageFileContractBlock : public QDPClipboardMessage {
    QDP_MESSAGE_CLASS(QDPClipboardMessageFileContractBlock, kQDPClipboardFileContractBlock)
    enum Field : int32_t {
        kFieldStreamId = 1,
        kFieldContractId = 2,
        kFieldFileIndex = 3,
        kFieldStatus = 4,
        kFieldOffset = 5,
        kFieldData = 6
    };
    int32_t streamId = 0;
    int32_t contractId = 0;
    int32_t fileIndex = 0;
    int64_t offset = 0;
    NRef<NData> data;  // null: no field 6
    int8_t status = kQDPClipboardBlockOK;
};

class QDPClipboardMessageFileContractBlockRequest : public QDPClipboardMessage {
    QDP_MESSAGE_CLASS(QDPClipboardMessageFileContractBlockRequest, kQDPClipboardFileContractBlockRequest)
    enum Field : int32_t {
        kFieldStreamId = 1,
        kFieldContractId = 2,
        kFieldFileIndex = 3,
        kFieldLength = 4,
        kFieldOffset = 5
    };
    int32_t streamId = 0;
    int32_t contractId = 0;
    int32_t fileIndex = 0;
    int64_t length = 0;
    int64_t offset = 0;
};

class QDPClipboardMessageFileContractClose : public QDPClipboardMessage {
    QDP_MESSAGE_CLASS(QDPClipboardMessageFileContractClose, kQDPClipboardFileContractClose)
    enum Field : int32_t { kFieldContractId = 1 };
    int32_t contractId = 0;
};

class QDPClipboardMessageFileContractProposalNew : public QDPClipboardMessage {
    QDP_MESSAGE_CLASS(QDPClipboardMessageFileContractProposalNew, kQDPClipboardFileContractProposalNew)
};

class QDPClipboardMessageFileContractProposalAccept : public QDPClipboardMessage {
    QDP_MESSAGE_CLASS(QDPClipboardMessageFileContractProposalAccept, kQDPClipboardFileContractProposalAccept)
};

class QDPClipboardMessageFileContractProposalCancel : public QDPClipboardMessage {
    QDP_MESSAGE_CLASS(QDPClipboardMessageFileContractProposalCancel, kQDPClipboardFileContractProposalCancel)
};

// The clipboard contents record on its own (see the file comment).
NResult qdpEncodeClipboardContents(MDataEncoder* encoder, QDClipboard* clipboard, int32_t field);
NResult qdpDecodeClipboardContents(MDataDecoder* decoder, int32_t field, NRef<QDClipboard>* clipboard);

NRef<QDPClipboardMessage> qdpClipboardMessageForType(uint8_t type);
// As qdpDecodeVideoMessage (QDPVideoMessages.h), for the CLIPBOARD channel.
NResult qdpDecodeClipboardMessage(const uint8_t* bytes, uint64_t length, uint8_t* type,
                                  NRef<QDPClipboardMessage>* message);
