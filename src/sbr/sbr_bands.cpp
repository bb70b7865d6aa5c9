// SPDX-License-Identifier: BSD-2-Clause
// Band tables of spectral band replication, derived in integers. The real-valued formulas
// (powers and base-2 logarithms of band ratios, rounded to the nearest integer) are evaluated
// in the logarithmic domain in Q28: round(k0 * r^(k/n)) is the largest m whose lower half
// point log2(m - 1/2) lies at or below log2(k0) + k/n log2(r). The values rounded are never
// within 2^-20 of a half, so the result is the real formula's (the suite checks it against a
// float64 model over every header and rate).
#include "sbr/sbr_bands.h"

#include "tables/sbr_freq_tables.h"

namespace vedover {

namespace {

constexpr int Q = 28;
constexpr int64_t ONE = int64_t{1} << Q;

// log2 of a ratio a / b in Q28.
int64_t log2_ratio(int32_t a, int32_t b) {
    return log2_q28(static_cast<uint32_t>(a)) - log2_q28(static_cast<uint32_t>(b));
}

// round(2^(y / 2^28)) for a y of at most 8 in Q28: the largest m in [1, 512] with
// log2(2m - 1) - 1 <= y, found by bisection.
int32_t round_exp2(int64_t y) {
    int32_t low = 1, high = 512;
    while (low < high) {
        const int32_t mid = (low + high + 1) / 2;
        if (log2_q28(static_cast<uint32_t>(2 * mid - 1)) - ONE <= y)
            low = mid;
        else
            high = mid - 1;
    }
    return low;
}

// round(x) of a non-negative x in Q28, half up.
int32_t round_q28(int64_t x) { return static_cast<int32_t>((x + ONE / 2) >> Q); }

void sort_ascending(int32_t *v, int32_t n) {
    for (int32_t i = 1; i < n; ++i)
        for (int32_t j = i; j > 0 && v[j - 1] > v[j]; --j) {
            const int32_t t = v[j - 1];
            v[j - 1] = v[j];
            v[j] = t;
        }
}

// The band widths of n bands from a to b on a logarithmic scale, ascending:
// round(a (b/a)^((k+1)/n)) - round(a (b/a)^(k/n)).
void log_widths(int32_t a, int32_t b, int32_t n, int32_t *widths) {
    const int64_t base = log2_q28(static_cast<uint32_t>(a));
    const int64_t span = log2_ratio(b, a);
    int32_t previous = a;
    for (int32_t k = 0; k < n; ++k) {
        const int32_t next = round_exp2(base + span * (k + 1) / n);
        widths[k] = next - previous;
        previous = next;
    }
    sort_ascending(widths, n);
}

// The master table with a logarithmic scale; false when it has no bands.
bool master_log(const SbrHeader &header, int32_t k0, int32_t k2, SbrBandTables &t) {
    static const int32_t BANDS[3] = {12, 10, 8};
    const int32_t bands = BANDS[header.freq_scale - 1];
    const bool two_regions = int64_t{k2} * 10000 > int64_t{k0} * 22449;
    const int32_t k1 = two_regions ? 2 * k0 : k2;
    const int32_t n0 = 2 * round_q28(bands * log2_ratio(k1, k0) / 2);
    if (n0 <= 0 || n0 > SBR_QMF_BANDS) return false;
    int32_t widths0[SBR_QMF_BANDS];
    log_widths(k0, k1, n0, widths0);
    if (widths0[0] <= 0) return false;
    int32_t n = 0;
    t.f_master[0] = static_cast<uint8_t>(k0);
    for (int32_t k = 0; k < n0; ++k, ++n) t.f_master[n + 1] = static_cast<uint8_t>(t.f_master[n] + widths0[k]);
    if (two_regions) {
        // warp 1.3 with alter_scale: bands * log2(k2/k1) / (2 * 1.3)
        const int64_t scaled = bands * log2_ratio(k2, k1);
        const int32_t n1 = 2 * round_q28(header.alter_scale ? scaled * 10 / 26 : scaled / 2);
        if (n1 <= 0 || n0 + n1 > SBR_QMF_BANDS) return false;
        int32_t widths1[SBR_QMF_BANDS];
        log_widths(k1, k2, n1, widths1);
        if (widths1[0] < widths0[n0 - 1]) {
            const int32_t change = widths0[n0 - 1] - widths1[0];
            widths1[0] += change;
            widths1[n1 - 1] -= change;
            sort_ascending(widths1, n1);
        }
        if (widths1[0] <= 0) return false;
        for (int32_t k = 0; k < n1; ++k, ++n) t.f_master[n + 1] = static_cast<uint8_t>(t.f_master[n] + widths1[k]);
    }
    t.n_master = static_cast<uint8_t>(n);
    return true;
}

// The master table with a linear scale (freq_scale 0): bands of 1 or 2 QMF bands (alter_scale),
// the difference to k2 taken from the first or the last bands.
bool master_linear(const SbrHeader &header, int32_t k0, int32_t k2, SbrBandTables &t) {
    const int32_t dk = header.alter_scale ? 2 : 1;
    const int32_t n = header.alter_scale ? 2 * ((k2 - k0 + 2) / 4) : 2 * ((k2 - k0) / 2);
    if (n <= 0 || n > SBR_QMF_BANDS) return false;
    int32_t widths[SBR_QMF_BANDS];
    for (int32_t k = 0; k < n; ++k) widths[k] = dk;
    int32_t difference = k2 - (k0 + n * dk);
    const int32_t step = difference < 0 ? 1 : -1;
    for (int32_t k = difference < 0 ? 0 : n - 1; difference != 0; k += step, difference += step) {
        if (k < 0 || k >= n) return false;
        widths[k] -= step;
    }
    t.f_master[0] = static_cast<uint8_t>(k0);
    for (int32_t k = 0; k < n; ++k) {
        if (widths[k] <= 0) return false;
        t.f_master[k + 1] = static_cast<uint8_t>(t.f_master[k] + widths[k]);
    }
    t.n_master = static_cast<uint8_t>(n);
    return true;
}

// High and low resolution tables and the noise floor bands.
bool derive_resolutions(const SbrHeader &header, SbrBandTables &t) {
    if (header.xover_band >= t.n_master) return false;
    t.n_high = static_cast<uint8_t>(t.n_master - header.xover_band);
    for (int32_t k = 0; k <= t.n_high; ++k) t.f_high[k] = t.f_master[k + header.xover_band];
    t.kx = t.f_high[0];
    t.m = static_cast<uint8_t>(t.k2 - t.kx);
    if (t.kx > 32 || t.m == 0) return false;
    const int32_t odd = t.n_high & 1;
    t.n_low = static_cast<uint8_t>((t.n_high + odd) / 2);
    t.f_low[0] = t.f_high[0];
    for (int32_t k = 1; k <= t.n_low; ++k) t.f_low[k] = t.f_high[2 * k - odd];
    int32_t n_noise = 1;
    if (header.noise_bands != 0) {
        n_noise = round_q28(header.noise_bands * log2_ratio(t.k2, t.kx));
        if (n_noise < 1) n_noise = 1;
    }
    if (n_noise > SBR_MAX_NOISE_BANDS) return false;
    t.n_noise = static_cast<uint8_t>(n_noise);
    int32_t i = 0;
    t.f_noise[0] = t.f_low[0];
    for (int32_t k = 1; k <= n_noise; ++k) {
        i += (t.n_low - i) / (n_noise + 1 - k);
        t.f_noise[k] = t.f_low[i];
    }
    return true;
}

// Patches of the HF generator: runs of low bands copied up, each starting on an even offset.
bool derive_patches(int32_t rate_index, SbrBandTables &t) {
    const int32_t k0 = t.k0, kx = t.kx, m = t.m;
    const int32_t goal = SBR_GOAL_BAND[rate_index];
    int32_t k = t.n_master;
    if (goal < kx + m) {
        k = 0;
        for (int32_t i = 0; t.f_master[i] < goal; ++i) k = i + 1;
    }
    int32_t msb = k0, usb = kx, patches = 0, sb = 0;
    do {
        int32_t j = k + 1, odd = 0;
        do {
            --j;
            sb = t.f_master[j];
            odd = (sb - 2 + k0) & 1;
        } while (sb > k0 - 1 + msb - odd);
        const int32_t bands = sb - usb > 0 ? sb - usb : 0;
        if (bands > 0) {
            if (patches >= SBR_MAX_PATCHES) return false;
            t.patch_subbands[patches] = static_cast<uint8_t>(bands);
            t.patch_start[patches] = static_cast<uint8_t>(k0 - odd - bands);
            usb = sb;
            msb = sb;
            ++patches;
        } else {
            if (msb == kx) return false;  // no patch can be placed: the range cannot be covered
            msb = kx;
        }
        if (t.f_master[k] - sb < 3) k = t.n_master;
    } while (sb != kx + m);
    if (patches > 1 && t.patch_subbands[patches - 1] < 3) --patches;
    if (patches > 5) return false;
    t.num_patches = static_cast<uint8_t>(patches);
    return true;
}

// A border the limiter keeps where it can: a patch's, or the top of the high band (which a
// dropped short last patch leaves without one).
bool is_patch_border(const SbrBandTables &t, const int32_t *borders, int32_t band) {
    for (int32_t i = 0; i <= t.num_patches; ++i)
        if (borders[i] == band) return true;
    return band == t.k2;
}

// The limiter bands: the low table with the patch borders added, bands narrower than
// 0.49 / (bands per octave) octaves merged (a patch border, and the top band, stay where
// they can).
void derive_limiter(const SbrHeader &header, SbrBandTables &t) {
    if (header.limiter_bands == 0) {
        t.n_limiter = 1;
        t.f_limiter[0] = t.f_low[0];
        t.f_limiter[1] = t.f_low[t.n_low];
        return;
    }
    static const int32_t BANDS_PER_OCTAVE_10[3] = {12, 20, 30};
    const int64_t per_octave = BANDS_PER_OCTAVE_10[header.limiter_bands - 1];
    int32_t borders[SBR_MAX_PATCHES + 1];
    borders[0] = t.kx;
    for (int32_t p = 0; p < t.num_patches; ++p) borders[p + 1] = borders[p] + t.patch_subbands[p];
    int32_t table[SBR_QMF_BANDS + SBR_MAX_PATCHES + 1];
    int32_t n = 0;
    for (int32_t k = 0; k <= t.n_low; ++k) table[n++] = t.f_low[k];
    for (int32_t p = 1; p < t.num_patches; ++p) table[n++] = borders[p];
    sort_ascending(table, n);
    int32_t count = n - 1;  // bands
    for (int32_t k = 1; k <= count;) {
        // log2(table[k] / table[k-1]) * per_octave / 10 < 0.49
        const bool narrow = log2_ratio(table[k], table[k - 1]) * per_octave * 10 < 49 * ONE;
        if (!narrow) {
            ++k;
            continue;
        }
        int32_t remove = k;
        if (table[k] != table[k - 1] && is_patch_border(t, borders, table[k])) {
            if (is_patch_border(t, borders, table[k - 1])) {
                ++k;
                continue;
            }
            remove = k - 1;
        }
        for (int32_t i = remove; i < count; ++i) table[i] = table[i + 1];
        --count;
    }
    t.n_limiter = static_cast<uint8_t>(count);
    for (int32_t k = 0; k <= count; ++k) t.f_limiter[k] = static_cast<uint8_t>(table[k]);
}

}  // namespace

int64_t log2_q28(uint32_t x) {
    int32_t whole = 0;
    while ((x >> whole) > 1) ++whole;
    // mantissa in [1, 2) in Q28, exact for x < 2^28
    uint64_t mantissa = whole <= Q ? uint64_t{x} << (Q - whole) : uint64_t{x} >> (whole - Q);
    int64_t result = int64_t{whole} << Q;
    for (int32_t bit = Q - 1; bit >= 0; --bit) {
        mantissa = (mantissa * mantissa) >> Q;
        if (mantissa >= uint64_t{2} << Q) {
            mantissa >>= 1;
            result += int64_t{1} << bit;
        }
    }
    return result;
}

void build_band_tables(const SbrHeader &header, int32_t rate_index, SbrBandTables &tables) {
    SbrBandTables t{};
    if (rate_index < 0 || rate_index > 11 || SBR_GOAL_BAND[rate_index] == 0) {
        tables = t;
        return;
    }
    const int32_t k0 = SBR_START_BAND[rate_index][header.start_freq & 15];
    int32_t k2 = 0;
    if (header.stop_freq < 14)
        k2 = SBR_STOP_BAND[rate_index][header.stop_freq];
    else
        k2 = (header.stop_freq == 14 ? 2 : 3) * k0;
    if (k2 > SBR_QMF_BANDS) k2 = SBR_QMF_BANDS;
    t.k0 = static_cast<uint8_t>(k0);
    t.k2 = static_cast<uint8_t>(k2);
    bool ok = k2 > k0;
    ok = ok && (header.freq_scale == 0 ? master_linear(header, k0, k2, t) : master_log(header, k0, k2, t));
    ok = ok && derive_resolutions(header, t) && derive_patches(rate_index, t);
    if (ok) derive_limiter(header, t);
    t.valid = ok ? 1 : 0;
    tables = t;
}

}  // namespace vedover
