#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "python-packaging/version/version.hpp"

namespace pypkg::version {
namespace {

// kOrdinary: only versions held in their fast key. kMixed: also epochs, local
// labels, long releases, numbers past the fast key's fields and the zero
// version. Both draw from small pools, so that duplicates, equal spellings (1.0,
// 1, 1.0.0, v1.0) and ties are common.
enum class Mix { kOrdinary, kMixed };

std::vector<std::string> randomTexts(std::size_t n, std::uint64_t seed, Mix mix) {
  std::mt19937_64 random(seed);
  const auto pick = [&](std::initializer_list<const char*> pool) {
    return std::string(pool.begin()[random() % pool.size()]);
  };
  const auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
  // A number of a field whose fast-key bound is `bound`.
  const auto number = [&](std::uint64_t bound) {
    const std::uint64_t pool[] = {0, 1, 2, 10, bound - 1, bound};
    return std::to_string(pool[random() % (mix == Mix::kOrdinary ? 5 : 6)]);
  };
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) {
    if (mix == Mix::kMixed && chance(2)) {
      out.emplace_back();
      continue;
    }
    std::string text = chance(10) ? "v" : "";
    if (mix == Mix::kMixed && chance(10)) {
      text += pick({"0!", "1!", "2!"});
    }
    const std::size_t length = 1 + random() % (mix == Mix::kOrdinary ? 6 : 8);
    for (std::size_t k = 0; k < length; ++k) {
      if (k > 0) {
        text += '.';
      }
      text += number(std::uint64_t{1} << 32);
    }
    if (chance(30)) {
      text += pick({"a", "b", "rc", "RC", ".alpha", "c"}) + (chance(20) ? "" : number(1 << 20));
    }
    if (chance(20)) {
      text += pick({".post", "-", ".rev"}) + number(1 << 14);
    }
    if (chance(20)) {
      text += pick({".dev", "-dev"}) + (chance(20) ? "" : number(1 << 25));
    }
    if (mix == Mix::kMixed && chance(10)) {
      text += pick({"+abc", "+abc.1", "+abc.01", "+1", "+1.a", "+ABC"});
    }
    out.push_back(std::move(text));
  }
  return out;
}

std::vector<Version> parseAll(const std::vector<std::string>& texts) {
  std::vector<Version> versions;
  for (const std::string& text : texts) {
    if (text.empty()) {
      versions.emplace_back();
      continue;
    }
    auto v = Parse(text);
    EXPECT_TRUE(v.has_value()) << text;
    versions.push_back(v.value_or(Version()));
  }
  return versions;
}

// Sort must put every version where std::stable_sort by Compare does: the
// original texts tell equal versions apart.
void ExpectSortedLikeStableSort(const std::vector<std::string>& texts) {
  std::vector<Version> want = parseAll(texts);
  std::stable_sort(want.begin(), want.end(),
                   [](const Version& a, const Version& b) { return a.LessThan(b); });
  std::vector<Version> got = parseAll(texts);
  Sort(got);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].Original(), want[i].Original()) << "at " << i << " of " << got.size();
  }
}

TEST(Sort, MatchesStableSortByCompare) {
  for (const std::size_t n : {0, 1, 2, 3, 50, 1000, 20000}) {
    for (const Mix mix : {Mix::kOrdinary, Mix::kMixed}) {
      SCOPED_TRACE(testing::Message() << n << " versions, mix " << static_cast<int>(mix));
      ExpectSortedLikeStableSort(randomTexts(n, n + 440, mix));
    }
  }
}

TEST(Sort, KeysWithManyDifferingBits) {
  // Numbers from their fields' whole ranges: one to six release numbers, with
  // and without an epoch (sometimes past 64 bits) and pre-, post- and
  // development numbers, so that the bits where keys differ fill from one to
  // six words; a fifth of the versions repeat an earlier one, some with a label.
  for (std::size_t length = 1; length <= 6; ++length) {
    for (const bool segments : {false, true}) {
      SCOPED_TRACE(testing::Message() << length << " release numbers, segments: " << segments);
      std::mt19937_64 random(length);
      const auto below = [&](std::uint64_t bound) { return std::to_string(random() % bound); };
      std::vector<std::string> bare;
      std::vector<std::string> texts;
      for (int i = 0; i < 300; ++i) {
        if (!bare.empty() && random() % 5 == 0) {
          const char* labels[] = {"", "+x", "+x.1"};
          texts.push_back(bare[random() % bare.size()]);
          texts.back() += labels[random() % 3];
          continue;
        }
        std::string text;
        if (segments) {
          text += random() % 10 == 0 ? "18446744073709551616" : std::to_string(random());
          text += '!';
        }
        for (std::size_t k = 0; k < length; ++k) {
          if (k > 0) {
            text += '.';
          }
          text += below(std::uint64_t{1} << 32);
        }
        if (segments) {
          text += fmt::format("rc{}.post{}.dev{}", below(1 << 20), below(1 << 14), below(1 << 25));
        }
        bare.push_back(text);
        texts.push_back(std::move(text));
      }
      ExpectSortedLikeStableSort(texts);
    }
  }
}

TEST(Sort, KeepsTheOrderOfEqualVersions) {
  // Every fast key the same (no byte to sort on); then equal versions both with
  // a fast key (1.0, 0!1, 1.0.0.0.0.0.0.0) and without one (1.0+1, 1.0.0+1, 1.0+01).
  ExpectSortedLikeStableSort({"1.0", "1", "v1.0", "1.0.0", "1.0.0.0.0.0.0.0", "01.0"});
  ExpectSortedLikeStableSort({"1.0+1", "1.0.0", "0!1.0", "1.0+01", "1!0", "1.0", "0!1", "1.0.0.0.0.0.0.0",
                              "1.0+1.0", "1.0.0+1", "1"});
}

TEST(Sort, NoVersionWithoutEpochOrLabel) {
  ExpectSortedLikeStableSort({"1!2.0", "1.0+x", "1!1.0", "", "1.2.3.4.5.6.7", "1.0+a", "", "1!1"});
  ExpectSortedLikeStableSort({"1.0+b", "1.0+a", "1.0.0+a", "0.9+z", "1.0+a.0"});
  ExpectSortedLikeStableSort({"", "1.2.3.4.5.6.7", "", "1.2.3.4.5.6.7.0", "4294967296"});
}

}  // namespace
}  // namespace pypkg::version
