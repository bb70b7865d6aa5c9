// SPDX-License-Identifier: BSD-2-Clause
#include "cli/options.h"

#include <cctype>
#include <cstdlib>

namespace vedover::cli {

namespace {

// Arguments still to read, and the value of an option given as "--name=value" or as
// the next argument.
struct ArgCursor {
    // Borrowed from main; values are copied into strings when they are taken.
    const char *const *argv;
    int argc;
    // Index of the first unread argument. It starts at 2, after the program name and the command,
    // and option_value moves it too when a value is a separate argument.
    int next;
};

// Tries "name=value", then the glued short form, then the next argument, and fails only when
// nothing is left to take. The caller must have matched arg against name already; arg is not
// checked again here.
bool option_value(ArgCursor &args, const std::string &arg, const std::string &name, std::string &value,
                  std::string &error) {
    // For "--jobs=4" the first 7 characters equal "--jobs=" and the value is "4". Testing this
    // before the glued form makes "-o=out.wav" mean "out.wav" and not "=out.wav". An empty value,
    // as in "--output=", is accepted here and left to the caller to judge.
    if (arg.size() > name.size() && arg.compare(0, name.size() + 1, name + "=") == 0) {
        value = arg.substr(name.size() + 1);
        return true;
    }
    // short options also take their value glued on: -j4, -oout.wav
    if (name.size() == 2 && arg.size() > 2) {
        value = arg.substr(2);
        return true;
    }
    if (args.next >= args.argc) {
        error = "option " + name + " needs a value";
        return false;
    }
    // The next argument is taken whatever it looks like, which is what lets "-o -" name standard
    // output.
    value = args.argv[args.next++];
    return true;
}

bool parse_jobs(const std::string &text, int &jobs, std::string &error) {
    char *end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    // The empty text needs its own test, because strtol then leaves end on the terminator just as
    // a complete number does. Trailing characters, as in "4x", leave end short of it, and an
    // overflow is clamped by strtol to a value outside the range.
    if (text.empty() || *end != '\0' || n < 1 || n > MAX_JOBS) {
        error = "-j takes a number of jobs from 1 to " + std::to_string(MAX_JOBS);
        return false;
    }
    jobs = static_cast<int>(n);
    return true;
}

bool parse_format(const std::string &text, Options &options, std::string &error) {
    // Records that the user chose, so that parse_options does not replace the format with one
    // guessed from the output name.
    options.format_given = true;
    if (text == "wav") options.format = host::OutputFormat::Wav;
    else if (text == "raw") options.format = host::OutputFormat::Raw;
    else {
        error = "--format takes wav or raw";
        return false;
    }
    return true;
}

bool parse_track(const std::string &text, int &track, std::string &error) {
    char *end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || n < 1 || n > 9999) {
        error = "--track takes an audio track number from 1";
        return false;
    }
    // Users count tracks from 1 and the program from 0: "--track 1" stores 0.
    track = static_cast<int>(n - 1);
    return true;
}

// The value is required even though only one exists; any other word is an error and leaves the
// downmix off.
bool parse_downmix(const std::string &text, Options &options, std::string &error) {
    if (text != "stereo") {
        error = "--downmix takes stereo";
        return false;
    }
    options.downmix_stereo = true;
    return true;
}

// Searching backward from position 0 can match only at the start, so the rest of the string is not
// scanned.
bool starts_with(const std::string &s, const std::string &prefix) { return s.rfind(prefix, 0) == 0; }

// "--name", "--name=value", or the short form with its value glued on or following.
bool matches(const std::string &arg, const std::string &long_name, const char *short_name) {
    // A long name must be followed by the end or by "=", so "--output-dir" is not taken for
    // "--output". The short form is a plain prefix, which admits "-j4"; it cannot catch a long
    // option, whose second character is a dash.
    return arg == long_name || starts_with(arg, long_name + "=") ||
           (short_name != nullptr && starts_with(arg, short_name));
}

// --track, which `info` takes as well; false when `arg` is not it, with `error` set
// when its value is wrong.
bool parse_track_option(ArgCursor &args, const std::string &arg, Options &options, std::string &error) {
    // The result has three meanings: true when the option was read, false with an empty error when
    // arg is something else, and false with error set when the value is bad. The caller tells the
    // last two apart by error alone, so error must be empty on entry.
    std::string value;
    if (!matches(arg, "--track", nullptr)) return false;
    return option_value(args, arg, "--track", value, error) && parse_track(value, options.track, error);
}

// One option of `decode`; false for a usage error.
bool parse_decode_option(ArgCursor &args, const std::string &arg, Options &options, std::string &error) {
    // Flags without a value are compared whole, so joined short flags such as "-qf" are unknown
    // options. Options with a value go through matches and then option_value, which may consume
    // one more argument.
    std::string value;
    if (arg == "--all-frames") options.all_frames = true;
    else if (arg == "--core-only") options.core_only = true;
    else if (arg == "-q" || arg == "--quiet") options.quiet = true;
    else if (arg == "-f" || arg == "--force") options.force = true;
    else if (arg == "-v" || arg == "--verbose") options.verbose = true;
    else if (matches(arg, "--output", "-o")) {
        // The second character tells the spellings apart: "-oout.wav" has 'o', "--output" has a
        // dash. The name passed on decides whether a glued value is allowed, and it also appears
        // in the error text.
        if (!option_value(args, arg, arg[1] == 'o' ? "-o" : "--output", value, error)) return false;
        // An empty output means that -o was not given, so an empty name is refused here instead of
        // silently falling back to the default path.
        if (value.empty()) {
            error = "-o needs a file name";
            return false;
        }
        options.output = value;
    } else if (matches(arg, "--output-dir", "-d")) {
        if (!option_value(args, arg, arg[1] == 'd' ? "-d" : "--output-dir", value, error)) return false;
        // As with -o, an empty directory would read as an option that was not given.
        if (value.empty()) {
            error = "-d needs a directory";
            return false;
        }
        options.output_dir = value;
    } else if (matches(arg, "--jobs", "-j")) {
        if (!option_value(args, arg, arg[1] == 'j' ? "-j" : "--jobs", value, error)) return false;
        return parse_jobs(value, options.jobs, error);
    } else if (matches(arg, "--format", nullptr)) {
        if (!option_value(args, arg, "--format", value, error)) return false;
        return parse_format(value, options, error);
    } else if (matches(arg, "--downmix", nullptr)) {
        if (!option_value(args, arg, "--downmix", value, error)) return false;
        return parse_downmix(value, options, error);
    } else {
        error = "unknown option " + arg;
        return false;
    }
    return true;
}

bool is_help(const std::string &arg) { return arg == "-h" || arg == "--help"; }

// Reads options and inputs in any order until the arguments run out. Track selection and --json
// are tried before the decode options because info accepts them; whatever info does not know is
// rejected before parse_decode_option could set it.
bool parse_arguments(ArgCursor &args, Options &options, std::string &error) {
    bool options_done = false;
    while (args.next < args.argc) {
        const std::string arg = args.argv[args.next++];
        // Help ends parsing at once, so mistakes later on the line are not reported; an error
        // earlier on the line has already returned.
        if (!options_done && is_help(arg)) {
            options.command = Command::Help;
            return true;
        }
        // Only the first "--" is a separator. After it everything is an input, including names
        // that start with a dash, "--help" and a second "--".
        if (!options_done && arg == "--") options_done = true;
        else if (options_done || arg == "-" || arg.empty() || arg[0] != '-') options.inputs.push_back(arg);
        else if (options.command == Command::Info && arg == "--json") options.json = true;
        else if (parse_track_option(args, arg, options, error)) continue;
        else if (!error.empty()) return false;
        else if (options.command != Command::Decode) {
            // Reached for info only, since help and version never get this far.
            error = "unknown option " + arg;
            return false;
        } else if (!parse_decode_option(args, arg, options, error)) return false;
    }
    return true;
}

bool has_stdin(const Options &options) {
    for (const std::string &input : options.inputs)
        if (input == "-") return true;
    return false;
}

// Checks the combinations that no single option can judge, after all arguments are read. The first
// conflict found is the one reported, and the result is taken from error, which must therefore be
// empty on entry.
bool check_inputs(const Options &options, std::string &error) {
    if (options.command == Command::Info && options.inputs.size() != 1) error = "info takes one file";
    else if (options.command == Command::Decode && options.inputs.empty()) error = "decode needs at least one input";
    else if (!options.output.empty() && options.inputs.size() > 1)
        error = "-o works with a single input only (-d DIR writes many)";
    else if (!options.output.empty() && !options.output_dir.empty()) error = "-o and -d cannot be used together";
    else if (!options.output_dir.empty() && has_stdin(options))
        error = "-d names each output after its input, and standard input has no name: use -o";
    else if (options.quiet && options.verbose) error = "-q and -v cannot be used together";
    return error.empty();
}

bool ends_with_ci(const std::string &s, const std::string &suffix) {
    // Without this, the subtraction below would wrap around for a name shorter than the suffix.
    if (s.size() < suffix.size()) return false;
    // Only s is lowered, so suffix must be given in lower case. The cast is needed because tolower
    // is undefined for negative values, which bytes above 127 can be as plain char.
    for (size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - suffix.size() + i])) != suffix[i]) return false;
    return true;
}

}  // namespace

