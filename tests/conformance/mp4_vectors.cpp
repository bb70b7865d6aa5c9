/*
 * Answers an MP4 decode request with a message instead of PCM.
 */
#include "support/vector_files.h"

namespace vedover::test {

DecodedPcm decode_mp4_vector(const std::string &path) {
    DecodedPcm out;
    out.message = "no MP4 reader for " + path;
    return out;
}

}  // namespace vedover::test
