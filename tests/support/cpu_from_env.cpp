// SPDX-License-Identifier: BSD-2-Clause
// Linked into the suites that decode whole streams: VEDOVER_CPU names the kernel path the
// whole run takes (unset: the machine's best). An unknown name fails the run; a path the
// machine lacks is held to the best it has, and the run says so.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "api/decoder.h"
#include "support/cpu_paths.h"

namespace {

class CpuPathFromEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        const char *name = std::getenv("VEDOVER_CPU");
        if (name == nullptr || *name == '\0') return;
        const int path = vedover::test::cpu_path_from_name(name);
        ASSERT_GE(path, 0) << "VEDOVER_CPU=" << name << " is not a kernel path here";
        // before any stream is opened: every stream of the run takes the path
        vedover::set_cpu_cap(static_cast<vedover::CpuPath>(path));
        std::printf("kernel path: %s (asked for %s)\n",
                    vedover::test::cpu_path_name(vedover::cpu_path_for_open()), name);
    }
};

[[maybe_unused]] ::testing::Environment *const registered =
    ::testing::AddGlobalTestEnvironment(new CpuPathFromEnvironment);

}  // namespace