// On success options is complete and consistent; on failure error holds the text for the user and
// options may be half filled. Any earlier contents of options are discarded.
bool parse_options(int argc, const char *const *argv, Options &options, std::string &error) {
    options = Options{};
    if (argc < 2) {
        error = "no command given";
        return false;
    }
    const std::string command = argv[1];
    // Help and --version as the first word return at once and ignore whatever follows.
    if (is_help(command) || command == "help") return true;
    if (command == "--version") {
        options.command = Command::Version;
        return true;
    }
    if (command == "info") options.command = Command::Info;
    else if (command == "decode") options.command = Command::Decode;
    else {
        error = "unknown command " + command;
        return false;
    }
    ArgCursor args{argv, argc, 2};
    if (!parse_arguments(args, options, error)) return false;
    // Help asked for after a command needs no inputs, so the checks that would demand them are
    // skipped.
    if (options.command == Command::Help) return true;
    if (!check_inputs(options, error)) return false;
    // An explicit --format wins over the file name. Without -o the name is empty, matches no
    // extension and keeps the default format.
    if (!options.format_given) options.format = format_of_name(options.output, options.format);
    return true;
}

// Letter case is ignored, so "song.PCM" is raw. Names with another extension, or none, get the
// fallback, and so does "-".
host::OutputFormat format_of_name(const std::string &path, host::OutputFormat fallback) {
    if (ends_with_ci(path, ".raw") || ends_with_ci(path, ".pcm")) return host::OutputFormat::Raw;
    if (ends_with_ci(path, ".wav")) return host::OutputFormat::Wav;
    return fallback;
}

