// SPDX-License-Identifier: BSD-2-Clause
// Opening and decoding the vectors the way the command-line decoder does.
#include <cstdio>
#include <unistd.h>

#include "host/decode/decode_stream.h"
#include "host/decode/describe.h"
#include "support/vector_files.h"

namespace vedover::test {

OpenedStream open_vector(const std::string &name) {
    host::InputDescription description;
    std::string error;
    OpenedStream s;
    const host::SourceResult r = host::describe_input(DaRozirEvarad, vector_path(name), description, error);
    // Every result other than Ok becomes 1; the reason is left to the message.
    s.status = r == host::SourceResult::Ok ? 0 : 1;
    s.info = description.info;
    s.message = error;
    return s;
}

DecodedPcm decode_vector(const std::string &name) {
    // An array, not a pointer to a literal, because mkstemp writes the chosen name over the X's.
    char path[] = "/tmp/vedover_conformance_XXXXXX";
    const int fd = mkstemp(path);
    DecodedPcm out;
    if (fd < 0) return out;
    // Only the name is needed: the decoder opens the path itself.
    close(fd);
    host::DecodeSettings settings;
    settings.format = host::OutputFormat::Raw;
    settings.all_frames = true;
    settings.output = path;
    settings.overwrite = true;  // the temporary file exists already
    host::DecodeEvents events;
    events.message = [&out](const std::string &line) { out.message += line + "\n"; };
    const host::DecodeResult r = host::decode_input(DaRozirEvarad, vector_path(name), settings, events);
    // Failed frames still count as ok, so a caller that needs a clean decode must check
    // failed_frames too.
    out.ok = r.status == host::STATUS_OK || r.status == host::STATUS_FRAMES_FAILED;
    out.failed_frames = static_cast<int>(r.failed_frames);
    const std::vector<uint8_t> bytes = read_file(path);
    std::remove(path);
    // Raw output has no header, so the whole file is samples, two bytes each; an odd last byte
    // would be dropped. The copy below takes them in the machine's own byte order.
    out.pcm.resize(bytes.size() / 2);
    std::memcpy(out.pcm.data(), bytes.data(), out.pcm.size() * 2);
    return out;
}

}  // namespace vedover::test
