#include "media/relay/QDPRelayStartMessage.h"

#include "foundation/NStream.h"
#include "foundation/io/NByteReader.h"

NResult QDPRelayStartMessage::decode(NByteReader* reader) {
    if (!reader || (!reader->bytes && reader->length > 0)) return NResultInvalidArguments;
    if (reader->position >= reader->length) return NResultInsufficientData;
    encrypted = reader->bytes[reader->position++];
    if (reader->position >= reader->length) return NResultInsufficientData;
    inPlace = reader->bytes[reader->position++];
    if (reader->position + 1 >= reader->length) return NResultInsufficientData;
    port = static_cast<uint16_t>(reader->bytes[reader->position] | reader->bytes[reader->position + 1] << 8);
    reader->position += 2;
    return NResultOK;
}

NResult QDPRelayStartMessage::encode(NOutputStream* writer) {
    if (!writer) return NResultInvalidArguments;
    NResult result = writer->write(&encrypted, 1);
    if (result < 0) return result;
    result = writer->write(&inPlace, 1);
    if (result < 0) return result;
    uint8_t portBytes[2] = {static_cast<uint8_t>(port & 0xFF), static_cast<uint8_t>(port >> 8)};
    return writer->write(portBytes, sizeof(portBytes));
}
