#include "core/line_filter.h"

#include <gtest/gtest.h>

#include <random>

namespace quorvane {
namespace {

using Texts = std::vector<std::string>;

TEST(LineFilter, PassesTheLinesHoldingOneOfItsTexts) {
  const LineFilter filter(Texts{"Handle[", "cells:", "Quantum Drive Arrived", "Jurisdiction"});
  const struct {
    const char* line;
    bool passes;
  } cases[] = {
      {"<t> Login Success - Handle[Kestrel] - Time", true},
      {"Handle[", true},  // the whole line
      {"streaming cells: 0 name: OOC_Daymar", true},
      {"... Entered Hurston Dynamics Jurisdiction", true},  // at the very end
      {"<Quantum Drive Arrived - Arrived at Final Destination>", true},
      {"Quantum Drive Arrive", false},  // one byte short
      {"Handle [Kestrel] cells : handle[", false},
      {"", false},
      {"ce", false},  // shorter than any text
      {"Entered Hurston \xC3\xBC Jurisdictio", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(filter.passes(c.line), c.passes) << c.line;
  }
}

TEST(LineFilter, WithoutUsableTextsEveryLinePasses) {
  // One text of fewer than two bytes switches the filter off, even beside a usable one.
  for (const Texts& texts : {Texts{}, Texts{"Handle[", "x"}, Texts{"", "cells:"}}) {
    const LineFilter filter(texts);
    EXPECT_TRUE(filter.passes_all());
    EXPECT_TRUE(filter.passes("anything at all"));
    EXPECT_TRUE(filter.passes(""));
  }
  EXPECT_TRUE(LineFilter().passes("noise"));
}

// The skipping search against a plain one, over lines and texts from a small
// alphabet, so that near misses, overlaps and texts inside texts are common.
TEST(LineFilter, FindsWhatAPlainSearchFinds) {
  // The fixed seed gives the same sequence in each run, so a failure can be repeated.
  std::mt19937 random(20261218);
  const auto word = [&](std::size_t length) {
    std::string text;
    // The byte 0xC3 is negative where char is signed, which matters if a byte serves as an index.
    for (std::size_t i = 0; i < length; ++i) text.push_back("ab[c\xC3"[random() % 5]);
    return text;
  };
  for (int round = 0; round < 300; ++round) {
    Texts texts;
    for (std::size_t count = 1 + random() % 4; texts.size() < count;) {
      // Two to seven bytes; a shorter text would make the filter pass every line.
      texts.push_back(word(2 + random() % 6));
    }
    const LineFilter filter(texts);
    for (int line_number = 0; line_number < 40; ++line_number) {
      const std::string line = word(random() % 30);
      bool holds = false;
      for (const std::string& text : texts) holds = holds || line.find(text) != std::string::npos;
      ASSERT_EQ(filter.passes(line), holds) << "line " << line << ", first text " << texts[0];
    }
  }
}

}  // namespace
}  // namespace quorvane
