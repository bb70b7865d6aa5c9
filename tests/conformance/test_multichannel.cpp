// Multichannel vectors: the speaker check itself, on the references.
#include <gtest/gtest.h>

#include <functional>

#include "support/multichannel_check.h"
#include "support/vector_files.h"

namespace vedover::test {

namespace {

WavFile reference(const std::string &name) { return parse_wav(read_file(vector_path(name))); }

void swap_channels(WavFile &w, int a, int b) {
    for (size_t i = 0; i < w.frames(); ++i) {
        int16_t *f = &w.samples[i * static_cast<size_t>(w.channels)];
        std::swap(f[a], f[b]);
    }
}

struct CheckCase {
    const char *name;
    const char *reference;
    const char *layout;
    std::function<void(WavFile &)> change;
    bool ok;
};

}  // namespace

TEST(SpeakerCheck, PassesTheReferenceAndCatchesEachKindOfFault) {
    const CheckCase cases[] = {
        {"the reference itself", "mc_5.1_48k_ref.wav", "5.1", [](WavFile &) {}, true},
        {"7.1 itself", "mc_7.1_48k_ref.wav", "7.1", [](WavFile &) {}, true},
        {"back pair named as side pair in 5.1", "mc_5.1_48k_ref.wav", "5.1", [](WavFile &w) { w.channel_mask = 0x60F; }, true},
        {"front pair swapped", "mc_5.1_48k_ref.wav", "5.1", [](WavFile &w) { swap_channels(w, 0, 1); }, false},
        {"side and back swapped in 7.1", "mc_7.1_48k_ref.wav", "7.1",
         [](WavFile &w) { swap_channels(w, 4, 6), swap_channels(w, 5, 7); }, false},
        {"centre and back centre swapped", "mc_4.0_44k_ref.wav", "4.0", [](WavFile &w) { swap_channels(w, 2, 3); }, false},
        {"no mask", "mc_5.1_48k_ref.wav", "5.1", [](WavFile &w) { w.channel_mask = 0; }, false},
        {"two LSB off", "mc_5.1_48k_ref.wav", "5.1", [](WavFile &w) { w.samples[600] = static_cast<int16_t>(w.samples[600] + 2); }, false},
        {"one LSB off everywhere", "mc_4.0_44k_ref.wav", "4.0",
         [](WavFile &w) { for (int16_t &s : w.samples) s = static_cast<int16_t>(s < 32767 ? s + 1 : s); }, false},
        {"a frame short", "mc_4.0_44k_ref.wav", "4.0", [](WavFile &w) { w.samples.resize(w.samples.size() - 4096); }, false},
    };
    for (const CheckCase &c : cases) {
        const WavFile ref = reference(c.reference);
        ASSERT_TRUE(ref.error.empty()) << c.reference << ": " << ref.error;
        WavFile ours = ref;
        c.change(ours);
        const SpeakerCheck r = check_speakers(ours, ref, source_layout(c.layout));
        EXPECT_EQ(r.ok, c.ok) << c.name << ": " << r.problems;
    }
}

TEST(SpeakerCheck, ReferenceWithoutMaskIsMatchedByTone) {
    const WavFile ref = reference("mc_5.1_pce_48k_ref.wav");
    ASSERT_TRUE(ref.error.empty()) << ref.error;
    EXPECT_FALSE(ref.extensible);
    WavFile ours = ref;
    ours.channel_mask = 0x3F;
    EXPECT_TRUE(check_speakers(ours, ref, source_layout("5.1")).ok);
}

}  // namespace vedover::test
