#include "platform/com/NCom.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

const NComGUID MComUnknown::kIID = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

bool NComGUID::operator==(const NComGUID& other) const {
    return data1 == other.data1 && data2 == other.data2 && data3 == other.data3 &&
           std::memcmp(data4, other.data4, sizeof data4) == 0;
}

bool NComGUID::operator<(const NComGUID& other) const {
    if (data1 != other.data1) return data1 < other.data1;
    if (data2 != other.data2) return data2 < other.data2;
    if (data3 != other.data3) return data3 < other.data3;
    return std::memcmp(data4, other.data4, sizeof data4) < 0;
}

std::string NComGUID::string() const {
    char text[40];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", data1, data2, data3,
                  data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]);
    return text;
}

namespace {

struct ClassTable {
    std::mutex lock;
    std::map<NComGUID, NComCreateFunction> classes;
};

ClassTable& classTable() {
    static ClassTable* table = new ClassTable;  // kept for the whole process
    return *table;
}

}  // namespace

void ncomRegisterClass(const NComGUID& classId, NComCreateFunction create) {
    ClassTable& table = classTable();
    std::lock_guard<std::mutex> hold(table.lock);
    if (create)
        table.classes[classId] = create;
    else
        table.classes.erase(classId);
}

bool ncomIsClassRegistered(const NComGUID& classId) {
    ClassTable& table = classTable();
    std::lock_guard<std::mutex> hold(table.lock);
    return table.classes.count(classId) != 0;
}

NComResult ncomCreateInstance(const NComGUID& classId, const NComGUID& iid, void** out) {
    if (!out) return kNComPointer;
    *out = nullptr;
    NComCreateFunction create = nullptr;
    {
        ClassTable& table = classTable();
        std::lock_guard<std::mutex> hold(table.lock);
        auto found = table.classes.find(classId);
        if (found != table.classes.end()) create = found->second;
    }
    if (!create) return kNComClassNotRegistered;
    return create(iid, out);
}

void* ncomTaskMemAlloc(size_t size) {
    return std::malloc(size ? size : 1);
}

void ncomTaskMemFree(void* block) {
    std::free(block);
}

char16_t* ncomTaskStringCopy(const std::u16string& text) {
    auto* copy = static_cast<char16_t*>(ncomTaskMemAlloc((text.size() + 1) * sizeof(char16_t)));
    if (!copy) return nullptr;
    std::memcpy(copy, text.data(), text.size() * sizeof(char16_t));
    copy[text.size()] = 0;
    return copy;
}

void NComEvent::set() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        signalled_ = true;
    }
    changed_.notify_one();
}

NComEvent::Wait NComEvent::wait(uint32_t milliseconds) {
    std::unique_lock<std::mutex> hold(lock_);
    if (!changed_.wait_for(hold, std::chrono::milliseconds(milliseconds), [this] { return signalled_; }))
        return kTimedOut;
    signalled_ = false;
    return kSignalled;
}
