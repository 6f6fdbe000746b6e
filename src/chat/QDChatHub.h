// The chat hub's messages: the keys, kinds and values of the dictionaries that the chat client and
// the cloud chat hub exchange, the builders of the messages the client sends, the typed reading of
// the ones it receives, and the cutting and hashing of outgoing text.
//
// A hub message is a dictionary with "tag" ("iq", "message" or "presence"), "content" (an array of
// item dictionaries) and, for "message" and "presence", "chatuid" (the conversation). Every value is
// read with a type check: a value of another type counts as absent. Hub messages travel through the
// chat delegate (discovery/QDNetScannerInet.h) as "chat" requests of the gateway session and come
// back as its replies and long-poll pushes.
//
// Threads: plain functions without state; the chat calls them on the GUI thread.
#pragma once

#include <cstdint>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"

// ---- keys ----
constexpr char kQDChatKeyTag[] = "tag";
constexpr char kQDChatKeyChatUID[] = "chatuid";
constexpr char kQDChatKeyContent[] = "content";
constexpr char kQDChatKeyQuery[] = "query";
constexpr char kQDChatKeyType[] = "type";
constexpr char kQDChatKeyUID[] = "uid";
constexpr char kQDChatKeyUIDs[] = "uids";
constexpr char kQDChatKeyTmpUID[] = "tmpuid";
constexpr char kQDChatKeyTmpUIDs[] = "tmpuids";
constexpr char kQDChatKeyFrom[] = "from";
constexpr char kQDChatKeyUsername[] = "username";
constexpr char kQDChatKeyBody[] = "body";
constexpr char kQDChatKeyStatus[] = "status";
constexpr char kQDChatKeyHash[] = "hash";
constexpr char kQDChatKeyTimestamp[] = "ts";
constexpr char kQDChatKeyCount[] = "count";
constexpr char kQDChatKeyCounts[] = "counts";
constexpr char kQDChatKeyCounter[] = "counter";
constexpr char kQDChatKeySelfUID[] = "selfuid";
constexpr char kQDChatKeyUsers[] = "users";
constexpr char kQDChatKeyChats[] = "chats";
constexpr char kQDChatKeyParticipants[] = "participants";
constexpr char kQDChatKeyInfo[] = "info";
constexpr char kQDChatKeyName[] = "name";
constexpr char kQDChatKeyProfileImage[] = "profileimage";
constexpr char kQDChatKeyMachineUID[] = "machineuid";
constexpr char kQDChatKeyLastSeen[] = "lastseen";

// ---- tags, queries, item types ----
constexpr char kQDChatTagIQ[] = "iq";
constexpr char kQDChatTagMessage[] = "message";
constexpr char kQDChatTagPresence[] = "presence";
constexpr char kQDChatQueryGetChats[] = "get-chats";
constexpr char kQDChatQueryGetUndelivered[] = "get-undelivered";
constexpr char kQDChatQueryGetHistory[] = "get-history";
constexpr char kQDChatQuerySetChats[] = "set-chats";
constexpr char kQDChatQuerySetUnreadCounts[] = "set-unread-counts";
constexpr char kQDChatQuerySetUserStatus[] = "set-user-status";
constexpr char kQDChatTypeChat[] = "chat";
constexpr char kQDChatTypeTyping[] = "typing";
constexpr char kQDChatTypeSent[] = "sent";
constexpr char kQDChatTypeDelivered[] = "delivered";
constexpr char kQDChatTypeRead[] = "read";
constexpr char kQDChatStatusOnline[] = "online";

// ---- message statuses ("status" of a message row) ----
enum : int32_t {
    kQDChatStatusSent = 0,       // stored by the hub
    kQDChatStatusDelivered = 1,  // delivered to the other side
    kQDChatStatusRead = 2,       // read on the other side
    kQDChatStatusPending = 3,    // the user's own message, not yet acknowledged by the hub
    kQDChatStatusFailed = 4,     // the user's own message whose sending failed; it can be sent again
};

// ---- limits ----
// The longest text one send takes, in UTF-16 units; the rest is dropped (the sender is told).
constexpr uint64_t kQDChatLongestText = 128000;
// The longest chunk of one message item, in UTF-16 units.
constexpr uint64_t kQDChatChunkLength = 4000;
// The "count" of a history request.
constexpr int32_t kQDChatHistoryPageCount = 30;
// History requests are more than this many seconds apart unless an answer arrived meanwhile.
constexpr double kQDChatHistoryRequestInterval = 10.0;
// Seconds the typing indicator stays on after a "typing" presence.
constexpr double kQDChatTypingTimeout = 5.0;

class QDChatHub {
public:
    // The value under the key when it is of class T; null when absent or of another class. The key is
    // a string of static storage (the kQDChatKey constants): it is looked up through its interned
    // string, so no string is made per lookup (messages are read ten thousand at a time).
    template <class T>
    static NRef<T> value(NDictionary* dictionary, const char* key) {
        if (!dictionary) return nullptr;
        return ncast<T>(dictionary->objectForKey(NString::constantStringNoRetain(key)));
    }
    // The string under the key equals the text.
    static bool hasString(NDictionary* dictionary, const char* key, const char* text);
    static NRef<NString> key(const char* text) { return NString::stringWithUTF8String(text); }

    // ---- outgoing text ----
    // The de-duplication hash of a chunk: the MD5 of the UTF-8 bytes of the chunk followed by the
    // time (seconds since 2001-01-01 UTC) written with "%f", as 32 upper-case hexadecimal digits.
    static NRef<NMutableString> chunkHash(NString* chunk, double secondsSinceReferenceDate);
    // How many units of the text, from offset, one piece of at most limit units takes, never
    // cutting a surrogate pair in two (a pair that would straddle the end is left for the next
    // piece). At least one unit while any remain, so a limit of 1 still makes progress.
    static uint64_t pieceLength(NString* text, uint64_t offset, uint64_t limit);

    // ---- messages the client sends ----
    // {"tag": "iq", "content": [item]}.
    static NRef<NDictionary> queryMessage(NDictionary* item);
    // "get-chats" and "get-undelivered".
    static NRef<NDictionary> simpleQueryMessage(const char* query);
    // "get-history" of the chat from the uid (no "from" when null), "count" 30.
    static NRef<NDictionary> historyMessage(NString* chatUID, NNumber* from);
    // {"chatuid": chatuid, "tag": tag, "content": content}.
    static NRef<NDictionary> dialogMessage(NString* chatUID, const char* tag, NArray* content);
    // A presence of the type, with "uids" when given.
    static NRef<NDictionary> presenceMessage(NString* chatUID, const char* type, NArray* uids);
};
