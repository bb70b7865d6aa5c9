// SPDX-License-Identifier: BSD-2-Clause
// A stand-in for the decoder library's entry point, for testing the host without it.
//   open:   raw "ADIF" -> ADIF, header 8 bytes ("ADIF", channels, 3 spare); raw FF Fx ->
//           ADTS (channels from the header); otherwise raw -> "AAC file format check error!!";
//           esds (raw_stream 0) -> channels from the AudioSpecificConfig at byte 30, which
//           is where the one-byte-size layout puts it.
//   decode: a frame is an ADTS frame (aac_frame_length), an ADIF frame whose first byte is
//           its length, or one whole MP4 access unit; every sample of the frame is the
//           index of the decode call. Calls whose index is in `fail_calls` fail, and only
//           they: as with the library, a failed call costs only itself.
//   facts:  version 0.1.0, the decode calls so far and the SBR payloads `sbr_from_call` says.
//   open multichannel: as open, with the channel mask of the channel configuration (3.0,
//           4.0, 5.0, 5.1, 7.1 for 3 to 8 channels), unless `old_library`: then it does
//           nothing, as a library without the operation.
#pragma once

#include <cstdint>
#include <set>

namespace fake {

struct Control {
    std::set<int> fail_calls;
    int calls = 0;   // decode calls so far
    int opens = 0;
    int rate = 44100;
    const char *open_warning = nullptr;  // written by a successful open, as a real warning is
    int sbr_from_call = -1;  // decode calls from this one on each meet an SBR payload (facts)
    bool old_library = false;            // ignores DECODER_OPEN_MULTICHANNEL
    int multichannel_opens = 0;
};
extern Control control;
void reset();

int32_t entry(void **handle, int32_t operation, void *record, char *message);

}  // namespace fake
