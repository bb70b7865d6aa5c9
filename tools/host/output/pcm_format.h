// SPDX-License-Identifier: BSD-2-Clause
// What decoded PCM is written as: a WAV file (wav.h) or raw interleaved s16le samples.
#pragma once

namespace vedover::host {

enum class OutputFormat { Wav, Raw };

}  // namespace vedover::host
