// The pool of stream contexts and the handles that name them.
//
// A handle is not a pointer: it is the number (generation << SLOT_BITS) | (slot + 1). Each
// slot has a generation count, odd while the slot is taken. A handle names a context only
// while its slot holds the generation it was issued with, so a handle kept past its close,
// one from before the slot was taken again, or a value never issued is recognised without
// touching memory through it. Taking and returning a slot is one compare-and-swap on its
// generation; nothing else is shared between streams.
#include "api/decoder.h"

#include <atomic>

#ifndef VEDOVER_POOL_SIZE
#define VEDOVER_POOL_SIZE 16
#endif

namespace vedover {

namespace {

constexpr int32_t POOL_SIZE = VEDOVER_POOL_SIZE;
constexpr int SLOT_BITS = 16;
constexpr uintptr_t SLOT_MASK = (uintptr_t{1} << SLOT_BITS) - 1;
static_assert(POOL_SIZE >= 1 && POOL_SIZE < (1 << SLOT_BITS) - 1, "pool size out of range");

bool is_taken(uint32_t generation) { return (generation & 1u) != 0; }

uintptr_t handle_value(int32_t slot, uint32_t generation) {
    return (uintptr_t{generation} << SLOT_BITS) | static_cast<uintptr_t>(slot + 1);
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
        while (!is_taken(seen)) {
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
