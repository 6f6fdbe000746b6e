// The CLIPBOARD channel's server side: answers the client's ClientCaps with the configured server
// capabilities, keeps the client's latest capabilities and records every other message the client
// sends, decoded, in order. The test sends the server's part of each flow with `send`.
//
// File contracts: `serveContract` makes the side answer the client's block requests for a contract
// from files held in memory; `pullFile` fetches one file of a contract the client serves.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "QDPTestChannel.h"
#include "foundation/containers/NDictionary.h"
#include "qdp/messages/QDPClipboardMessages.h"

class QDPTestClipboardChannel : public QDPTestChannel {
public:
    // Capabilities: string keys, number values; null sends the default set (automatic sync,
    // get/set, no promises, no file contracts, no files, no size limit).
    explicit QDPTestClipboardChannel(NDictionary* serverCaps = nullptr);
    const char* name() const override { return "CLIPBOARD"; }

    void send(QDPClipboardMessage* message);
    // ClientCaps received so far, and the latest one's capabilities.
    int32_t clientCapsReceived();
    NRef<NDictionary> clientCaps();
    std::vector<NRef<QDPClipboardMessage>> messages();
    bool waitForMessages(size_t count);
    bool waitForClientCaps(int32_t count);

    // Answers block requests for the contract with slices of the files (by file index); `extra` bytes
    // are added to every answer, as a hostile server would.
    void serveContract(int32_t contractId, std::vector<std::string> files, size_t extra = 0);
    // The whole file `fileIndex` of a contract the client serves, asked for in blocks of `blockLength`
    // until an empty answer; false on a failed answer or when no answer comes.
    bool pullFile(int32_t contractId, int32_t fileIndex, int64_t blockLength, std::string* bytes);

    static NRef<NDictionary> defaultCaps();

protected:
    void handleMessage(const uint8_t* bytes, uint64_t length) override;

private:
    void queueMessage(QDPClipboardMessage* message);
    void answerBlockRequest(QDPClipboardMessageFileContractBlockRequest* request);
    NRef<QDPClipboardMessageFileContractBlock> findBlock(int32_t streamId, int64_t offset);

    NRef<NDictionary> serverCaps_;
    int32_t clientCapsCount_ = 0;
    NRef<NDictionary> clientCaps_;
    std::vector<NRef<QDPClipboardMessage>> messages_;
    struct ServedContract {
        std::vector<std::string> files;
        size_t extra;
    };
    std::map<int32_t, ServedContract> served_;
    int32_t nextStreamId_ = 100;
};
