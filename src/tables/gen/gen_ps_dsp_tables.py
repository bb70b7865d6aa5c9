#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Generates src/tables/ps_dsp_tables.{h,cpp}: the constants of parametric stereo, from the
formulas and constants of the standard.

Usage: gen_ps_dsp_tables.py [OUTPUT_DIR]   (default: src/tables)

- Mixing matrices (h11, h12, h21, h22) in Q30 for every stereo intensity step (default grid of
  15 steps, fine grid of 31) and coherence step (8), for both mixing procedures: A (rotation by
  alpha = acos(rho)/2 and beta = alpha (c1 - c2)/sqrt2, with c1 = sqrt(2/(1+c^2)),
  c2 = c c1, c = 10^(iid/20)) and B (principal-axis rotation: alpha = atan2(2 c rho, c^2 - 1)/2,
  gamma = atan(sqrt((1 - sqrt(mu)) / (1 + sqrt(mu)))), mu = 1 + (4 rho^2 - 4)/(c + 1/c)^2,
  with rho taken as at least 0.05).
- The hybrid filters: symmetric 13-tap prototypes, the complex ones modulated as
  g[n] exp(i 2 pi/Q (q + 1/2)(n - 6)); (cos, sin) pairs and taps in Q31. Each has its centre
  tap 1/Q and, where n - 6 = +-Q falls inside, a zero tap there, so that the Q bands sum
  back to the band delayed by 6 slots. The 20-band configuration splits QMF band 0 with g8
  (8 ways) and bands 1 and 2 with the real g2; the 34-band one splits band 0 with g12, band 1
  with its own 8-way prototype g8_34 and bands 2 to 4 with g4. g8_34 and g4 have flat
  passbands and steep edges (g4 rises to about 1.09 a quarter spacing from its centre and is
  down to 0.1 an eighth past the crossover), unlike the rounder g8 of the 20-band one.
- Band maps: hybrid (or QMF) band -> parameter band for the 20- and 34-band configurations;
  parameter maps 10 -> 20, 10 -> 34 and 20 -> 34.
- Decorrelator: per band of each configuration the fractional phase exp(-i pi 0.39 f) and
  the link phases exp(-i pi Q_m f) (Q = 0.43, 0.75, 0.347) at its centre frequency f (in QMF
  band units), the link coefficients a_m (0.65143905753106, 0.56471812200776,
  0.48954165955695) times the decay slope: 1 in the split bands, then
  max(0, 1 - 0.05 (qmf band - first unsplit band)), the first unsplit band being 3 in the
  20-band configuration and 5 in the 34-band one.
