// Media samples: one unit of media on its way through the system (a compressed or decoded video
// frame, a packet or block of sound): its bytes in a sample buffer, its media type, a presentation
// time in seconds, a flags word and an optional dictionary of attachments keyed by strings.
//
// Samples carry no lock: a producer fills one and hands it on, and from then on it is only read
// (several holders may share one sample and one buffer).
//
// Wire form (MDataCoding, inside QDP messages):
//   field 0  unsigned varint  the flags (low 32 bits)                           always
//   field 1  double           the stored time in seconds                        when flags & 0x18
//   field 3  bytes            the buffer's bytes                                always
//   field 4  nested           the attachments: field 2k the k-th key (string),  when there are
//                             field 2k + 1 its value (by its kind)              attachments
// The media type does not travel with the sample.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/io/MDataCoding.h"

class NDictionary;
class NMediaSampleBuffer;
class NMediaType;
class NMutableDictionary;
class NString;

// Flag bits.
enum : uint64_t {
    kNMediaSampleHasTime = 8,      // the time is valid (the bit writers set)
    kNMediaSampleHasTimeAlt = 16,  // also read as "the time is valid" by the coding and the queue
    kNMediaSampleTimeFlags = kNMediaSampleHasTime | kNMediaSampleHasTimeAlt,
};

constexpr double kNMediaSampleNoTime = -1.0;

class NMediaSample : public NObject, public MDataCoding {
    N_OBJECT(NMediaSample)
public:
    // Over the buffer (shared); stores the flags, then the time, setting kNMediaSampleHasTime when the
    // time is 0 or more (a negative time keeps the flags as given); a copy of the attachments.
    NMediaSample(NMediaType* type, NMediaSampleBuffer* buffer, uint64_t flags, double time,
                 NDictionary* attachments);

    static NRef<NMediaSample> initWithType(NMediaType* type, NMediaSampleBuffer* buffer, uint64_t flags,
                                           double time, NDictionary* attachments);
    // A new growable buffer holding a copy of the bytes, and a sample over it.
    static NRef<NMediaSample> sampleWithBytes(NMediaType* type, const void* bytes, uint64_t length,
                                              uint64_t flags, double time, NDictionary* attachments);
    // A sample over an existing buffer (shared, not copied).
    static NRef<NMediaSample> sampleWithBuffer(NMediaType* type, NMediaSampleBuffer* buffer, uint64_t flags,
                                               double time, NDictionary* attachments);

    void* cast(const char* token) override;
    NRef<NString> description() override;
    // A new NMutableMediaSample with the same type, time and flags, a copy of the bytes in a new
    // growable buffer, and no attachments.
    NRef<NObject> mutableCopy() override;

    NResult encode(MDataEncoder* encoder) override;
    NResult decode(MDataDecoder* decoder) override;

    // The time when kNMediaSampleHasTime is set, else kNMediaSampleNoTime.
    double time() const;
    // The time as stored, whatever the flags say.
    double storedTime() const { return time_; }
    uint64_t flags() const { return flags_; }
    // Borrowed; the type may be null, the buffer never is.
    NMediaType* type() const { return type_; }
    NMediaSampleBuffer* buffer() const { return buffer_; }
    // The attachments, or null.
    NRef<NDictionary> attachments() const;

protected:
    NMediaSample();
    ~NMediaSample() override;

    void replaceType(NMediaType* type);
    void replaceBuffer(NMediaSampleBuffer* buffer);
    NResult decodeAttachments(MDataDecoder* decoder);

    NMediaType* type_ = nullptr;  // retained or null
    double time_ = kNMediaSampleNoTime;
    uint64_t flags_ = 0;
    NMutableDictionary* attachments_ = nullptr;  // retained or null
    NMediaSampleBuffer* buffer_ = nullptr;       // retained, never null
};

class NMutableMediaSample : public NMediaSample {
    N_OBJECT(NMutableMediaSample)
public:
    // Time -1.0, flags 0, a new empty growable buffer (what message decoding fills).
    NMutableMediaSample();
    // Over the buffer, or a new empty growable one.
    explicit NMutableMediaSample(NMediaSampleBuffer* buffer);

    static NRef<NMutableMediaSample> sample();
    static NRef<NMutableMediaSample> initWithBuffer(NMediaSampleBuffer* buffer);
    // Stores the flags, then the time (setting or clearing kNMediaSampleHasTime by its sign), then
    // the type.
    static NRef<NMutableMediaSample> sampleWithType(NMediaType* type, NMediaSampleBuffer* buffer,
                                                    uint64_t flags, double time);

    void* cast(const char* token) override;
    NRef<NString> description() override;

    // Sets the buffer's length (bytes beyond the old length are undefined).
    void setLength(uint64_t length);
    // Stores the object under the key, making the dictionary on first use (a null object removes it).
    void setAttachment(NString* key, MObject* object);

    // Stores the time as given (the flags are not touched).
    void setTime(double time) { time_ = time; }
    // Stores the time and sets or clears kNMediaSampleHasTime by its sign.
    void setTimeAndFlag(double time);
    void setFlags(uint64_t flags) { flags_ = flags; }
    void setType(NMediaType* type) { replaceType(type); }
    void setBuffer(NMediaSampleBuffer* buffer);

protected:
    ~NMutableMediaSample() override = default;
};
