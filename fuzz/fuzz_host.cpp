// SPDX-License-Identifier: BSD-2-Clause
// Fuzz target of the host: any bytes as an input file, through content detection, the
// container readers and the frame feeding into the decoder, as `vedover info` and
// `vedover decode` take it. Builds with libFuzzer, or with the replay main in replay_main.cpp.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/decode/decode_stream.h"
#include "host/decode/describe.h"
#include "vedover.h"

namespace {

// The input as a file in memory, named by its descriptor.
std::string input_file(const uint8_t *data, size_t size) {
    static const int fd = memfd_create("fuzz_host_input", 0);
    if (fd < 0 || ftruncate(fd, 0) != 0) return {};
    for (size_t done = 0; done < size;) {
        const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) return {};
        done += static_cast<size_t>(n);
    }
    return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace vedover::host;
    const std::string path = input_file(data, size);
    if (path.empty()) return 0;
    InputDescription description;
    std::string error;
    describe_input(DaRozirEvarad, path, description, error);
    DecodeSettings settings;
    settings.format = OutputFormat::Raw;
    settings.output = "/dev/null";
    settings.overwrite = true;
    decode_input(DaRozirEvarad, path, settings, DecodeEvents{});
    return 0;
}
