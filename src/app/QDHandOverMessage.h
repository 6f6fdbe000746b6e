// The message a second start of the program sends to the running instance over the instance socket:
// its command-line arguments (without the program path), or none to ask the running instance to come
// to the front. docs/app.md gives the bytes.
//
// Every argument travels as its own length-prefixed byte string, so quotes, backslashes, blanks,
// line feeds and non-ASCII text arrive exactly as they were given; nothing is quoted or split again.
// The reader takes bytes as they arrive and never trusts a length before it has checked it against
// the limits below. Plain functions without state; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The first bytes of every message, and the one version this build writes and reads.
constexpr char kQDHandOverMagic[4] = {'Q', 'D', 'H', 'O'};
constexpr uint8_t kQDHandOverVersion = 1;
// The kinds of message.
constexpr uint8_t kQDHandOverKindArguments = 1;  // one or more arguments to be queued
constexpr uint8_t kQDHandOverKindActivate = 2;   // no arguments: bring the main window up
// Limits a reader enforces before it allocates anything.
constexpr uint32_t kQDHandOverMaxArguments = 4096;
constexpr size_t kQDHandOverMaxMessageBytes = 1024 * 1024;
// The one-byte answer of the running instance.
constexpr uint8_t kQDHandOverReplyAccepted = 'A';  // queued (or activated)
constexpr uint8_t kQDHandOverReplyIgnored = 'I';   // the instance is still starting: dropped
constexpr uint8_t kQDHandOverReplyRefused = 'R';   // malformed message or foreign sender

enum class QDHandOverParse {
    kIncomplete,  // more bytes are needed
    kComplete,    // a whole message: the arguments and the kind are set, `consumed` says how long it was
    kMalformed,   // never a valid message, whatever follows: the connection is to be closed
};

struct QDHandOverMessage {
    uint8_t kind = kQDHandOverKindActivate;
    std::vector<std::string> arguments;  // UTF-8, each without a zero byte
};

// The message for these arguments: an activation when there are none. Arguments that are not UTF-8
// or hold a zero byte cannot be sent: false, and `out` is left empty.
bool qdEncodeHandOver(const std::vector<std::string>& arguments, std::vector<uint8_t>* out);

// Reads one message from the start of `bytes`. An argument that is not valid UTF-8 or holds a zero
// byte, a wrong magic, version or kind, a kind that does not match the count, or a length beyond the
// limits is malformed.
QDHandOverParse qdParseHandOver(const uint8_t* bytes, size_t length, QDHandOverMessage* message,
                                size_t* consumed);

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool qdIsValidUTF8(const std::string& text);
