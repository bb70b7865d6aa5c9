// SPDX-License-Identifier: BSD-2-Clause
#include "host/containers/mp4/sample_table.h"

#include <algorithm>

namespace vedover::host {

namespace {

// Sample sizes: one constant, or a table of 4-, 8-, 16- or 32-bit entries.
struct SizeTable {
    // When not 0, this is the size of every sample and `entries` is not read.
    uint32_t constant = 0;
    uint64_t count = 0;
    // Points into the box's own bytes, which must outlive the table.
    const uint8_t *entries = nullptr;
    uint32_t field_bits = 32;
};

// A constant size needs no entries, so only a table with constant 0 is checked for room. `count`
// then rests on the box's word alone and is bounded later.
bool read_stsz(const Box &box, SizeTable &table) {
    if (box.body.size < 12) return false;
    table.constant = be32(box.body.data + 4);
    table.count = be32(box.body.data + 8);
    table.entries = box.body.data + 12;
    return table.constant != 0 || (box.body.size - 12) / 4 >= table.count;
}

// The field width is the last byte of the word after version and flags. `constant` stays 0, which
// sends size_at to the entries.
bool read_stz2(const Box &box, SizeTable &table) {
    if (box.body.size < 12) return false;
    table.field_bits = box.body.data[7];
    table.count = be32(box.body.data + 8);
    table.entries = box.body.data + 12;
    if (table.field_bits != 4 && table.field_bits != 8 && table.field_bits != 16) return false;
    // Counted in bits, as two 4-bit entries share a byte: 3 bytes hold 6 of them.
    return (box.body.size - 12) * 8 / table.field_bits >= table.count;
}

// An stz2 is looked for only when there is no stsz. A damaged stsz is an error and does not fall
// back to it.
bool read_sizes(ByteView stbl, SizeTable &table, std::string &error) {
    Box box;
    bool ok = false;
    if (find_child(stbl, fourcc("stsz"), box)) ok = read_stsz(box, table);
    else if (find_child(stbl, fourcc("stz2"), box)) ok = read_stz2(box, table);
    if (!ok) error = "missing or damaged sample size table (stsz)";
    else if (table.count > MAX_TRACK_SAMPLES) error = "sample size table (stsz) claims too many samples";
    return ok && table.count <= MAX_TRACK_SAMPLES;
}

// `i` must be below `count`, as nothing is checked here. With 4-bit entries the high half comes
// first: the byte 0x5A holds sizes 5 and 10.
uint32_t size_at(const SizeTable &table, uint64_t i) {
    if (table.constant != 0) return table.constant;
    switch (table.field_bits) {
    case 4: return (table.entries[i / 2] >> (i % 2 == 0 ? 4 : 0)) & 15u;
    case 8: return table.entries[i];
    case 16: return be16(table.entries + 2 * i);
    default: return be32(table.entries + 4 * i);
    }
}

bool read_chunk_offsets(ByteView stbl, std::vector<uint64_t> &offsets, std::string &error) {
    Box box;
    // The 32-bit table is preferred, and co64 is tried only without it.
    const bool wide = !find_child(stbl, fourcc("stco"), box);
    if (wide && !find_child(stbl, fourcc("co64"), box)) {
        error = "missing chunk offset table (stco/co64)";
        return false;
    }
    const size_t entry_size = wide ? 8 : 4;
    const ByteView b = box.body;
    // The size test comes first, so that neither the subtraction nor the read of the count can go
    // wrong. The room test also keeps the resize below within what the box can back.
    if (b.size < 8 || (b.size - 8) / entry_size < be32(b.data + 4)) {
        error = "damaged chunk offset table";
        return false;
    }
    offsets.resize(be32(b.data + 4));
    for (size_t i = 0; i < offsets.size(); ++i) {
        const uint8_t *p = b.data + 8 + i * entry_size;
        offsets[i] = wide ? be64(p) : be32(p);
    }
    return true;
}

struct ChunkRun {
    uint64_t first_chunk = 0;  // 0-based
    uint32_t samples_per_chunk = 0;
};

// Each entry has 12 bytes: first chunk, samples per chunk and a third word that is not used here.
bool read_chunk_runs(ByteView stbl, std::vector<ChunkRun> &runs, std::string &error) {
    Box box;
    const bool found = find_child(stbl, fourcc("stsc"), box);
    const ByteView b = box.body;
    if (!found || b.size < 8 || (b.size - 8) / 12 < be32(b.data + 4)) {
        error = "missing or damaged sample-to-chunk table (stsc)";
        return false;
    }
    runs.resize(be32(b.data + 4));
    for (size_t i = 0; i < runs.size(); ++i) {
        const uint8_t *p = b.data + 8 + i * 12;
        const uint32_t first = be32(p);
        // First chunks count from 1 and must rise strictly, which samples_in_chunk relies on: 1,
        // 5, 5 is refused. Testing for 0 first keeps `first - 1` from wrapping.
        const bool ordered = first >= 1 && (i == 0 || first - 1 > runs[i - 1].first_chunk);
        if (!ordered) {
            error = "sample-to-chunk table (stsc) out of order";
            return false;
        }
        runs[i] = ChunkRun{first - 1u, be32(p + 4)};
    }
    return true;
}

// Samples per chunk for chunk `c`, advancing `run` through the sorted runs.
uint32_t samples_in_chunk(const std::vector<ChunkRun> &runs, size_t &run, uint64_t c) {
    while (run + 1 < runs.size() && runs[run + 1].first_chunk <= c) ++run;
    // Runs {0, 10} and {4, 3} give 10 samples for chunks 0 to 3 and 3 from chunk 4 on. A chunk
    // before the first run has none. `run` only moves forward, so chunks must be asked for in
    // rising order.
    return runs.empty() || runs[run].first_chunk > c ? 0 : runs[run].samples_per_chunk;
}

}  // namespace

uint64_t count_stts_samples(ByteView stbl_body) {
    Box box;
    if (!find_child(stbl_body, fourcc("stts"), box) || box.body.size < 8) return 0;
    // A count larger than the box is cut to the entries it really holds, so a damaged table gives
    // a lower total, not an error.
    const uint64_t entries = std::min<uint64_t>(be32(box.body.data + 4), (box.body.size - 8) / 8);
    uint64_t total = 0;
    for (uint64_t i = 0; i < entries; ++i) total += be32(box.body.data + 8 + i * 8);
    return total;
}

// Reads the three tables first, then walks the chunks to give each sample its place. `table` is of
// use only when this returns true, since the last check comes after it is filled.
bool build_sample_table(ByteView stbl_body, uint64_t file_size, SampleTable &table, std::string &error) {
    SizeTable sizes;
    std::vector<uint64_t> offsets;
    std::vector<ChunkRun> runs;
    if (!read_sizes(stbl_body, sizes, error) || !read_chunk_offsets(stbl_body, offsets, error) ||
        !read_chunk_runs(stbl_body, runs, error))
        return false;
    // every sample takes at least one byte of the file
    if (sizes.count > file_size) {
        error = "sample size table (stsz) claims " + std::to_string(sizes.count) + " samples, more than the " +
                std::to_string(file_size) + "-byte file can hold";
        return false;
    }
    // The larger count is kept, so that samples named by only one of the two tables still count as
    // claimed.
    table.claimed = std::max(sizes.count, count_stts_samples(stbl_body));
    table.samples.clear();
    // The count was checked against the file size and MAX_TRACK_SAMPLES above, which bounds this
    // allocation.
    table.samples.reserve(static_cast<size_t>(sizes.count));
    uint64_t total_bytes = 0;
    size_t run = 0;
    for (size_t c = 0; c < offsets.size() && table.samples.size() < sizes.count; ++c) {
        uint64_t offset = offsets[c];
        const uint32_t n = samples_in_chunk(runs, run, c);
        for (uint32_t s = 0; s < n && table.samples.size() < sizes.count; ++s) {
            const uint32_t size = size_at(sizes, table.samples.size());
            // samples that do not lie inside the file are not there (a cut download)
            if (offset > file_size || size > file_size - offset) break;
            total_bytes += size;
            table.samples.push_back(Sample{offset, size});
            // Samples of a chunk lie back to back, so only the chunk's start is stored in the
            // file.
            offset += size;
        }
    }
    // Each sample fits the file by itself, but chunks may overlap: ten chunks of 200 bytes at the
    // same offset of a 1000-byte file make 2000 bytes and are refused.
    if (total_bytes > file_size) {
        error = "the sample table places " + std::to_string(total_bytes) + " bytes of samples in a " +
                std::to_string(file_size) + "-byte file";
        return false;
    }
    return true;
}

}  // namespace vedover::host
