// SPDX-License-Identifier: BSD-2-Clause
// Every text the library can hand the host comes out in plain words, with the library's
// own text in parentheses.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "host/decode/messages.h"

#ifndef VEDOVER_SOURCE_DIR
#error "VEDOVER_SOURCE_DIR must name the source tree"
#endif

using namespace vedover::host;

namespace {

// The library's texts, as its message table writes them, with numbers in place of the
// conversions and without a trailing newline.
std::vector<std::string> library_texts() {
    std::ifstream in(std::string(VEDOVER_SOURCE_DIR) + "/src/common/messages.h");
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    std::vector<std::string> texts;
    const std::regex entry(R"re(constexpr char \w+\[\] = "((?:[^"\\]|\\.)*)")re");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), entry); it != std::sregex_iterator(); ++it) {
        std::string t = std::regex_replace((*it)[1].str(), std::regex("%d"), "7");
        t = std::regex_replace(t, std::regex(R"(\\n$)"), "");
        texts.push_back(t);
    }
    return texts;
}

}  // namespace

TEST(Messages, EveryLibraryTextHasPlainWords) {
    const std::vector<std::string> texts = library_texts();
    ASSERT_GT(texts.size(), 30u);
    for (const std::string &t : texts) {
        const std::string plain = plain_message(t);
        EXPECT_NE(plain, t) << "no plain words for: " << t;
        EXPECT_EQ(plain.size() > t.size() + 3 ? plain.substr(plain.size() - t.size() - 2) : "", "(" + t + ")") << plain;
    }
    EXPECT_EQ(plain_message("audio track 3 is not AAC"), "audio track 3 is not AAC");  // the host's own words
}
