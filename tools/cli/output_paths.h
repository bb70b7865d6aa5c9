// SPDX-License-Identifier: BSD-2-Clause
// Where each input's audio goes, and refusing a batch in which two inputs would write
// the same output.
#pragma once

#include <string>

#include "cli/options.h"

namespace vedover::cli {

// The output of `input`: -o, or the input's name with the format's extension, beside
// the input or in -d's directory.
std::string output_path(const Options &options, const std::string &input);
// Why -d's directory cannot take the outputs (it is missing, or not a directory), or
// empty when it can or there is none.
std::string output_dir_problem(const Options &options);
// A message naming two inputs that would write the same output (the same path, or the
// same existing file), or empty when every input writes its own.
std::string output_collision(const Options &options);

}  // namespace vedover::cli
