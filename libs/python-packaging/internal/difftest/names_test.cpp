// Canonical names against packaging.utils.canonicalize_name.
//
// Deliberate differences: Python 3.11's character tables are Unicode 14.0 and
// ICU 72's are Unicode 15.0, so characters new in 15.0 are left out of the
// comparison (the test checks that every mismatch is one of them).

#include <unicode/uchar.h>

#include <random>
#include <unordered_map>

#include <gtest/gtest.h>

#include "core/utf8.hpp"
#include "python-packaging/internal/canonname/canonname.hpp"
#include "python-packaging/internal/difftest/oracle.hpp"

namespace pypkg::difftest {
namespace {

bool newInUnicode15(char32_t rune) {
  UVersionInfo age;
  u_charAge(static_cast<UChar32>(rune), age);
  return age[0] >= 15;
}

std::string utf8(char32_t rune) {
  std::string out;
  core::append_utf8(out, rune);
  return out;
}

TEST(DifferentialNames, EveryCodePointLowersAsPythonDoes) {
  const nlohmann::json question = nullptr;
  const auto answers = Ask("lowered", std::span(&question, 1));
  ASSERT_TRUE(answers) << answers.error().message();
  std::unordered_map<char32_t, std::string> theirs;
  for (const auto& pair : answers->front()) {
    theirs.emplace(pair[0].get<char32_t>(), pair[1].get<std::string>());
  }
  ASSERT_GT(theirs.size(), 1000u);
  int compared = 0;
  for (char32_t rune = 0; rune <= 0x10FFFF; ++rune) {
    // Unassigned and private-use characters have no case in either table.
    const auto type = u_charType(static_cast<UChar32>(rune));
    if (type == U_UNASSIGNED || type == U_PRIVATE_USE_CHAR || type == U_SURROGATE) {
      continue;
    }
    const std::string text = utf8(rune);
    const std::string ours = canonname::Normalize(text);
    const auto their = theirs.find(rune);
    const std::string_view want =
        their != theirs.end() ? std::string_view(their->second) : std::string_view(text);
    if (ours != want) {
      EXPECT_TRUE(newInUnicode15(rune)) << "U+" << std::hex << static_cast<uint32_t>(rune);
    } else if (their != theirs.end()) {
      ++compared;
    }
  }
  EXPECT_GT(compared, 1000);
}

// Names mixing cased letters of many scripts, capital sigma, case-ignorable and
// uncased characters and separators, so the final-sigma context is exercised.
std::vector<std::string> nameCorpus() {
  static constexpr char32_t kPool[] = {
      U'A',   U'b',   U'Z',   U'7',   U'-',    U'_',    U'.',   U' ', U'\'',
      U':',   0x03A3, 0x03A3, 0x03A3, 0x0391,  0x03C9,  0x0386,  // Greek: capital sigma, alpha, omega,
                                                                 // accented alpha
      0x00B7, 0x0301, 0x2019, 0x00AD, 0x02B0,  0x0345,  // case-ignorable: middle dot, acute, quote, soft
                                                        // hyphen, modifier h, ypogegrammeni
      0x0130, 0x0049, 0x212A, 0x2126, 0x1E9E,  0x00DF,  // dotted I, I, Kelvin, Ohm, capital and small sharp s
      0x0414, 0x0531, 0x1C90, 0x13A0, 0x10400, 0x01C5,  // Cyrillic, Armenian, Georgian Mtavruli, Cherokee,
                                                        // Deseret, titlecase
      0xFF21, 0x24B6, 0x2160, 0x4E2D, 0x0660,  0x1F600,  // full-width A, circled A, Roman numeral, CJK,
                                                         // Arabic digit, emoji
  };
  std::mt19937 random(508);
  std::uniform_int_distribution<size_t> pick(0, std::size(kPool) - 1);
  std::uniform_int_distribution<int> length(1, 10);
  std::vector<std::string> names = {
      "Django", "zope.interface", "typing_extensions", "--a--", "ΟΔΟΣ", "ΑΣ'Α", "ΑΣ.", "İstanbul", "ΣΑΣ ΣΑ",
  };
  for (int i = 0; i < 5000; ++i) {
    std::string name;
    for (int n = length(random); n > 0; --n) {
      core::append_utf8(name, kPool[pick(random)]);
    }
    names.push_back(std::move(name));
  }
  return names;
}

TEST(DifferentialNames, CorpusNormalisesAsPythonDoes) {
  const std::vector<std::string> names = nameCorpus();
  const std::vector<nlohmann::json> questions(names.begin(), names.end());
  const auto answers = Ask("names", questions);
  ASSERT_TRUE(answers) << answers.error().message();
  int mismatches = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string ours = canonname::Normalize(names[i]);
    if (ours != (*answers)[i].get<std::string>() && ++mismatches <= 10) {
      ADD_FAILURE() << names[i] << ": ours " << ours << ", packaging " << (*answers)[i];
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace pypkg::difftest
