// Address validation of the reliable UDP transport's listener. A hello earns connection state only
// when it carries a token this listener made for the hello's address, port and connection id a short
// while ago; until then the listener answers with a token and remembers nothing, so a flood of hellos
// from addresses that cannot receive costs it one MAC per datagram and no memory. The token is an
// HMAC-SHA256 (truncated to kTokenSize bytes) under a random key of the listener, over the peer's
// address and port, the client's connection id and a coarse time slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "net/NUDPWire.h"

namespace nudp {

class AddressTokens {
public:
    AddressTokens();
    ~AddressTokens();
    AddressTokens(const AddressTokens&) = delete;
    AddressTokens& operator=(const AddressTokens&) = delete;

    // A fresh random key: tokens made before no longer pass. False when OpenSSL or the random source
    // fails (no token passes then).
    bool rekey();
    bool ready() const;

    // The token of the peer (its address bytes, 4 or 16) and client id in `slot`; false on failure.
    bool make(const uint8_t* address, size_t addressLength, uint16_t port, uint32_t clientId, uint64_t slot,
              uint8_t out[kTokenSize]) const;
    // True when `token` is exactly the token of this peer and id in `slot` or the slot before, compared
    // in constant time.
    bool check(const uint8_t* token, size_t tokenLength, const uint8_t* address, size_t addressLength,
               uint16_t port, uint32_t clientId, uint64_t slot) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace nudp
