#include "platform/device/NWbemAccessor.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "platform/device/NDeviceFacts.h"
#include "platform/device/NSystemFacts.h"

namespace {

constexpr char kNWbemAccessorTag[] = "WbemAccessor";

// One object as ordered property names and values.
using Row = std::vector<std::pair<std::string, NRef<NObject>>>;

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

NRef<NObject> textValue(const std::string& text) {
    NRef<NString> string = NString::stringWithUTF8String(text.c_str());
    // Bytes that are no UTF-8 are taken one character per byte.
    if (!string) {
        std::u16string units;
        for (unsigned char byte : text) units.push_back(static_cast<char16_t>(byte));
        string = NString::stringWithCharacters(units.data(), units.size());
    }
    if (!string) return NRef<NObject>(NNull::null());
    return NRef<NObject>(string);
}

NRef<NObject> dmiValue(NSystemFacts& facts, const char* name) {
    NDMIValue value = facts.dmiValue(name);
    return value.present() ? textValue(value.text) : NRef<NObject>(NNull::null());
}

NRef<NObject> number(int64_t value) {
    return NRef<NObject>(NNumber::numberWithInt(static_cast<int32_t>(value)));
}

NRef<NObject> textOrNull(const std::string& text) {
    return text.empty() ? NRef<NObject>(NNull::null()) : textValue(text);
}

std::string physicalDrive(int32_t index) {
    return "\\\\.\\PHYSICALDRIVE" + std::to_string(index);
}

std::string systemType(const std::string& machine) {
    if (machine == "x86_64" || machine == "amd64") return "x64-based PC";
    if (machine == "aarch64" || machine == "arm64") return "ARM64-based PC";
    if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86") return "X86-based PC";
    return machine.empty() ? std::string("Unknown") : machine + "-based PC";
}

std::vector<Row> machineRows(NSystemFacts& facts, const std::string& className) {
    if (className == "win32_bios")
        return {{{"SerialNumber", dmiValue(facts, "product_serial")},
                 {"Manufacturer", dmiValue(facts, "bios_vendor")},
                 {"SMBIOSBIOSVersion", dmiValue(facts, "bios_version")}}};
    if (className == "win32_baseboard")
        return {{{"SerialNumber", dmiValue(facts, "board_serial")},
                 {"Manufacturer", dmiValue(facts, "board_vendor")},
                 {"Product", dmiValue(facts, "board_name")},
                 {"Version", dmiValue(facts, "board_version")}}};
    if (className == "win32_computersystem")
        return {{{"Manufacturer", dmiValue(facts, "sys_vendor")},
                 {"Model", dmiValue(facts, "product_name")},
                 {"SystemType", textValue(systemType(facts.facts()->machine()))},
                 {"Name", textOrNull(facts.hostName())}}};
    // This system has no product key: the operating system's serial number stays empty.
    NOSRelease release = facts.osRelease();
    return {{{"SerialNumber", NRef<NObject>(NNull::null())},
             {"Caption", textOrNull(release.prettyName.empty() ? release.name : release.prettyName)},
             {"Version", textOrNull(facts.kernelRelease())}}};
}

std::vector<Row> processorRows(NSystemFacts& facts) {
    std::vector<Row> rows;
    for (const NProcessorFacts& processor : facts.processors())
        rows.push_back({{"Name", textOrNull(processor.name)},
                        {"CurrentClockSpeed",
                         processor.clockMHz > 0 ? number(processor.clockMHz) : NRef<NObject>(NNull::null())},
                        {"NumberOfCores", number(processor.cores)},
                        {"NumberOfLogicalProcessors", number(processor.logical)}});
    return rows;
}

std::vector<Row> diskRows(NSystemFacts& facts, bool media) {
    std::vector<Row> rows;
    for (const NDiskFacts& disk : facts.disks()) {
        if (media)
            rows.push_back(
                {{"Tag", textValue(physicalDrive(disk.index))}, {"SerialNumber", textOrNull(disk.serial)}});
        else
            rows.push_back({{"Name", textValue(physicalDrive(disk.index))},
                            {"Index", number(disk.index)},
                            {"SerialNumber", textOrNull(disk.serial)},
                            {"Model", textOrNull(disk.model)}});
    }
    return rows;
}

std::vector<Row> partitionRows(NSystemFacts& facts) {
    std::vector<Row> rows;
    std::string prefix = "\\\\" + facts.hostName() + "\\root\\cimv2:";
    for (const NMountFacts& mount : facts.blockMounts()) {
        if (mount.disk < 0) continue;
        std::string partition = prefix + "Win32_DiskPartition.DeviceID=\"Disk #" +
                                std::to_string(mount.disk) + ", Partition #" +
                                std::to_string(mount.partition) + "\"";
        std::string logical = prefix + "Win32_LogicalDisk.DeviceID=\"" + mount.mountPoint + "\"";
        rows.push_back({{"Antecedent", textValue(partition)}, {"Dependent", textValue(logical)}});
    }
    return rows;
}

// "SELECT a, b FROM Class" into the property names ("*" for all) and the class name; false when the
// text is no such query.
bool parseQuery(const std::string& text, std::vector<std::string>* properties, std::string* className) {
    std::string query = text;
    std::replace(query.begin(), query.end(), ',', ' ');
    std::istringstream words(query);
    std::string word;
    if (!(words >> word) || lower(word) != "select") return false;
    while (words >> word && lower(word) != "from") properties->push_back(word);
    if (lower(word) != "from" || properties->empty() || !(words >> *className)) return false;
    return !(words >> word);
}

bool selectRows(NSystemFacts& facts, const std::string& className, std::vector<Row>* rows) {
    std::string name = lower(className);
    if (name == "win32_bios" || name == "win32_baseboard" || name == "win32_computersystem" ||
        name == "win32_operatingsystem")
        *rows = machineRows(facts, name);
    else if (name == "win32_processor")
        *rows = processorRows(facts);
    else if (name == "win32_diskdrive" || name == "win32_physicalmedia")
        *rows = diskRows(facts, name == "win32_physicalmedia");
    else if (name == "win32_logicaldisktopartition")
        *rows = partitionRows(facts);
    else
        return false;
    return true;
}

}  // namespace

