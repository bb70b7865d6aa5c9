// SPDX-License-Identifier: BSD-2-Clause
// Replays fuzz inputs (files named on the command line) without libFuzzer.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

// Reads each file whole and passes its bytes, in argument order and within one process, to
// whichever fuzz target is linked in.
extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size);

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        // One file that cannot be opened ends the run, so later names are not replayed.
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
        std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    // Reached only when every file opened, so argc - 1 counts them all.
    std::printf("replayed %d inputs\n", argc - 1);
    return 0;
}
