#include "platform/direct3d/ND3D11ShaderTable.h"

#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace {

constexpr char kND3D11ShaderTableRecordTag[4] = {'G', 'L', 'S', 'L'};
constexpr uint8_t kRecordFormat = 1;
constexpr size_t kHeaderBytes = sizeof kND3D11ShaderTableRecordTag + 3;  // tag, format, stage, name length
constexpr size_t kMaxName = 255;

struct Table {
    std::mutex lock;
    std::map<std::pair<int, std::string>, std::shared_ptr<const ND3D11ShaderProgram>> programs;
};

Table& table() {
    static Table* shared = new Table;  // kept for the whole process
    return *shared;
}

bool validStage(int stage) {
    return stage == kND3D11ShaderStageVertex || stage == kND3D11ShaderStagePixel;
}

}  // namespace

bool nd3d11ShaderTableRegister(const ND3D11ShaderProgram& program) {
    if (program.name.empty() || program.name.size() > kMaxName || program.glsl.empty() ||
        !validStage(program.stage))
        return false;
    auto copy = std::make_shared<const ND3D11ShaderProgram>(program);
    Table& shared = table();
    std::lock_guard<std::mutex> hold(shared.lock);
    shared.programs[{program.stage, program.name}] = std::move(copy);
    return true;
}

void nd3d11ShaderTableRemove(const std::string& name, ND3D11ShaderStage stage) {
    Table& shared = table();
    std::lock_guard<std::mutex> hold(shared.lock);
    shared.programs.erase({stage, name});
}

std::shared_ptr<const ND3D11ShaderProgram> nd3d11ShaderTableFind(const std::string& name,
                                                                 ND3D11ShaderStage stage) {
    Table& shared = table();
    std::lock_guard<std::mutex> hold(shared.lock);
    auto found = shared.programs.find({stage, name});
    return found == shared.programs.end() ? nullptr : found->second;
}

std::vector<uint8_t> nd3d11ShaderByteCode(ND3D11ShaderStage stage, const std::string& name) {
    size_t length = name.size() > kMaxName ? kMaxName : name.size();
    std::vector<uint8_t> record(kND3D11ShaderTableRecordTag,
                                kND3D11ShaderTableRecordTag + sizeof kND3D11ShaderTableRecordTag);
    record.push_back(kRecordFormat);
    record.push_back(stage);
    record.push_back(uint8_t(length));
    record.insert(record.end(), name.begin(), name.begin() + length);
    return record;
}

bool nd3d11ShaderByteCodeRead(const void* bytes, uint64_t length, ND3D11ShaderStage* stage,
                              std::string* name) {
    if (!bytes || length < kHeaderBytes) return false;
    const auto* record = static_cast<const uint8_t*>(bytes);
    if (std::memcmp(record, kND3D11ShaderTableRecordTag, sizeof kND3D11ShaderTableRecordTag) != 0 ||
        record[4] != kRecordFormat || !validStage(record[5]))
        return false;
    size_t nameLength = record[6];
    if (nameLength == 0 || length != kHeaderBytes + nameLength) return false;
    if (stage) *stage = ND3D11ShaderStage(record[5]);
    if (name) name->assign(reinterpret_cast<const char*>(record + kHeaderBytes), nameLength);
    return true;
}
