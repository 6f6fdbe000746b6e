// The program's entry point.
#include "foundation/NObject.h"

int main(int argc, char** argv) {
    NRef<NObject> object = nnew<NObject>();
    return object ? 0 : 1;
}
