// SPDX-License-Identifier: BSD-2-Clause
// The pool of stream contexts and the handles that name them.
//
// A handle is not a pointer: it is the number (issue << SLOT_BITS) | (slot + 1), where `issue`
// counts the times the slot was taken before. Each slot has a generation count, odd while the
// slot is taken, whose half is that issue number. A handle names a context only while its slot
// holds the generation it was issued with, so a handle kept past its close, one from before
// the slot was taken again, or a value never issued is recognised without touching memory
// through it. Taking and returning a slot is one compare-and-swap on its generation; nothing
// else is shared between streams.
//
// No handle value is ever issued twice: a slot is retired once its next issue number no
// longer fits the handle beside the slot field (or the generation count), so a stale copy can
// never come to match a new stream. SLOT_BITS is as narrow as the pool allows, which leaves a
// 32-bit handle 2^27 issues per slot of a pool of 16 (a 64-bit one 2^31 - 1).
#include "api/decoder.h"

#include <atomic>
#include <bit>
#include <cstdint>

#ifndef VEDOVER_POOL_SIZE
#define VEDOVER_POOL_SIZE 16
#endif

namespace vedover {

namespace {

constexpr int32_t POOL_SIZE = VEDOVER_POOL_SIZE;
static_assert(POOL_SIZE >= 1 && POOL_SIZE < (1 << 16) - 1, "pool size out of range");
// the slot field holds 1 .. POOL_SIZE
constexpr int SLOT_BITS = std::bit_width(static_cast<unsigned>(POOL_SIZE));
constexpr uintptr_t SLOT_MASK = (uintptr_t{1} << SLOT_BITS) - 1;
constexpr int HANDLE_BITS = static_cast<int>(sizeof(uintptr_t) * 8);
// Issues of one slot: what the handle's issue field holds, and what the 32-bit generation
// count reaches without wrapping (its last odd value is 2 x (limit - 1) + 1).
constexpr uint64_t ISSUE_FIELD_LIMIT = uint64_t{1} << (HANDLE_BITS - SLOT_BITS >= 63 ? 63 : HANDLE_BITS - SLOT_BITS);
constexpr uint64_t GENERATION_LIMIT = (uint64_t{1} << 31) - 1;
constexpr uint32_t ISSUE_LIMIT =
    static_cast<uint32_t>(ISSUE_FIELD_LIMIT < GENERATION_LIMIT ? ISSUE_FIELD_LIMIT : GENERATION_LIMIT);

bool is_taken(uint32_t generation) { return (generation & 1u) != 0; }

// A free slot whose next issue would not fit is retired: it is never taken again.
bool is_retired(uint32_t generation) { return !is_taken(generation) && generation / 2 >= ISSUE_LIMIT; }

uintptr_t handle_value(int32_t slot, uint32_t generation) {
    return (uintptr_t{generation / 2} << SLOT_BITS) | static_cast<uintptr_t>(slot + 1);
}

}  // namespace

struct ContextPool {
    std::atomic<uint32_t> generation[POOL_SIZE];  // odd: the slot is taken
    DecoderState contexts[POOL_SIZE];
    // The cap on the kernel path of the streams opened from now on (set_cpu_cap), kept as
    // the number of paths it holds below the build's cap: zero, the default, is no hold, so
    // the pool stays all zeros and out of the file. Relaxed: it holds no stream data, and a
    // stream reads it once, at open.
    std::atomic<int32_t> cpu_cap_hold;
};

// The library's only mutable data.
ContextPool TheContextPool;

int32_t pool_size() { return POOL_SIZE; }

int32_t live_slot(void *const *handle) {
    if (handle == nullptr || *handle == nullptr) return -1;
    const auto value = reinterpret_cast<uintptr_t>(*handle);
    const uintptr_t slot = (value & SLOT_MASK) - 1;  // a zero slot field wraps to a large one
    if (slot >= static_cast<uintptr_t>(POOL_SIZE)) return -1;
    const auto s = static_cast<int32_t>(slot);
    const uint32_t generation = TheContextPool.generation[s].load(std::memory_order_acquire);
    if (!is_taken(generation) || handle_value(s, generation) != value) return -1;
    return s;
}

int32_t take_slot() {
    for (int32_t s = 0; s < POOL_SIZE; ++s) {
        std::atomic<uint32_t> &generation = TheContextPool.generation[s];
        uint32_t seen = generation.load(std::memory_order_relaxed);
        while (!is_taken(seen) && !is_retired(seen)) {
            if (generation.compare_exchange_weak(seen, seen + 1, std::memory_order_acq_rel,
                                                 std::memory_order_relaxed))
                return s;
        }
    }
    return -1;
}

void release_slot(int32_t slot) {
    TheContextPool.generation[slot].fetch_add(1, std::memory_order_acq_rel);
}

DecoderState &context_of_slot(int32_t slot) { return TheContextPool.contexts[slot]; }

uint32_t slot_issue_limit() { return ISSUE_LIMIT; }

void set_slot_issues(int32_t slot, uint32_t issues) {
    TheContextPool.generation[slot].store(issues * 2, std::memory_order_release);
}

void set_cpu_cap(CpuPath cap) {
    const int32_t hold = cap < CPU_PATH_BUILD_MAX ? CPU_PATH_BUILD_MAX - cap : 0;
    TheContextPool.cpu_cap_hold.store(hold, std::memory_order_relaxed);
}

CpuPath cpu_path_for_open() {
    return cpu_path_under(CPU_PATH_BUILD_MAX - TheContextPool.cpu_cap_hold.load(std::memory_order_relaxed));
}

void *handle_of_slot(int32_t slot) {
    const uint32_t generation = TheContextPool.generation[slot].load(std::memory_order_relaxed);
    return reinterpret_cast<void *>(handle_value(slot, generation));
}

DecoderState *stream_from_handle(void *const *handle) {
    const int32_t slot = live_slot(handle);
    return slot < 0 ? nullptr : &TheContextPool.contexts[slot];
}

int32_t close_stream(void **handle) {
    if (handle == nullptr || *handle == nullptr) return 0;
    // a value that is not a live handle is left alone
    const int32_t slot = live_slot(handle);
    if (slot < 0) return 1;
    release_slot(slot);
    *handle = nullptr;
    return 0;
}

}  // namespace vedover
