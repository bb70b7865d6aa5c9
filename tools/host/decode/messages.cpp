#include "host/decode/messages.h"

namespace vedover::host {

namespace {

struct Plain {
    const char *library_prefix;
    const char *sentence;
};

// Each library text by the start it always has (some go on with numbers).
const Plain PLAIN_MESSAGES[] = {
    {"Failed to call huffdecode", "unsupported coding tool"},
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
};

}  // namespace

std::string plain_message(const std::string &text) {
    for (const Plain &p : PLAIN_MESSAGES)
        if (text.rfind(p.library_prefix, 0) == 0) return std::string(p.sentence) + " (" + text + ")";
    return text;
}

std::string he_aac_warning(int core_sample_rate) {
    return "HE-AAC stream: decoding its AAC-LC core only, " + std::to_string(core_sample_rate) +
           " Hz (SBR/PS not decoded)";
}

}  // namespace vedover::host
