// SPDX-License-Identifier: BSD-2-Clause
// Test-side MP4 surgery: find, replace, insert and remove boxes in a file image, keeping
// every enclosing box size and the chunk offsets (stco/co64) right. Independent of the
// host library's parser on purpose. Handles 32-bit box sizes only (what the vectors use).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testmp4 {

using Bytes = std::vector<uint8_t>;

Bytes read_file(const std::string &path);
void write_file(const std::string &path, const Bytes &bytes);

// A box in the file image: offset of its header and its whole size.
struct Located {
    size_t offset = 0;
    size_t size = 0;
    std::vector<size_t> ancestors;  // offsets of the enclosing boxes, outermost first
};

// Path of four-character types from the top level, e.g. {"moov","trak","mdia"}; stsd
// and mp4a are entered past their fixed fields. false when not found.
bool locate(const Bytes &file, const std::vector<std::string> &path, Located &box);

// A box from its type and payload.
Bytes make_box(const std::string &type, const Bytes &payload);
// edts with one elst entry (version 0): segment_duration (movie timescale), media_time.
Bytes make_edts(uint32_t segment_duration, int32_t media_time);

// Replaces the bytes [offset, offset + removed) by `inserted`, growing or shrinking the
// enclosing boxes and moving chunk offsets that point behind the splice.
void splice(Bytes &file, const Located &where, size_t offset, size_t removed, const Bytes &inserted);
void replace_box(Bytes &file, const std::vector<std::string> &path, const Bytes &box);
void remove_box(Bytes &file, const std::vector<std::string> &path);
// Inserts `box` as the first child of the box at `parent_path`, or right after the
// child of type `after` when given.
void insert_child(Bytes &file, const std::vector<std::string> &parent_path, const Bytes &box,
                  const std::string &after = "");
// Moves moov in front of mdat (as "fast start" muxers write it).
void move_moov_first(Bytes &file);

}  // namespace testmp4
