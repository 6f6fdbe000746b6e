// The in-memory attribute store the stand-in's media types, samples and transforms share.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "platform/mediafoundation/NMediaFoundationApi.h"

struct NMFAttributeValue {
    enum Kind { kUInt32, kUInt64, kGUID, kBlob } kind = kUInt32;
    uint64_t number = 0;
    NComGUID guid;
    std::string blob;
};

// An attribute store behind the interface Base (MMFAttributes or one derived from it).
template <class Base>
class NMFAttributeStore : public Base {
public:
    NComResult getUINT32(const NComGUID& key, uint32_t* value) override {
        return read(
            key, NMFAttributeValue::kUInt32, [&](const NMFAttributeValue& v) { *value = uint32_t(v.number); },
            value);
    }
    NComResult setUINT32(const NComGUID& key, uint32_t value) override {
        NMFAttributeValue v;
        v.number = value;
        return write(key, v);
    }
    NComResult getUINT64(const NComGUID& key, uint64_t* value) override {
        return read(
            key, NMFAttributeValue::kUInt64, [&](const NMFAttributeValue& v) { *value = v.number; }, value);
    }
    NComResult setUINT64(const NComGUID& key, uint64_t value) override {
        NMFAttributeValue v;
        v.kind = NMFAttributeValue::kUInt64;
        v.number = value;
        return write(key, v);
    }
    NComResult getGUID(const NComGUID& key, NComGUID* value) override {
        return read(
            key, NMFAttributeValue::kGUID, [&](const NMFAttributeValue& v) { *value = v.guid; }, value);
    }
    NComResult setGUID(const NComGUID& key, const NComGUID& value) override {
        NMFAttributeValue v;
        v.kind = NMFAttributeValue::kGUID;
        v.guid = value;
        return write(key, v);
    }
    NComResult getBlobSize(const NComGUID& key, uint32_t* size) override {
        return read(
            key, NMFAttributeValue::kBlob,
            [&](const NMFAttributeValue& v) { *size = uint32_t(v.blob.size()); }, size);
    }
    NComResult getBlob(const NComGUID& key, uint8_t* bytes, uint32_t capacity, uint32_t* size) override {
        if (!bytes) return kNComPointer;
        NComResult result = kNComOK;
        NComResult found = read(
            key, NMFAttributeValue::kBlob,
            [&](const NMFAttributeValue& v) {
                if (v.blob.size() > capacity) {
                    result = kNMFBufferTooSmall;
                    return;
                }
                v.blob.copy(reinterpret_cast<char*>(bytes), v.blob.size());
                if (size) *size = uint32_t(v.blob.size());
            },
            bytes);
        return ncomFailed(found) ? found : result;
    }
    NComResult setBlob(const NComGUID& key, const uint8_t* bytes, uint32_t size) override {
        if (!bytes && size) return kNComPointer;
        NMFAttributeValue v;
        v.kind = NMFAttributeValue::kBlob;
        v.blob.assign(reinterpret_cast<const char*>(bytes), size);
        return write(key, v);
    }

protected:
    template <class Reader, class Out>
    NComResult read(const NComGUID& key, NMFAttributeValue::Kind kind, Reader reader, Out* out) {
        if (!out) return kNComPointer;
        std::lock_guard<std::mutex> hold(lock_);
        auto found = values_.find(key);
        if (found == values_.end()) return kNMFAttributeNotFound;
        if (found->second.kind != kind) return kNComInvalidArgument;
        reader(found->second);
        return kNComOK;
    }
    NComResult write(const NComGUID& key, const NMFAttributeValue& value) {
        std::lock_guard<std::mutex> hold(lock_);
        values_[key] = value;
        return kNComOK;
    }

private:
    std::mutex lock_;
    std::map<NComGUID, NMFAttributeValue> values_;
};