// The limits, defaults and exit codes are written out here as text, so a change to an option or a
// status must be made here as well.
std::string usage_text() {
    return "usage: vedover info [--json] [--track N] FILE\n"
           "       vedover decode [options] INPUT...\n"
           "\n"
           "Decodes AAC-LC audio to 16-bit PCM from ADTS, ADIF, MP4/M4A (plain or fragmented),\n"
           "MPEG-TS, LOAS/LATM, Matroska/WebM and FLV, told apart by content.\n"
           "INPUT may be - to read standard input (any of them but MP4).\n"
           "Progress, summaries and messages go to standard error: standard output carries\n"
           "only audio (-o -, or standard input with no -o) or what info prints.\n"
           "\n"
           "info options:\n"
           "  --json          the facts as one JSON object\n"
           "\n"
           "decode options:\n"
           "  -o FILE         write to FILE (one input only); - for standard output. A FILE\n"
           "                  ending in .raw or .pcm is written raw, one in .wav as WAV\n"
           "                  (default: each input with its extension replaced by .wav or .raw;\n"
           "                  standard input goes to standard output)\n"
           "  -d, --output-dir DIR\n"
           "                  write each output into DIR, named after its input\n"
           "  --format FMT    wav or raw (interleaved signed 16-bit little-endian); default:\n"
           "                  as -o's extension says, else wav\n"
           "  -f, --force     overwrite existing output files\n"
           "  --all-frames    write every decoded frame: ignore an MP4 edit list or iTunSMPB\n"
           "                  gapless tag\n"
           "  --core-only     HE-AAC: write the AAC-LC core at its own rate (half the full rate),\n"
           "                  not the full-rate output with spectral band replication\n"
           "  --track N       decode audio track N (from 1, as `info` lists them, in any\n"
           "                  container); default: the first AAC track that can be decoded\n"
           "  --downmix stereo\n"
           "                  mix any layout to two channels: FL' = FL + 0.7071 FC + 0.7071 SL,\n"
           "                  FR' = FR + 0.7071 FC + 0.7071 SR (SL/SR: the back or side surround,\n"
           "                  their mean when there are both; FLC/FRC and BC are averaged into\n"
           "                  front and surround), LFE dropped, all scaled by 1/(1 + 2 x 0.7071)\n"
           "                  so that it cannot clip; integer arithmetic (Q15 gains, rounded).\n"
           "                  Mono and stereo pass unchanged\n"
           "  -j N            decode up to N inputs in parallel\n"
           "  -q, --quiet     no progress or summary lines; failed frames only counted\n"
           "  -v, --verbose   a line for every failed frame (default: the first 10), and notes\n"
           "                  on what is odd in an input but loses no audio\n"
           "  -h, --help      show this help\n"
           "  --version       show the version\n"
           "\n"
           "exit status: 0 every frame decoded; 1 an input could not be read or opened, or it\n"
           "holds no audio frame; 2 usage error; 3 some frames were replaced by silence, or an\n"
           "input is truncated; 130/143 interrupted by SIGINT/SIGTERM (the output keeps the\n"
           "frames decoded)\n";
}

// Standard input maps to standard output. Otherwise the extension is replaced in place, so the
// output lands beside its input: "a/b.m4a" has base 2 and dot 3 and becomes "a/b.wav".
std::string default_output_path(const std::string &input, host::OutputFormat format) {
    if (input == "-") return "-";
    const char *ext = format == host::OutputFormat::Raw ? ".raw" : ".wav";
    const size_t slash = input.find_last_of('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    // The last dot may belong to a directory: in "x.d/song" it is at 1, before base 4, so the
    // extension is appended to give "x.d/song.wav" instead of cutting the path.
    const size_t dot = input.find_last_of('.');
    // a leading dot names a hidden file, not an extension
    if (dot == std::string::npos || dot <= base) return input + ext;
    return input.substr(0, dot) + ext;
}

}  // namespace vedover::cli
