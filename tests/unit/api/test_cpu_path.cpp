// SPDX-License-Identifier: BSD-2-Clause
// The kernel path is part of each stream: a stream takes the machine's best path held to the
// cap in force when it opens, and keeps it when the cap moves later.
#include "api/decoder.h"
#include "api_fixture.h"
#include "support/cpu_paths.h"

namespace vedover::test {
namespace {

CpuPath path_of(Session &s) { return stream_from_handle(&s.handle)->config.cpu_path; }

TEST(CpuPath, EachStreamTakesThePathOfTheCapItOpensUnder) {
    const std::vector<CpuPath> paths = runnable_cpu_paths();
    set_cpu_cap(CPU_PATH_AVX512);
    Session best;
    ASSERT_EQ(best.open(esds_stereo_48k(), 0), 0) << best.message;
    EXPECT_EQ(path_of(best), paths.back());
    for (const CpuPath path : paths) {
        set_cpu_cap(path);
        Session s;
        ASSERT_EQ(s.open(esds_stereo_48k(), 0), 0) << s.message;
        EXPECT_EQ(path_of(s), path) << cpu_path_name(path);
        // re-opened under a lower cap, the stream takes that one
        set_cpu_cap(CPU_PATH_C);
        ASSERT_EQ(s.open(esds_stereo_48k(), 0), 0) << s.message;
        EXPECT_EQ(path_of(s), CPU_PATH_C) << cpu_path_name(path);
    }
    EXPECT_EQ(path_of(best), paths.back()) << "a stream keeps its path when the cap moves";
    set_cpu_cap(CPU_PATH_AVX512);  // the highest there is: no hold
    Session after;
    ASSERT_EQ(after.open(esds_stereo_48k(), 0), 0) << after.message;
    EXPECT_EQ(path_of(after), paths.back());
}

}  // namespace
}  // namespace vedover::test
