#include "QDPTestClipboardChannel.h"

#include <algorithm>

#include "foundation/containers/NNumber.h"
#include "foundation/io/NBinaryEncoder.h"
#include "foundation/text/NString.h"

QDPTestClipboardChannel::QDPTestClipboardChannel(NDictionary* serverCaps)
    : serverCaps_(serverCaps ? NRef<NDictionary>(serverCaps) : defaultCaps()) {}

NRef<NDictionary> QDPTestClipboardChannel::defaultCaps() {
    NRef<NMutableDictionary> caps = NMutableDictionary::dictionary();
    auto set = [&caps](const char* key, bool value) {
        caps->setObjectForKey(NNumber::numberWithBool(value).get(), NString::stringWithUTF8String(key).get());
    };
    set(kQDPClipboardCapAutoSyncAvailable, true);
    set(kQDPClipboardCapGetSetAvailable, true);
    set(kQDPClipboardCapSupportsPromises, false);
    set(kQDPClipboardCapFileContract, false);
    set(kQDPClipboardCapFiles, false);
    set(kQDPClipboardCapShowsDialogForFileSaving, false);
    return NRef<NDictionary>(caps.get());
}

void QDPTestClipboardChannel::queueMessage(QDPClipboardMessage* message) {
    NRef<NBinaryEncoder> encoder = NBinaryEncoder::encoder();
    if (message->encode(encoder.get()) == NResultOK) queue(encoder->bytes(), encoder->length());
}

void QDPTestClipboardChannel::send(QDPClipboardMessage* message) {
    std::lock_guard<std::mutex> guard(mutex_);
    queueMessage(message);
}

int32_t QDPTestClipboardChannel::clientCapsReceived() {
    std::lock_guard<std::mutex> guard(mutex_);
    return clientCapsCount_;
}

NRef<NDictionary> QDPTestClipboardChannel::clientCaps() {
    std::lock_guard<std::mutex> guard(mutex_);
    return clientCaps_;
}

std::vector<NRef<QDPClipboardMessage>> QDPTestClipboardChannel::messages() {
    std::lock_guard<std::mutex> guard(mutex_);
    return messages_;
}

bool QDPTestClipboardChannel::waitForMessages(size_t count) {
    return waitFor([this, count] { return messages_.size() >= count; });
}

bool QDPTestClipboardChannel::waitForClientCaps(int32_t count) {
    return waitFor([this, count] { return clientCapsCount_ >= count; });
}

void QDPTestClipboardChannel::handleMessage(const uint8_t* bytes, uint64_t length) {
    uint8_t type = 0;
    NRef<QDPClipboardMessage> message;
    if (qdpDecodeClipboardMessage(bytes, length, &type, &message) != NResultOK) return;
    if (type == kQDPClipboardClientCaps) {
        QDPClipboardMessageCaps* caps = ncast<QDPClipboardMessageCaps>(message.get());
        clientCaps_ = caps ? caps->capabilities : nullptr;
        if (clientCapsCount_++ == 0) {
            NRef<QDPClipboardMessageServerCaps> reply = nnew<QDPClipboardMessageServerCaps>();
            reply->capabilities = serverCaps_;
            queueMessage(reply.get());
        }
        return;
    }
    messages_.push_back(message);
    if (auto* request = ncast<QDPClipboardMessageFileContractBlockRequest>(message.get()))
        answerBlockRequest(request);
}

void QDPTestClipboardChannel::serveContract(int32_t contractId, std::vector<std::string> files,
                                            size_t extra) {
    std::lock_guard<std::mutex> guard(mutex_);
    served_[contractId] = ServedContract{std::move(files), extra};
}

void QDPTestClipboardChannel::answerBlockRequest(QDPClipboardMessageFileContractBlockRequest* request) {
    auto found = served_.find(request->contractId);
    if (found == served_.end()) return;
    NRef<QDPClipboardMessageFileContractBlock> block = nnew<QDPClipboardMessageFileContractBlock>();
    block->streamId = request->streamId;
    block->contractId = request->contractId;
    block->fileIndex = request->fileIndex;
    block->offset = request->offset;
    const std::vector<std::string>& files = found->second.files;
    if (request->fileIndex < 0 || size_t(request->fileIndex) >= files.size() || request->offset < 0) {
        block->status = kQDPClipboardBlockReadFailed;
    } else {
        const std::string& file = files[size_t(request->fileIndex)];
        size_t start = std::min(file.size(), size_t(request->offset));
        size_t length = std::min(file.size() - start, size_t(std::max<int64_t>(0, request->length)));
        if (found->second.extra == 0) {
            block->data = NData::dataWithBytes(file.data() + start, length);
        } else {
            std::string slice = file.substr(start, length) + std::string(found->second.extra, 'X');
            block->data = NData::dataWithBytes(slice.data(), slice.size());
        }
    }
    queueMessage(block.get());
}

NRef<QDPClipboardMessageFileContractBlock> QDPTestClipboardChannel::findBlock(int32_t streamId,
                                                                              int64_t offset) {
    for (const NRef<QDPClipboardMessage>& message : messages_) {
        auto* block = ncast<QDPClipboardMessageFileContractBlock>(message.get());
        if (block && block->streamId == streamId && block->offset == offset)
            return NRef<QDPClipboardMessageFileContractBlock>(block);
    }
    return nullptr;
}

bool QDPTestClipboardChannel::pullFile(int32_t contractId, int32_t fileIndex, int64_t blockLength,
                                       std::string* bytes) {
    int32_t stream = 0;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stream = nextStreamId_++;
    }
    bytes->clear();
    while (true) {
        NRef<QDPClipboardMessageFileContractBlockRequest> request =
            nnew<QDPClipboardMessageFileContractBlockRequest>();
        request->streamId = stream;
        request->contractId = contractId;
        request->fileIndex = fileIndex;
        request->offset = int64_t(bytes->size());
        request->length = blockLength;
        send(request.get());
        int64_t offset = request->offset;
        if (!waitFor([&] { return bool(findBlock(stream, offset)); })) return false;
        NRef<QDPClipboardMessageFileContractBlock> block;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            block = findBlock(stream, offset);
        }
        if (block->status != kQDPClipboardBlockOK) return false;
        if (!block->data || block->data->length() == 0) return true;
        bytes->append(reinterpret_cast<const char*>(block->data->bytes()), block->data->length());
    }
}