NWbemAccessor::NWbemAccessor(NDeviceFacts* facts) : facts_(facts) {}

void* NWbemAccessor::cast(const char* token) {
    N_CAST_AS(NWbemAccessor)
    return NObject::cast(token);
}

NRef<NWbemAccessor> NWbemAccessor::create() {
    NRef<NDeviceFacts> facts = NDeviceFacts::createSystem();
    return facts ? createWithFacts(facts.get()) : nullptr;
}

NRef<NWbemAccessor> NWbemAccessor::createWithFacts(NDeviceFacts* facts) {
    return facts ? nnew<NWbemAccessor>(facts) : nullptr;
}

NRef<NArray> NWbemAccessor::query(NString* wql, uint32_t* error) {
    std::vector<std::string> properties;
    std::string className;
    std::vector<Row> rows;
    NSystemFacts facts(facts_.get());
    uint32_t code = 0;
    if (!wql || !parseQuery(wql->stdString(NStringEncodingUTF8), &properties, &className))
        code = kNWbemInvalidQuery;
    else if (!selectRows(facts, className, &rows))
        code = kNWbemInvalidClass;
    bool all = properties.size() == 1 && properties[0] == "*";
    NRef<NMutableArray> objects = NMutableArray::array();
    for (const Row& row : rows) {
        if (code) break;
        NRef<NMutableDictionary> object = NMutableDictionary::dictionary();
        for (const auto& property : row)
            if (all || std::any_of(properties.begin(), properties.end(),
                                   [&](const std::string& p) { return lower(p) == lower(property.first); }))
                object->setObjectForKey(property.second.get(),
                                        NString::stringWithUTF8String(property.first.c_str()).get());
        // A property the class does not have makes the whole query invalid, as the service answers.
        if (!all && object->count() != properties.size()) code = kNWbemInvalidQuery;
        objects->addObject(object.get());
    }
    if (code) {
        nlog(kNWbemAccessorTag, this, kNLogLevelDebug, "querying failed with error [0x%x].", code);
        if (error) *error = code;
        return nullptr;
    }
    if (error) *error = 0;
    return NRef<NArray>(objects);
}
