// opcost_check [--portable] NAME PROGRAM LISTING
//
// Judges the timed loops of the program at PROGRAM (opcost2, opcost21,
// matsweep or opbench, as NAME says) in LISTING, objdump's disassembly of
// it: prints nothing and exits 0 if every loop is exactly its work, else
// prints each fault and exits 1. --portable: the program's timed loops are
// the portable C++ form.
#include "program.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char **argv)
{
    bool portable = argc > 1 && std::strcmp(argv[1], "--portable") == 0;
    int a = portable ? 2 : 1;
    if (argc - a != 3) {
        std::fprintf(stderr, "usage: opcost_check [--portable] NAME PROGRAM LISTING\n");
        return 2;
    }
    const char *name = argv[a], *path = argv[a + 1], *listing = argv[a + 2];
    std::vector<std::string> faults = program_faults(name, path, listing, portable);
    if (faults.empty())
        return 0;
    std::fprintf(stderr, "%s (%s): its figures would not be measurements of the operations:\n", name, path);
    for (const std::string &f : faults) {
        std::string line = "  " + f;
        for (std::size_t k = line.find('\n'); k != std::string::npos; k = line.find('\n', k + 5))
            line.replace(k, 1, "\n      ");
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    return 1;
}
