// SPDX-License-Identifier: BSD-2-Clause
// The code trees against the measured code tables they are generated from: every codeword
// decodes to its value in exactly its length, and every leaf is one codeword.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tables/sbr_huffman_tables.h"

namespace vedover {
namespace {

// Walks each codeword of the code table file bit by bit through the tree its row names and checks
// that it ends on a leaf with the row's value. The map ties the table names of the file to the
// generated trees. The test goes through the same map again at the end, when the number of
// codewords per table is compared with the size of its tree.
const std::map<std::string, const SbrHuffmanTree *> &trees() {
    static const std::map<std::string, const SbrHuffmanTree *> all = {
        {"t_env_1_5", &SBR_T_ENV_1_5},   {"f_env_1_5", &SBR_F_ENV_1_5},     {"t_bal_1_5", &SBR_T_BAL_1_5},
        {"f_bal_1_5", &SBR_F_BAL_1_5},   {"t_env_3_0", &SBR_T_ENV_3_0},     {"f_env_3_0", &SBR_F_ENV_3_0},
        {"t_bal_3_0", &SBR_T_BAL_3_0},   {"f_bal_3_0", &SBR_F_BAL_3_0},     {"t_noise_3_0", &SBR_T_NOISE_3_0},
        {"t_noise_bal_3_0", &SBR_T_NOISE_BAL_3_0}, {"iid_df", &PS_IID_DF}, {"iid_dt", &PS_IID_DT},
        {"iid_fine_df", &PS_IID_FINE_DF}, {"iid_fine_dt", &PS_IID_FINE_DT}, {"icc_df", &PS_ICC_DF},
        {"icc_dt", &PS_ICC_DT},          {"ipd_df", &PS_IPD_DF},           {"opd_df", &PS_OPD_DF},
    };
    return all;
}

TEST(SbrHuffman, EveryCodewordDecodesToItsValue) {
    std::ifstream in(std::string(VEDOVER_SOURCE_DIR) + "/src/tables/gen/sbr_huffman_codes.tsv");
    ASSERT_TRUE(in) << "sbr_huffman_codes.tsv";
    std::string line;
    std::getline(in, line);
    std::map<std::string, int> codewords;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string table, word;
        int value = 0, length = 0;
        fields >> table >> value >> length >> word;
        const SbrHuffmanTree &tree = *trees().at(table);
        // A bit picks one of the node's two children: zero or more is the next node, negative is a
        // leaf. As child starts at 0, a row with an empty word fails the leaf check below.
        int node = 0, child = 0;
        for (size_t i = 0; i < word.size(); ++i) {
            child = tree.nodes[node][word[i] - '0'];
            if (i + 1 < word.size()) {
                ASSERT_GE(child, 0) << table << " " << word << ": a leaf before its end";
                node = child;
            }
        }
        ASSERT_LT(child, 0) << table << " " << word;
        EXPECT_EQ(child + SBR_HUFF_LEAF, value) << table << " " << word;
        EXPECT_LE(length, tree.longest);
        ++codewords[table];
    }
    // Going through the trees and not the counts makes a tree without rows fail too, since its
    // count is then created as 0.
    for (const auto &[name, tree] : trees()) {
        EXPECT_EQ(codewords[name], tree->node_count + 1) << name;  // a full binary tree: leaves = nodes + 1
    }
}

}  // namespace
}  // namespace vedover
