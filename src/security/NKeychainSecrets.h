// Private helpers of the keychain for memory that held keys, passwords or decrypted secrets: wiping
// it in a way the compiler does not drop, and a data holder that wipes its bytes when it goes.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/containers/NData.h"

// Overwrites the bytes with zeros.
void nwipeBytes(void* bytes, uint64_t length);
// Overwrites the data's bytes (nothing for null).
void nwipeData(NMutableData* data);
void nwipeString(std::string* text);

// Holds a mutable data and wipes it when the holder goes; `release` hands the data out unwiped.
class NWipedData {
public:
    NWipedData() = default;
    explicit NWipedData(NRef<NMutableData> data) : data_(std::move(data)) {}
    ~NWipedData() { nwipeData(data_.get()); }
    NWipedData(const NWipedData&) = delete;
    NWipedData& operator=(const NWipedData&) = delete;

    NMutableData* get() const { return data_.get(); }
    explicit operator bool() const { return static_cast<bool>(data_); }
    NMutableData* operator->() const { return data_.get(); }
    NRef<NMutableData> release() { return std::move(data_); }

private:
    NRef<NMutableData> data_;
};
