// What every fuzz target shares: start-up once, quiet logging, and a hard stop for broken invariants.
#pragma once

#include <cstdio>
#include <cstdlib>

// Registers the classes (the shared null object among them) and silences the log outputs, which
// would otherwise print a line for every refused input.
void fuzzStartup();

#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)
