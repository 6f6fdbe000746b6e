// The program's entry point. For now it starts as a console program that exercises its foundation.
#include "foundation/MTextOutput.h"
#include "foundation/NString.h"
#include "foundation/io/NFileOutputStream.h"

int main(int argc, char** argv) {
    NRef<NFileOutputStream> standardOutput = NFileOutputStream::outputStreamWithStandardOutput();
    NRef<NTextToStream> console = nnew<NTextToStream>();
    console->setStream(standardOutput);

    NRef<NObject> object = nnew<NObject>();
    NRef<NString> greeting = NString::stringWithUTF8String("Quendal \xE2\x80\x94 foundation ready");
    NRef<NMutableString> arguments = NMutableString::string();
    for (int i = 1; i < argc; ++i) arguments->appendFormat(NSTR("%s%s"), i > 1 ? " " : "", argv[i]);

    console->writeFormat(NSTR("%N\n"), greeting.get());
    console->writeFormat(NSTR("object: %N at %p\n"), object.get(), static_cast<void*>(object.get()));
    NString* street = NSTR(
        "Stra\xC3\x9F"
        "e");
    console->writeFormat(NSTR("string: %N (%llu units, hash %llu)\n"), street,
                         static_cast<unsigned long long>(street->length()),
                         static_cast<unsigned long long>(street->hash()));
    console->writeFormat(NSTR("arguments: %d [%N]\n"), argc - 1, arguments.get());
    return 0;
}
