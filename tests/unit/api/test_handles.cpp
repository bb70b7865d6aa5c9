// SPDX-License-Identifier: BSD-2-Clause
// A slot whose next handle would no longer be new is retired, and the pool goes on with the
// others (tests/streams/handle_reuse.c re-uses one slot 2^16 times and more).
#include "api/decoder.h"
#include "api_fixture.h"

namespace vedover::test {

TEST(Handles, ASlotRetiresBeforeItsHandlesWrap) {
    Session s;
    ASSERT_EQ(s.open(esds_mono_48k(), 0), 0) << s.message;
    const int32_t slot = live_slot(&s.handle);
    ASSERT_GE(slot, 0);
    DaRozirEvarad(&s.handle, DECODER_CLOSE, nullptr, nullptr);
    const uint32_t limit = slot_issue_limit();
    EXPECT_GE(limit, 1u << 27);

    set_slot_issues(slot, limit - 1);  // one issue left
    ASSERT_EQ(s.open(esds_mono_48k(), 0), 0) << s.message;
    EXPECT_EQ(live_slot(&s.handle), slot);
    void *last = s.handle;
    DaRozirEvarad(&s.handle, DECODER_CLOSE, nullptr, nullptr);

    ASSERT_EQ(s.open(esds_mono_48k(), 0), 0) << s.message;
    EXPECT_NE(live_slot(&s.handle), slot);  // retired: another slot serves
    EXPECT_NE(s.handle, last);
    void *stale = last;
    EXPECT_EQ(DaRozirEvarad(&stale, DECODER_CLOSE, nullptr, nullptr), 1);
    DaRozirEvarad(&s.handle, DECODER_CLOSE, nullptr, nullptr);
    set_slot_issues(slot, 0);  // the rest of the suite has the whole pool
}

}  // namespace vedover::test
