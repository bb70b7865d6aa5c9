// SPDX-License-Identifier: BSD-2-Clause
// The portable parametric stereo kernels: the reference of every vector path.
#include "common/arith.h"
#include "sbr/ps_kernels.h"
#include "sbr/ps_pfloat.h"
#include "tables/ps_dsp_tables.h"

namespace vedover {

namespace {

#define PS_KERNEL_TARGET
#include "sbr/ps_kernels_loops.h"
#undef PS_KERNEL_TARGET

}  // namespace

// Entries are positional, so they follow the field order of PsKernels; mix_parts has no entry, as
// only mix_real calls it.
const PsKernels PS_KERNELS_C = {"c", hybrid_filter, hybrid_halves, rotate, scale, allpass_link, mix_real, transient, add_energy,
                                 load_qmf,   store_qmf,   to_lanes,    from_lanes};

// Thresholds run from the highest down: with the SIMD test first, an AVX2 path would stop at the
// SSE4.1 record.
const PsKernels &ps_kernels_for(CpuPath path) {
#if defined(__x86_64__)
    if (path >= CPU_PATH_AVX2) return PS_KERNELS_AVX2;
    if (path >= CPU_PATH_SIMD) return PS_KERNELS_SSE41;
#elif defined(__aarch64__)
    if (path >= CPU_PATH_SIMD) return PS_KERNELS_NEON;
#endif
    (void)path;
    return PS_KERNELS_C;
}

}  // namespace vedover
