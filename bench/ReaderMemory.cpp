// Peak memory of the readers on one long token. Run by hand under /usr/bin/time -v and compare the
// "Maximum resident set size" with the input size printed first (see docs/readers.md):
//     /usr/bin/time -v build-rel/bench/bench_reader_memory json-data 64
// Kinds: json-data, json-text, xml-attribute, xml-text, plist-key, plist-string, plist-data.
// Each reader is given a token limit above the input, so the figure is the reader's own cost.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/containers/NData.h"
#include "foundation/io/NJSON.h"
#include "foundation/io/NPropertyList.h"
#include "foundation/io/NXMLParser.h"
#include "foundation/text/NString.h"

namespace {

NRef<NData> document(const char* kind, uint64_t tokenBytes) {
    std::string head, tail;
    char fill = 'a';
    if (!std::strcmp(kind, "json-data") || !std::strcmp(kind, "json-text")) {
        head = "{\"k\":\"";
        tail = "\"}";
    } else if (!std::strcmp(kind, "xml-attribute")) {
        head = "<r a=\"";
        tail = "\"/>";
    } else if (!std::strcmp(kind, "xml-text")) {
        head = "<r>";
        tail = "</r>";
    } else if (!std::strcmp(kind, "plist-key")) {
        head = "<plist><dict><key>";
        tail = "</key><true/></dict></plist>";
    } else if (!std::strcmp(kind, "plist-string")) {
        head = "<plist><string>";
        tail = "</string></plist>";
    } else if (!std::strcmp(kind, "plist-data")) {
        head = "<plist><data>";
        tail = "</data></plist>";
        fill = 'A';
    } else {
        return nullptr;
    }
    NRef<NMutableData> data = NMutableData::data();
    data->appendBytes(head.data(), head.size());
    std::string chunk(1 << 20, fill);
    for (uint64_t done = 0; done < tokenBytes; done += chunk.size())
        data->appendBytes(chunk.data(), std::min<uint64_t>(chunk.size(), tokenBytes - done));
    data->appendBytes(tail.data(), tail.size());
    return data;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s kind MiB\n", argv[0]);
        return 2;
    }
    const char* kind = argv[1];
    uint64_t bytes = std::strtoull(argv[2], nullptr, 10) << 20;
    NRef<NData> data = document(kind, bytes);
    if (!data) {
        std::fprintf(stderr, "unknown kind %s\n", kind);
        return 2;
    }
    std::printf("input: %llu bytes\n", (unsigned long long)data->length());
    bool ok = false;
    const uint64_t limit = data->length();
    if (!std::strncmp(kind, "json", 4)) {
        NJSONReadOptions options;
        options.maxTokenLength = limit;
        if (!std::strcmp(kind, "json-text")) {
            NRef<NString> text = NString::stringWithBytes(data->bytes(), data->length(), NStringEncodingUTF8);
            data = nullptr;
            NRef<NObject> graph;
            ok = NJSON::parse(text.get(), &graph, options) == NResultOK;
        } else {
            ok = bool(NJSON::objectWithData(data.get(), options));
        }
    } else if (!std::strncmp(kind, "xml", 3)) {
        NRef<NXMLElement> root;
        NRef<NXMLParser> parser = NXMLParser::parserWithData(data.get());
        parser->setMaxTokenLength(limit);
        ok = parser->parse(&root) == NResultOK;
        if (ok && !std::strcmp(kind, "xml-text")) ok = bool(root->text());
    } else {
        NPropertyListReadOptions options;
        options.maxTokenLength = limit;
        ok = bool(NPropertyList::propertyListWithXMLData(data.get(), options));
    }
    std::printf("%s\n", ok ? "parsed" : "FAILED");
    return ok ? 0 : 1;
}
