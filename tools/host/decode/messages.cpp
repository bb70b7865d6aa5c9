// SPDX-License-Identifier: BSD-2-Clause
#include "host/decode/messages.h"

#include "vedover.h"

namespace vedover::host {

namespace {

// Rewords the decoder library's messages and failure codes as plain sentences, with the library's
// own text kept in parentheses. Two constant tables are searched from the top and the first match
// wins: one by reason code for a failed frame, this one by how the text starts. A failed frame
// tries its code first and falls back on its text. The HE-AAC warning is built without the tables.
struct Plain {
    // Matched case-sensitively. A prefix that begins another must stand after it: "Unsupported
    // sampling frequency" placed first would also catch the "index" texts. An empty prefix would
    // match every text.
    const char *library_prefix;
    const char *sentence;
};

// Each library text by the start it always has (some go on with numbers).
const Plain PLAIN_MESSAGES[] = {
    {"Failed to call huffdecode", "unreadable channel element"},
    {"Failed to GetByte", "the frame's data runs past its end"},
    {"Sychronization word error for ADTS", "no ADTS frame header here"},
    {"nonsupport coupling channel", "coupling channels are not supported"},
    {"nonsupport SSR profile", "the SSR profile is not supported"},
    {"Illegal block type", "damaged window information"},
    {"Unsupported sampling frequency index", "reserved sampling rate index"},
    {"Unsupported sampling frequency", "sampling rate outside the standard ones"},
    {"Sampling frequency of", "sampling rate not supported"},
    {"AAC file format check error", "not an AAC stream (ADTS, ADIF or MP4)"},
    {"Nonsupport Multi-Channel", "too many channels for this decoder"},
    {"Get ADIF Header error", "damaged ADIF header"},
    {"esds data check error", "damaged MP4 stream description"},
    {"AudioSpecificConfig too short", "damaged stream description"},
    {"The ID3v2 tag of", "an ID3v2 tag runs past the data given to open"},
    {"Frames of 960 samples", "960-sample frames (DAB+, DRM) are not supported"},
    {"LFE channel with short windows", "damaged frame: an LFE channel with short windows"},
    {"Pulse data not allowed", "damaged frame: pulse data in a short block"},
    {"Unanticipated", "damaged frame: channels that do not fit the stream's layout"},
    {"Channel configuration inconsistency", "damaged frame: channels that do not fit the stream's layout"},
    {"Gain control not", "unsupported coding tool: gain control"},
    // a host that calls the library wrongly: never the stream's fault
    {"No record given", "the decoder library was called wrongly"},
    {"No handle variable given", "the decoder library was called wrongly"},
    {"Invalid decoder handle", "the decoder library was called wrongly"},
    {"No PCM buffer given", "the decoder library was called wrongly"},
    {"Record size", "the decoder library was called wrongly"},
    {"Unknown input kind", "the decoder library was called wrongly"},
    {"All ", "the decoder library has no free stream"},
};

// Matched by equality, so with distinct codes the order of the rows does not change the result.
struct Reason {
    int32_t code;
    const char *sentence;
};

// The reasons of a failed frame, damage first, then the tools this decoder lacks.
const Reason FRAME_REASONS[] = {
    {VEDOVER_FAIL_TRUNCATED, "the frame's data runs past its end"},
    {VEDOVER_FAIL_ELEMENT, "damaged frame: an unreadable channel element"},
    {VEDOVER_FAIL_RESERVED_CODEBOOK, "damaged frame: a reserved codebook"},
    {VEDOVER_FAIL_SCALE_FACTOR, "damaged frame: a scale factor out of range"},
    {VEDOVER_FAIL_SECTION_DATA, "damaged frame: section data that does not add up"},
    {VEDOVER_FAIL_CHANNEL_LAYOUT, "damaged frame: channels that do not fit the stream's layout"},
    {VEDOVER_FAIL_PROGRAM_CONFIG, "damaged frame: an unusable program configuration"},
    {VEDOVER_FAIL_SHORT_LFE, "damaged frame: an LFE channel with short windows"},
    {VEDOVER_FAIL_SHORT_BLOCK_PULSES, "damaged frame: pulse data in a short block"},
    {VEDOVER_FAIL_BLOCK_TYPE, "damaged window information"},
    {VEDOVER_FAIL_STREAM_HEADER, "no ADTS frame header here"},
    {VEDOVER_FAIL_SAMPLE_RATE, "reserved sampling rate index"},
    {VEDOVER_FAIL_CHANNELS, "more channels than this decoder was opened for"},
    {VEDOVER_FAIL_MIXDOWN, "unsupported coding tool: a program's mixdown"},
    {VEDOVER_FAIL_PREDICTION, "unsupported coding tool: Main-profile prediction"},
    {VEDOVER_FAIL_GAIN_CONTROL, "unsupported coding tool: gain control"},
    {VEDOVER_FAIL_COUPLING, "coupling channels are not supported"},
    {VEDOVER_FAIL_SSR, "the SSR profile is not supported"},
};

}  // namespace

// The code outranks the text: with VEDOVER_FAIL_SSR and the text "x" the result is "the SSR
// profile is not supported (x)", whatever the prefix table would make of "x".
std::string plain_failure(const std::string &text, int32_t failure_code) {
    for (const Reason &r : FRAME_REASONS)
        if (r.code == failure_code) return std::string(r.sentence) + " (" + text + ")";
    // A code without a row still gets a sentence if the text's start is known.
    return plain_message(text);
}

std::string plain_message(const std::string &text) {
    // Searching backwards from position 0 can match only at the very start, so a prefix quoted
    // later in the text does not count.
    for (const Plain &p : PLAIN_MESSAGES)
        if (text.rfind(p.library_prefix, 0) == 0) return std::string(p.sentence) + " (" + text + ")";
    // Callers may pass any error through here: open_source does so with its own, such as "empty
    // input", which come out unchanged. So does an empty text.
    return text;
}

// The rate printed is the core's own, not the doubled one that SBR would give.
std::string he_aac_warning(int core_sample_rate, bool sbr_denied) {
    // The configuration's denial is tested first, so it is the reason given even for a 96000 Hz
    // core. The limit is exclusive: a core at exactly 48000 Hz gets the general reason.
    const std::string why = sbr_denied               ? "its configuration says it has no SBR"
                            : core_sample_rate > 48000 ? "SBR doubles no core rate above 48000 Hz"
                                                       : "SBR/PS not decoded";
    return "HE-AAC stream: decoding its AAC-LC core only, " + std::to_string(core_sample_rate) + " Hz (" + why + ")";
}

}  // namespace vedover::host
