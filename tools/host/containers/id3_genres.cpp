// SPDX-License-Identifier: BSD-2-Clause
#include "host/containers/id3_genres.h"

namespace vedover::host {

namespace {

// Turns a genre number into its name by indexing a fixed table of 80 names, from 0 "Blues" to 79
// "Hard Rock". An entry's position is its number, so inserting, removing or reordering entries
// would rename others; additions belong at the end. The lookup takes its upper bound from the
// table's size, so it follows such additions by itself.
const char *const GENRES[] = {
    "Blues",           "Classic Rock",      "Country",      "Dance",         "Disco",        "Funk",
    "Grunge",          "Hip-Hop",           "Jazz",         "Metal",         "New Age",      "Oldies",
    "Other",           "Pop",               "R&B",          "Rap",           "Reggae",       "Rock",
    "Techno",          "Industrial",        "Alternative",  "Ska",           "Death Metal",  "Pranks",
    "Soundtrack",      "Euro-Techno",       "Ambient",      "Trip-Hop",      "Vocal",        "Jazz+Funk",
    "Fusion",          "Trance",            "Classical",    "Instrumental",  "Acid",         "House",
    "Game",            "Sound Clip",        "Gospel",       "Noise",         "AlternRock",   "Bass",
    "Soul",            "Punk",              "Space",        "Meditative",    "Instrumental Pop",
    "Instrumental Rock", "Ethnic",          "Gothic",       "Darkwave",      "Techno-Industrial",
    "Electronic",      "Pop-Folk",          "Eurodance",    "Dream",         "Southern Rock", "Comedy",
    "Cult",            "Gangsta",           "Top 40",       "Christian Rap", "Pop/Funk",     "Jungle",
    "Native American", "Cabaret",           "New Wave",     "Psychadelic",   "Rave",         "Showtunes",
    "Trailer",         "Lo-Fi",             "Tribal",       "Acid Punk",     "Acid Jazz",    "Polka",
    "Retro",           "Musical",           "Rock & Roll",  "Hard Rock",
};

}  // namespace

const char *id3_genre_name(int number) {
    // Outside the table, as for 255, the null result makes genre_text keep its original text and
    // read_id3v1_tags add no genre.
    return number >= 0 && number < static_cast<int>(sizeof GENRES / sizeof GENRES[0]) ? GENRES[number] : nullptr;
}

}  // namespace vedover::host