- Phase smoothing: the unit vector of 0.25 e^{i p2} + 0.5 e^{i p1} + e^{i p0}, p = index pi/4.
"""
import math

import tablegen

Q30 = 1 << 30
Q31 = 1 << 31


def qn(x, one):
    return max(-Q31 + 1, min(Q31 - 1, int(math.floor(x * one + 0.5))))


IID_DEFAULT = [-25, -18, -14, -10, -7, -4, -2, 0, 2, 4, 7, 10, 14, 18, 25]
IID_FINE = [-50, -45, -40, -35, -30, -25, -22, -19, -16, -13, -10, -8, -6, -4, -2, 0,
            2, 4, 6, 8, 10, 13, 16, 19, 22, 25, 30, 35, 40, 45, 50]
ICC = [1.0, 0.937, 0.84118, 0.60092, 0.36764, 0.0, -0.589, -1.0]
RHO_MIN_B = 0.05


def mix_a(iid_db, rho):
    c = 10.0 ** (iid_db / 20.0)
    c1 = math.sqrt(2.0 / (1.0 + c * c))
    c2 = c * c1
    alpha = 0.5 * math.acos(max(-1.0, min(1.0, rho)))
    beta = alpha * (c1 - c2) / math.sqrt(2.0)
    return [c2 * math.cos(beta + alpha), c1 * math.cos(beta - alpha),
            c2 * math.sin(beta + alpha), c1 * math.sin(beta - alpha)]


def mix_b(iid_db, rho):
    # procedure B takes the coherence as at least 0.05: zero and negative coherences (steps
    # 5 to 7) all mix as 0.05, and the principal axis always lies in the first quadrant
    rho = max(rho, RHO_MIN_B)
    c = 10.0 ** (iid_db / 20.0)
    # the principal axis: alpha in (0, pi/2), pi/4 for equal levels
    alpha = 0.5 * math.atan2(2.0 * c * rho, c * c - 1.0)
    mu = 1.0 + (4.0 * rho * rho - 4.0) / ((c + 1.0 / c) ** 2)
    mu = max(0.0, mu)
    gamma = math.atan(math.sqrt((1.0 - math.sqrt(mu)) / (1.0 + math.sqrt(mu))))
    s2 = math.sqrt(2.0)
    return [s2 * math.cos(alpha) * math.cos(gamma), s2 * math.sin(alpha) * math.cos(gamma),
            -s2 * math.sin(alpha) * math.sin(gamma), s2 * math.cos(alpha) * math.sin(gamma)]


G8 = [0.00746082949812, 0.02270420949825, 0.04546865930473, 0.07266113929591,
      0.09885108575264, 0.11793710567217, 0.125]
G8_34 = [0.01565675600122, 0.03752716391991, 0.05417891378782, 0.08417044116767,
         0.10307344158036, 0.12222452249753, 0.125]
G2 = [0.0, 0.01899487526049, 0.0, -0.07293139167538, 0.0, 0.30596630545168, 0.5]
G12 = [0.04081179924692, 0.03812810994926, 0.05144908135699, 0.06399831151592,
       0.07428313801106, 0.08100347892914, 0.08333333333333]
G4 = [-0.05908211155639, -0.04871498374946, 0.0, 0.07778723915851, 0.16486303567403,
      0.23279856662996, 0.25]


def symmetric(half):
    return half + half[-2::-1]


def modulated(proto, q_count):
    g = symmetric(proto)
    out = []
    for q in range(q_count):
        for n in range(13):
            a = 2.0 * math.pi / q_count * (q + 0.5) * (n - 6)
            out += [qn(g[n] * math.cos(a), Q31), qn(g[n] * math.sin(a), Q31)]
    return out


# parameter band of each band of the 20 configuration: 10 hybrid bands (QMF 0: six, QMF 1
# and 2: two each), then QMF bands 3..63
K_TO_I_20 = [1, 0, 0, 1, 2, 3, 4, 5, 6, 7]
for qmf, par in [(3, 8), (4, 9), (5, 10), (6, 11), (7, 12), (8, 13)]:
    K_TO_I_20.append(par)
K_TO_I_20 += [14] * 2 + [15] * 3 + [16] * 4 + [17] * 5 + [18] * 12 + [19] * 29
# 34 configuration: 32 hybrid bands (QMF 0: 12, QMF 1: 8, QMF 2..4: 4 each), QMF 5..63
K_TO_I_34 = [0, 1, 2, 3, 4, 5, 6, 6, 7, 2, 1, 0,
             10, 10, 4, 5, 6, 7, 8, 9,
             10, 11, 12, 9,
             14, 11, 12, 13,
             14, 15, 16, 13,
             16, 17, 18, 19, 20, 21]
K_TO_I_34 += [22] * 2 + [23] * 2 + [24] * 2 + [25] * 2 + [26] * 2
K_TO_I_34 += [27] * 3 + [28] * 3 + [29] * 3 + [30] * 3 + [31] * 4 + [32] * 4
K_TO_I_34 += [33] * (91 - len(K_TO_I_34))

# centre frequencies in QMF band units (hybrid bands in the order of the maps above)
F_20 = [x / 8.0 for x in [-3, -1, 1, 3, 5, 7, 10, 14, 18, 22]] + [k + 0.5 for k in range(3, 64)]
F_34 = [x / 24.0 for x in [2, 6, 10, 14, 18, 22, 26, 30, 34, -10, -6, -2,
                           51, 57, 15, 21, 27, 33, 39, 45,
                           54, 66, 78, 42,
                           102, 66, 78, 90,
                           102, 114, 126, 90]] + [k + 0.5 for k in range(5, 64)]
QMF_OF_20 = [0] * 6 + [1] * 2 + [2] * 2 + list(range(3, 64))
QMF_OF_34 = [0] * 12 + [1] * 8 + [2] * 4 + [3] * 4 + [4] * 4 + list(range(5, 64))

MAP_10_TO_20 = [b // 2 for b in range(20)]
MAP_20_TO_34 = [(0, 0), (0, 1), (1, 1), (2, 2), (2, 3), (3, 3), (4, 4), (4, 4), (5, 5), (5, 5),
                (6, 6), (7, 7), (8, 8), (8, 8), (9, 9), (9, 9), (10, 10), (11, 11), (12, 12),
                (13, 13), (14, 14), (14, 14), (15, 15), (15, 15), (16, 16), (16, 16), (17, 17),
                (17, 17), (18, 18), (18, 18), (18, 18), (18, 18), (19, 19), (19, 19)]
MAP_10_TO_34 = [0, 0, 0, 1, 1, 1, 2, 2, 2, 2, 3, 3, 4, 4, 4, 4, 5, 5, 6, 6, 7, 7, 7, 7,
                8, 8, 8, 8, 9, 9, 9, 9, 9, 9]

LINK_A = [0.65143905753106, 0.56471812200776, 0.48954165955695]
LINK_Q = [0.43, 0.75, 0.347]
PHI_FRACT = 0.39


def decorrelator(freqs, qmf_of):
    phi, links, coef = [], [], []
    first_unsplit = 3 if len(freqs) == 71 else 5
    for f, qmf in zip(freqs, qmf_of):
        a = -math.pi * PHI_FRACT * f
        phi += [qn(math.cos(a), Q31), qn(math.sin(a), Q31)]
        decay = max(0.0, min(1.0, 1.0 - 0.05 * (qmf - first_unsplit)))
        for m in range(3):
            a = -math.pi * LINK_Q[m] * f
            links += [qn(math.cos(a), Q31), qn(math.sin(a), Q31)]
            coef.append(qn(LINK_A[m] * decay, Q31))
    return phi, links, coef


def phase_smoothing():
    out = []
    for p0 in range(8):
        for p1 in range(8):
            for p2 in range(8):
                re = sum(w * math.cos(p * math.pi / 4) for w, p in [(1.0, p0), (0.5, p1), (0.25, p2)])
                im = sum(w * math.sin(p * math.pi / 4) for w, p in [(1.0, p0), (0.5, p1), (0.25, p2)])
                r = math.hypot(re, im)
                out += [qn(re / r, Q30), qn(im / r, Q30)]
    return out


def mix_rows(steps, fn):
    out = []
    for iid in steps:
        for rho in ICC:
            out += [qn(v, Q30) for v in fn(iid, rho)]
    return out


def main():
    out_dir = tablegen.output_dir(__file__)
    assert len(K_TO_I_20) == 71 and len(K_TO_I_34) == 91, (len(K_TO_I_20), len(K_TO_I_34))
    assert len(F_20) == 71 and len(F_34) == 91 and len(QMF_OF_20) == 71 and len(QMF_OF_34) == 91
    head = [tablegen.generated_by(__file__, ". Do not edit; rerun the generator.")]
    header = head + [
        "//",
        "// Constants of parametric stereo: mixing matrices, hybrid filters, band maps,",
        "// decorrelator phases and coefficients, phase smoothing.",
    ] + tablegen.header_start("<cstdint>") + [
        "// (h11, h12, h21, h22) in Q30 per [intensity step][coherence step], procedure A and B.",
        "extern const int32_t PS_MIX_A_DEFAULT[15][8][4];",
        "extern const int32_t PS_MIX_A_FINE[31][8][4];",
        "extern const int32_t PS_MIX_B_DEFAULT[15][8][4];",
        "extern const int32_t PS_MIX_B_FINE[31][8][4];", "",
        "// Complex hybrid filters [q][n] (cos, sin) in Q31, n = 0..12 (PS_HYBRID_8 for the",
        "// 20-band configuration, PS_HYBRID_8_34 for the 34-band one); the real two-band",
        "// prototype's taps in Q31.",
        "extern const int32_t PS_HYBRID_8[8][13][2];",
        "extern const int32_t PS_HYBRID_8_34[8][13][2];",
        "extern const int32_t PS_HYBRID_12[12][13][2];",
        "extern const int32_t PS_HYBRID_4[4][13][2];",
        "extern const int32_t PS_HYBRID_2[13];", "",
        "// Parameter band of each band (hybrid bands first, then the QMF bands above them).",
        "extern const uint8_t PS_K_TO_I_20[71];",
        "extern const uint8_t PS_K_TO_I_34[91];", "",
        "// Parameter maps to a finer resolution; 20 -> 34 takes the mean of two entries.",
        "extern const uint8_t PS_MAP_10_TO_20[20];",
        "extern const uint8_t PS_MAP_10_TO_34[34];",
        "extern const uint8_t PS_MAP_20_TO_34[34][2];", "",
        "// Decorrelator per band: fractional phase (cos, sin) Q31, the three links' phases",
        "// (cos, sin) Q31 and coefficients a_m times the decay slope, Q31.",
        "extern const int32_t PS_DECOR_PHI_20[71][2];",
        "extern const int32_t PS_DECOR_LINK_20[71][3][2];",
        "extern const int32_t PS_DECOR_A_20[71][3];",
        "extern const int32_t PS_DECOR_PHI_34[91][2];",
        "extern const int32_t PS_DECOR_LINK_34[91][3][2];",
        "extern const int32_t PS_DECOR_A_34[91][3];", "",
        "// Unit vector of 0.25 e^{i p2} + 0.5 e^{i p1} + e^{i p0} in Q30, [p0][p1][p2] (cos, sin).",
        "extern const int32_t PS_PHASE_SMOOTH[8][8][8][2];", "",
    ]
    source = head + tablegen.source_start('"tables/ps_dsp_tables.h"')
    c = tablegen.c_array
    source += c("int32_t", "PS_MIX_A_DEFAULT", mix_rows(IID_DEFAULT, mix_a), 8, dims="[15][8][4]") + [""]
    source += c("int32_t", "PS_MIX_A_FINE", mix_rows(IID_FINE, mix_a), 8, dims="[31][8][4]") + [""]
    source += c("int32_t", "PS_MIX_B_DEFAULT", mix_rows(IID_DEFAULT, mix_b), 8, dims="[15][8][4]") + [""]
    source += c("int32_t", "PS_MIX_B_FINE", mix_rows(IID_FINE, mix_b), 8, dims="[31][8][4]") + [""]
    source += c("int32_t", "PS_HYBRID_8", modulated(G8, 8), 8, dims="[8][13][2]") + [""]
    source += c("int32_t", "PS_HYBRID_8_34", modulated(G8_34, 8), 8, dims="[8][13][2]") + [""]
    source += c("int32_t", "PS_HYBRID_12", modulated(G12, 12), 8, dims="[12][13][2]") + [""]
    source += c("int32_t", "PS_HYBRID_4", modulated(G4, 4), 8, dims="[4][13][2]") + [""]
    source += c("int32_t", "PS_HYBRID_2", [qn(v, Q31) for v in symmetric(G2)], 7) + [""]
    source += c("uint8_t", "PS_K_TO_I_20", K_TO_I_20, 16) + [""]
    source += c("uint8_t", "PS_K_TO_I_34", K_TO_I_34, 16) + [""]
    source += c("uint8_t", "PS_MAP_10_TO_20", MAP_10_TO_20, 20) + [""]
    source += c("uint8_t", "PS_MAP_10_TO_34", MAP_10_TO_34, 17) + [""]
    source += c("uint8_t", "PS_MAP_20_TO_34", ["{%d, %d}" % p for p in MAP_20_TO_34], 8, dims="[34][2]") + [""]
    for name, freqs, qmf_of in [("20", F_20, QMF_OF_20), ("34", F_34, QMF_OF_34)]:
        phi, links, coef = decorrelator(freqs, qmf_of)
        n = len(freqs)
        source += c("int32_t", "PS_DECOR_PHI_" + name, phi, 8, dims="[%d][2]" % n) + [""]
        source += c("int32_t", "PS_DECOR_LINK_" + name, links, 6, dims="[%d][3][2]" % n) + [""]
        source += c("int32_t", "PS_DECOR_A_" + name, coef, 6, dims="[%d][3]" % n) + [""]
    source += c("int32_t", "PS_PHASE_SMOOTH", phase_smoothing(), 8, dims="[8][8][8][2]") + [""]
    tablegen.write_pair(out_dir, "ps_dsp_tables", header + tablegen.NAMESPACE_END,
                        source + tablegen.NAMESPACE_END)


if __name__ == "__main__":
    main()
