#include "foundation/io/NPropertyList.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "foundation/NLogger.h"
#include "foundation/containers/NData.h"
#include "foundation/io/NPropertyListPrivate.h"
#include "foundation/text/NString.h"

namespace {

const char kNPropertyListTag[] = "NPropertyList";

bool looksBinary(const void* bytes, uint64_t length) {
    return bytes && length >= 7 && std::memcmp(bytes, "bplist0", 7) == 0;
}

NRef<NObject> readBinary(const void* bytes, uint64_t length) {
    std::string why = "no data";
    NRef<NObject> result;
    if (bytes && length) result = nplist::readBinary(static_cast<const uint8_t*>(bytes), length, &why);
    if (!result)
        nlog(kNPropertyListTag, nullptr, kNLogLevelInfo, "refusing binary property list (%s).", why.c_str());
    return result;
}

NRef<NObject> readXML(const void* bytes, uint64_t length, uint64_t maxTokenLength) {
    std::string why = "no data";
    NRef<NObject> result;
    if (bytes && length)
        result = nplist::readXML(static_cast<const uint8_t*>(bytes), length, maxTokenLength, &why);
    if (!result)
        nlog(kNPropertyListTag, nullptr, kNLogLevelInfo, "refusing XML property list (%s).", why.c_str());
    return result;
}

NRef<NData> write(MObject* graph, uint32_t options, bool xml) {
    NRef<NMutableData> data = NMutableData::data();
    std::string why;
    bool ok = xml ? nplist::writeXML(graph, data.get(), &why)
                  : nplist::writeBinary(graph, options, data.get(), &why);
    if (!ok) {
        nlog(kNPropertyListTag, nullptr, kNLogLevelWarn, "can't write property list (%s).", why.c_str());
        return nullptr;
    }
    return data;
}

// Replacing a file keeps its permission bits (a file kept private stays private); a new file gets 0644.
uint32_t permissionsFor(NString* path) {
    const char* name = path ? path->UTF8String() : nullptr;
    struct stat info;
    if (name && ::stat(name, &info) == 0 && S_ISREG(info.st_mode)) return info.st_mode & 07777;
    return 0644;
}

NResult writeFile(NResult* status, NData* data, NString* path) {
    NResult result = NResultInvalidArguments;
    if (data) {
        result = data->writeToFile(path, permissionsFor(path)) == 0 ? NResultOK : NResultFail;
        if (result != NResultOK)
            nlog(kNPropertyListTag, nullptr, kNLogLevelWarn, "can't write file [%N].", path);
    }
    if (status) *status = result;
    return result;
}

}  // namespace

NRef<NObject> NPropertyList::propertyListWithBytes(const void* bytes, uint64_t length,
                                                   const NPropertyListReadOptions& options) {
    return looksBinary(bytes, length) ? readBinary(bytes, length)
                                      : readXML(bytes, length, options.maxTokenLength);
}

NRef<NObject> NPropertyList::propertyListWithData(NData* data, const NPropertyListReadOptions& options) {
    return data ? propertyListWithBytes(data->bytes(), data->length(), options)
                : readXML(nullptr, 0, options.maxTokenLength);
}

NRef<NObject> NPropertyList::propertyListWithXMLBytes(const void* bytes, uint64_t length,
                                                      const NPropertyListReadOptions& options) {
    if (looksBinary(bytes, length)) {
        nlog(kNPropertyListTag, nullptr, kNLogLevelInfo,
             "refusing binary property list where XML is expected.");
        return nullptr;
    }
    return readXML(bytes, length, options.maxTokenLength);
}

NRef<NObject> NPropertyList::propertyListWithXMLData(NData* data, const NPropertyListReadOptions& options) {
    return data ? propertyListWithXMLBytes(data->bytes(), data->length(), options)
                : readXML(nullptr, 0, options.maxTokenLength);
}

NRef<NObject> NPropertyList::binaryPropertyListWithBytes(const void* bytes, uint64_t length) {
    return readBinary(bytes, length);
}

NRef<NObject> NPropertyList::binaryPropertyListWithData(NData* data) {
    return data ? readBinary(data->bytes(), data->length()) : readBinary(nullptr, 0);
}

NRef<NObject> NPropertyList::propertyListWithContentsOfFile(NString* path) {
    NRef<NData> data = path ? NData::dataWithContentsOfFile(path) : nullptr;
    if (!data) {
        nlog(kNPropertyListTag, nullptr, kNLogLevelInfo, "can't read file [%N].", path);
        return nullptr;
    }
    return propertyListWithData(data.get());
}

NRef<NData> NPropertyList::dataWithPropertyListFlagged(MObject* graph, uint32_t options) {
    return write(graph, options, false);
}

NResult NPropertyList::writeToData(MObject* graph, NMutableData* output, uint32_t options) {
    if (!output) return NResultInvalidArguments;
    std::string why;
    // The writer appends only once the whole graph is written, so a failure leaves output as it was.
    if (!nplist::writeBinary(graph, options, output, &why)) {
        nlog(kNPropertyListTag, nullptr, kNLogLevelWarn, "can't write property list (%s).", why.c_str());
        return NResultInvalidArguments;
    }
    return NResultOK;
}

NRef<NData> NPropertyList::XMLDataWithPropertyList(MObject* graph) {
    return write(graph, 0, true);
}

NResult NPropertyList::writeToFile(NResult* status, MObject* graph, NString* path, uint32_t options) {
    NRef<NData> data = dataWithPropertyListFlagged(graph, options);
    return writeFile(status, data.get(), path);
}

NResult NPropertyList::writeXMLToFile(NResult* status, MObject* graph, NString* path) {
    NRef<NData> data = XMLDataWithPropertyList(graph);
    return writeFile(status, data.get(), path);
}
