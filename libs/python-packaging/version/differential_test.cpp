// Compares this module with Debian's python3-packaging (23.0) on a generated
// corpus: which texts parse, their normalised text, the order of all accepted
// versions, and whether specifier sets contain versions (pre-releases allowed).
// Every mismatch fails, except the cases listed below where this module
// deliberately answers otherwise.

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include <gtest/gtest.h>
#include <re2/re2.h>
#include <nlohmann/json.hpp>

#include "internal/text.hpp"
#include "module_source_dir.hpp"
#include "python-packaging/internal/difftest/oracle.hpp"
#include "python-packaging/version/specifiers.hpp"
#include "python-packaging/version/version.hpp"

namespace pypkg::version {
namespace {

// Corpus ------------------------------------------------------------------------

// Deterministic on every platform: the raw engine output is specified by the
// standard, unlike the distributions.
class Rng {
 public:
  std::uint64_t Below(std::uint64_t n) { return engine_() % n; }
  bool Percent(std::uint64_t p) { return Below(100) < p; }
  template <class T>
  const T& Pick(const std::vector<T>& items) {
    return items[Below(items.size())];
  }

 private:
  std::mt19937_64 engine_{20261101};
};

std::string Digits(Rng& rng, std::size_t count) {
  std::string out(1, static_cast<char>('1' + rng.Below(9)));
  while (out.size() < count) {
    out += static_cast<char>('0' + rng.Below(10));
  }
  return out;
}

// Numbers of every size, with the fast key's field limits on both sides.
std::string Number(Rng& rng) {
  static const std::vector<std::string> kBoundaries = {"1048575",
                                                       "1048576",
                                                       "16383",
                                                       "16384",
                                                       "33554431",
                                                       "33554432",
                                                       "4294967295",
                                                       "4294967296",
                                                       "9223372036854775807",
                                                       "9223372036854775808",
                                                       "18446744073709551615",
                                                       "18446744073709551616"};
  switch (rng.Below(20)) {
    case 0: return "0";
    case 1: return "0" + std::to_string(rng.Below(10));  // a leading zero
    case 2: return "00" + std::to_string(rng.Below(100));
    case 3: return rng.Pick(kBoundaries);
    case 4: return Digits(rng, 20 + rng.Below(30));  // beyond 64 bits
    case 5: return rng.Percent(10) ? Digits(rng, 100 + rng.Below(200)) : std::to_string(rng.Below(1000));
    default: return std::to_string(rng.Below(rng.Percent(70) ? 4 : 30));
  }
}

std::string Separator(Rng& rng) {
  return rng.Pick(std::vector<std::string>{"", "", ".", "-", "_"});
}

// One version in a random spelling: each segment kind at random, alternative
// words and separators, case, a leading "v" and surrounding white space. With
// `canonical` the normalised spelling (what most versions in the wild look like).
std::string RandomVersion(Rng& rng, bool canonical) {
  std::string out;
  if (!canonical && rng.Percent(8)) {
    out += rng.Pick(std::vector<std::string>{"v", "V"});
  }
  if (!canonical && rng.Percent(12)) {
    out += Number(rng) + "!";
  }
  const std::size_t count = rng.Percent(80) ? 1 + rng.Below(4) : 1 + rng.Below(10);
  for (std::size_t i = 0; i < count; ++i) {
    out += (i > 0 ? "." : "") + Number(rng);
  }
  if (rng.Percent(35)) {
    static const std::vector<std::vector<std::string>> kPre = {
        {"a", "alpha"}, {"b", "beta"}, {"rc", "c", "pre", "preview"}};
    const std::vector<std::string>& words = rng.Pick(kPre);
    if (canonical) {
      out += words.front() + Number(rng);
    } else {
      out += Separator(rng) + rng.Pick(words) + Separator(rng) + (rng.Percent(80) ? Number(rng) : "");
    }
  }
  if (rng.Percent(25)) {
    if (canonical) {
      out += ".post" + Number(rng);
    } else if (rng.Percent(25)) {
      out += "-" + Number(rng);  // the implicit post-release
    } else {
      out += Separator(rng) + rng.Pick(std::vector<std::string>{"post", "rev", "r"}) + Separator(rng) +
             (rng.Percent(80) ? Number(rng) : "");
    }
  }
  if (rng.Percent(25)) {
    out += canonical ? ".dev" + Number(rng)
                     : Separator(rng) + "dev" + Separator(rng) + (rng.Percent(80) ? Number(rng) : "");
  }
  if (!canonical && rng.Percent(15)) {
    static const std::vector<std::string> kPieces = {"abc", "ubuntu", "cu118", "local", "x",
                                                     "0",   "007",    "12",    "Z9"};
    out += "+" + rng.Pick(kPieces);
    for (std::size_t n = rng.Below(4); n > 0; --n) {
      out += rng.Pick(std::vector<std::string>{".", "-", "_"}) +
             (rng.Percent(50) ? rng.Pick(kPieces) : std::to_string(rng.Below(20)));
    }
  }
  if (!canonical && rng.Percent(15)) {
    for (char& c : out) {
      if (rng.Percent(50)) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      }
    }
  }
  if (!canonical && rng.Percent(8)) {
    static const std::vector<std::string> kSpace = {" ", "\t", "\n", "\r", "\f", "\v", "  \t"};
    out = rng.Pick(kSpace) + out + rng.Pick(kSpace);
  }
  return out;
}

// A small change that usually breaks a version: a stray character, a lost or
// doubled one, a cut.
std::string Mutate(Rng& rng, std::string text) {
  static const std::string kStray = " .-_+!*aXz~/;";
  const std::size_t at = rng.Below(text.size() + 1);
  switch (rng.Below(5)) {
    case 0: text.insert(at, 1, kStray[rng.Below(kStray.size())]); break;
    case 1:
      if (at < text.size()) text.erase(at, 1);
      break;
    case 2:
      if (at < text.size()) text.insert(at, 1, text[at]);
      break;
    case 3: text = text.substr(0, at); break;
    default:
      if (at < text.size()) text[at] = kStray[rng.Below(kStray.size())];
      break;
  }
  return text;
}

// Cases from the edge lists, spelled out.
const std::vector<std::string> kFixedVersions = {
    "",
    " ",
    "1.0 beta",
    "1..0",
    "+local",
    "1.0+",
    "1.0-",
    " V1.0RC1 ",
    "1.0-1",
    "1.0.post",
    "1.0-r5",
    "1.0rev",
    "1.0a",
    "1.0c1",
    "1.0preview2",
    "1.0-ALPHA.3",
    "1.0-dev",
    "1.0.dev",
    "1!2.0",
    "0!1.0",
    "1.01.000",
    "1.0+ABC.007-x",
    "1.0+000",
    "1.0a1.post2.dev3+u4",
    "123456789012345678901234567890",
    "1.0.dev0",
    "1.0a0.dev1",
    "1.0a0",
    "1.0a1",
    "1.0b0",
    "1.0rc1",
    "1.0",
    "1.0+abc",
    "1.0+abc.1",
    "1.0+1",
    "1.0.post0.dev1",
    "1.0.post0",
    "1.0.post1",
    "1.1.dev0",
    "1.0.0",
    "1",
    "1.0.0.0.0.0.0.0",
    "1.0+abc.01",
    "1.2.3.4.5.6.7",
    "1.2.3.4.5.6",
    "4294967296.0",
    "4294967295.0",
    "1.0a1048576",
    "1.0a1048575",
    "1.0.post16384",
    "1.0.post16383",
    "1.0.dev33554432",
    "1.0.dev33554431",
    "1!0.1",
    "2.0",
    "0!2.0",
    "3000000000.0",
    "0",
    "1.0c-1",
    "1.0.pre.1",
    "1.0+\u212A",
    "1.0+\u017F",
    "v1!1.0",
    "1.0-0",
    "1.0a1a2",
    "1.0dev1.post1",
    "1.0.post1a1",
    "1.0+a..b",
};

// Cases where this module deliberately answers otherwise.
struct KnownDifference {
  std::string text;
  bool python_accepts;
  bool we_accept;
  const char* reason;
};

const std::vector<KnownDifference>& KnownParseDifferences() {
  static const std::vector<KnownDifference> cases = {
      {"\u00A01.0", true, false, "white space is ASCII here; Python's \\s also takes Unicode spaces"},
      {"1.0\u2003", true, false, "white space is ASCII here; Python's \\s also takes Unicode spaces"},
      {"1.0\u0085", true, false, "white space is ASCII here; Python's \\s also takes Unicode spaces"},
      {"\x1c"
       "1.0",
       true, false, "white space is ASCII here; Python's \\s also takes the separators 0x1C-0x1F"},
      {"1.0prev\u0131ew1", true, false,
       "Python's case-insensitive match lets the dotless i stand for i; case folding here does not"},
      {"1.0+\u0131", true, false,
       "Python's case-insensitive match lets the dotless i stand for i; case folding here does not"},
      {std::string(5000, '1'), false, true, "Python refuses to convert integers of more than 4300 digits"},
      {"1." + std::string(4500, '2'), false, true,
       "Python refuses to convert integers of more than 4300 digits"},
  };
  return cases;
}

// Versions whose order differs: Python keeps the unnormalised word "poſt" (long
// s) in its comparison key, so it sorts them apart from the same ".post"; here
// the word is normalised like every other spelling of "post".
const std::vector<std::string> kKnownOrderDifferences = {"1.0po\u017Ft1", "2.0PO\u017FT"};

std::vector<std::string> MakeVersions() {
  Rng rng;
  std::vector<std::string> out = kFixedVersions;
  for (int i = 0; i < 2400; ++i) {
    out.push_back(RandomVersion(rng, true));
  }
  for (int i = 0; i < 2400; ++i) {
    out.push_back(RandomVersion(rng, false));
  }
  for (int i = 0; i < 900; ++i) {
    out.push_back(Mutate(rng, RandomVersion(rng, rng.Percent(50))));
  }
  for (const KnownDifference& d : KnownParseDifferences()) {
    out.push_back(d.text);
  }
  out.insert(out.end(), kKnownOrderDifferences.begin(), kKnownOrderDifferences.end());
  return out;
}

// Specifier sets and candidates built from versions close to one another, so
// that the edge rules of every operator are met often.
std::vector<std::pair<std::string, std::string>> MakePairs(const std::vector<std::string>& corpus) {
  Rng rng;
  static const std::vector<std::string> kBases = {"0",     "0.9", "1",   "1.0",  "1.0.0", "1.0.1", "1.1",
                                                  "1.4.5", "2.0", "2.2", "10.0", "1!1.0", "1!2.2"};
  static const std::vector<std::string> kSuffixes = {
      "",      "",        "a1",       "b2",          "rc1",       ".post1", ".post2", ".dev0",
      ".dev3", "a1.dev1", "a1.post1", ".post1.dev2", "rc1.post1", "-1",     "C1",     ".RC2"};
  static const std::vector<std::string> kLocals = {"", "", "", "+local", "+1", "+abc.5"};
  const auto multi = [](const std::string& base) { return base.find('.') != std::string::npos; };

  std::vector<std::string> plain;  // corpus versions usable as operands: parse, no local, no blanks
  for (const std::string& text : corpus) {
    auto v = Parse(text);
    if (v && v->Local().empty() && text.find_first_of(" \t\n\r\f\v") == std::string::npos &&
        text.size() < 60) {
      plain.push_back(text);
    }
  }

  const auto clause = [&](const std::string& candidate) -> std::string {
    std::string base = rng.Pick(kBases);
    std::string suffix = rng.Pick(kSuffixes);
    if (rng.Percent(15)) {
      base = rng.Pick(plain);
      suffix = "";
    }
    switch (rng.Below(11)) {
      case 0: return "==" + base + suffix + (rng.Percent(30) ? rng.Pick(kLocals) : "");
      case 1: return "!=" + base + suffix + (rng.Percent(30) ? rng.Pick(kLocals) : "");
      case 2: return "<" + base + suffix;
      case 3: return ">" + base + suffix;
      case 4: return "<=" + base + suffix;
      case 5: return ">=" + base + suffix;
      case 6: {
        std::string b = rng.Pick(kBases);
        while (!multi(b)) {
          b = rng.Pick(kBases);
        }
        return "~=" + std::string(rng.Percent(10) ? "v" : "") + b + suffix;
      }
      case 7: return "==" + rng.Pick(kBases) + ".*";
      case 8: return "!=" + rng.Pick(kBases) + ".*";
      case 9: {
        auto v = Parse(candidate);
        std::string text = rng.Percent(60) && v ? v->String() : base + suffix;
        if (rng.Percent(30)) {
          for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        return "===" + text;
      }
      default: return std::string(rng.Pick(std::vector<std::string>{"== ", ">= ", "< "})) + base + suffix;
    }
  };

  std::vector<std::pair<std::string, std::string>> out;
  for (int i = 0; i < 6000; ++i) {
    const std::string candidate =
        rng.Percent(75) ? rng.Pick(kBases) + rng.Pick(kSuffixes) + rng.Pick(kLocals) : rng.Pick(plain);
    std::string set = clause(candidate);
    for (std::size_t n = rng.Below(3); n > 0; --n) {
      set += rng.Pick(std::vector<std::string>{",", ", ", " , "}) + clause(candidate);
    }
    out.emplace_back(set, candidate);
  }
  return out;
}

// Known differences of the operators ---------------------------------------------
//
// Within each documented class the answer python3-packaging 23.0 gives is worked
// out by its own rule, so these pairs are checked too: against that answer.

Version Must(std::string_view text) {
  return *Parse(text);
}

struct Deviation {
  bool python;  // the answer of python3-packaging 23.0
  const char* reason;
};

constexpr const char* kEpochPrefix =
    "prefix matching: packaging 23.0 keeps the epoch glued to the first release number (\"1!1\"), so it "
    "neither "
    "pads the candidate's release with zeros nor splits \"1!1rc1\"";
constexpr const char* kLessThanPost =
    "<V.postN: packaging 23.0 refuses every pre-release of V's release; here only those from V.postN.dev0 on "
    "are "
    "refused (1.0a1 passes <1.0.post1)";
constexpr const char* kGreaterThanBase =
    ">V: packaging 23.0 refuses post-releases and local versions of V's base release; here those of V "
    "itself, as "
    "PEP 440 says (1.0b1.post1 passes >1.0a1)";

// packaging 23.0's split: by "." alone, so an epoch stays on the first number.
std::vector<std::string> Split23(std::string_view text) {
  static const RE2 number_and_pre("^([0-9]+)((?:a|b|c|rc)[0-9]+)$");
  std::vector<std::string> out;
  for (std::size_t start = 0;;) {
    const std::size_t dot = text.find('.', start);
    const std::string piece(text.substr(start, dot - start));
    std::string number;
    std::string pre;
    if (RE2::FullMatch(piece, number_and_pre, &number, &pre)) {
      out.push_back(number);
      out.push_back(pre);
    } else {
      out.push_back(piece);
    }
    if (dot == std::string_view::npos) {
      return out;
    }
    start = dot + 1;
  }
}

// packaging 23.0's "==prefix.*" for a candidate.
bool Packaging23PrefixMatch(std::string_view prefix, const Version& v) {
  const auto spec = Parse(prefix);
  const std::vector<std::string> split_spec = Split23(spec ? spec->String() : std::string(prefix));
  std::vector<std::string> candidate = Split23(trimmedRelease(Must(v.Public())));
  const auto digits = [](const std::vector<std::string>& split) {
    return static_cast<std::size_t>(
        std::find_if_not(split.begin(), split.end(), [](const std::string& e) { return isASCIIDigits(e); }) -
        split.begin());
  };
  const std::size_t k = digits(candidate);
  const std::size_t m = digits(split_spec);
  if (m > k) {
    candidate.insert(candidate.begin() + static_cast<std::ptrdiff_t>(k), m - k, "0");
  }
  return candidate.size() >= split_spec.size() &&
         std::equal(split_spec.begin(), split_spec.end(), candidate.begin());
}

// packaging 23.0's answer for a clause where it differs from ours for one of
// the reasons above; nothing where the answers agree or no reason applies.
std::optional<Deviation> Packaging23Deviation(const Specifier& clause, const Version& v) {
  const std::string_view op = clause.Operator();
  const std::string_view operand = clause.Version();
  const bool ours = clause.Check(v);
  const auto differs = [&](bool python, const char* reason) {
    return python == ours ? std::nullopt : std::optional<Deviation>(Deviation{python, reason});
  };
  const bool wildcard = operand.ends_with(".*");
  if ((op == "==" || op == "!=") && wildcard) {
    if (v.Epoch().IsNull()) {
      return std::nullopt;
    }
    const bool match = Packaging23PrefixMatch(operand.substr(0, operand.size() - 2), v);
    return differs(op == "==" ? match : !match, kEpochPrefix);
  }
  const auto o = Parse(operand);
  if (!o) {
    return std::nullopt;
  }
  if (op == "~=") {
    if (v.Epoch().IsNull()) {
      return std::nullopt;
    }
    std::vector<std::string> split = Split23(operand);
    split.erase(
        std::find_if_not(split.begin(), split.end(), [](const std::string& e) { return isNotSuffix(e); }),
        split.end());
    std::string prefix;
    for (std::size_t i = 0; i + 1 < split.size(); ++i) {
      prefix += (i > 0 ? "." : "") + split[i];
    }
    return differs(Must(v.Public()).GreaterThanOrEqual(*o) && Packaging23PrefixMatch(prefix, v),
                   kEpochPrefix);
  }
  const Version base_v = Must(v.BaseVersion());
  const Version base_o = Must(o->BaseVersion());
  if (op == "<" && o->IsPostRelease() && !o->IsPreRelease() && v.IsPreRelease() && base_v.Equal(base_o)) {
    return differs(false, kLessThanPost);
  }
  if (op == ">") {
    const auto post_base = postBase(v);
    const bool python_excludes = (!o->IsPostRelease() && v.IsPostRelease() && base_v.Equal(base_o)) ||
                                 (!v.Local().empty() && base_v.Equal(base_o));
    const bool we_exclude = (!o->IsPostRelease() && v.IsPostRelease() && post_base && post_base->Equal(*o)) ||
                            (!v.Local().empty() && Must(v.Public()).Equal(*o));
    if (python_excludes != we_exclude) {
      return differs(v.GreaterThan(*o) && !python_excludes, kGreaterThanBase);
    }
  }
  return std::nullopt;
}

// Oracle --------------------------------------------------------------------------

struct OracleAnswers {
  std::vector<std::optional<std::string>> normal;
  std::vector<std::optional<long>> ranks;
  std::vector<std::optional<bool>> contains;
};

OracleAnswers AskPython(const std::vector<std::string>& versions,
                        const std::vector<std::pair<std::string, std::string>>& pairs) {
  const std::string script =
      (std::filesystem::path(ZELV_MODULE_SOURCE_DIR) / "testdata" / "pep440_oracle.py").string();
  const nlohmann::json input = {{"versions", versions}, {"pairs", pairs}};
  const auto output = difftest::RunPython(std::vector<std::string>{script}, input.dump(-1, ' ', true));
  OracleAnswers answers;
  if (!output) {
    ADD_FAILURE() << "python3-packaging gave no answer (is it installed? scripts/setup): "
                  << output.error().message();
    return answers;
  }
  const nlohmann::json result = nlohmann::json::parse(*output, nullptr, false);
  if (result.is_discarded()) {
    ADD_FAILURE() << "python3-packaging gave no JSON: " << output->substr(0, 200);
    return answers;
  }
  for (const auto& n : result["versions"]) {
    answers.normal.push_back(n.is_null() ? std::nullopt : std::optional<std::string>(n.get<std::string>()));
  }
  for (const auto& r : result["ranks"]) {
    answers.ranks.push_back(r.is_null() ? std::nullopt : std::optional<long>(r.get<long>()));
  }
  for (const auto& c : result["contains"]) {
    answers.contains.push_back(c.is_null() ? std::nullopt : std::optional<bool>(c.get<bool>()));
  }
  return answers;
}

class Differential : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    versions_ = new std::vector<std::string>(MakeVersions());
    pairs_ = new std::vector<std::pair<std::string, std::string>>(MakePairs(*versions_));
    python_ = new OracleAnswers(AskPython(*versions_, *pairs_));
  }
  static void TearDownTestSuite() {
    delete versions_;
    delete pairs_;
    delete python_;
  }

  static const std::vector<std::string>& versions() { return *versions_; }
  static const std::vector<std::pair<std::string, std::string>>& pairs() { return *pairs_; }
  static const OracleAnswers& python() { return *python_; }

 private:
  static inline std::vector<std::string>* versions_ = nullptr;
  static inline std::vector<std::pair<std::string, std::string>>* pairs_ = nullptr;
  static inline OracleAnswers* python_ = nullptr;
};

TEST_F(Differential, CorpusIsLargeAndVaried) {
  EXPECT_GE(versions().size(), 5000U);
  EXPECT_GE(pairs().size(), 5000U);
  std::size_t accepted = 0;
  std::size_t beyond_64_bits = 0;
  for (const std::string& text : versions()) {
    if (auto v = Parse(text)) {
      ++accepted;
      for (const part::BigInt& n : v->Release()) {
        beyond_64_bits += n.IsUint64() ? 0 : 1;
      }
    }
  }
  EXPECT_GE(accepted, 4000U);
  EXPECT_LE(accepted, versions().size() - 400);  // the mutations are mostly refused
  EXPECT_GE(beyond_64_bits, 100U);
}

TEST_F(Differential, ParseAcceptanceAndNormalisedText) {
  ASSERT_EQ(python().normal.size(), versions().size());
  std::map<std::string, const KnownDifference*> known;
  for (const KnownDifference& d : KnownParseDifferences()) {
    known[d.text] = &d;
  }
  for (std::size_t i = 0; i < versions().size(); ++i) {
    const std::string& text = versions()[i];
    const auto ours = Parse(text);
    const std::optional<std::string>& theirs = python().normal[i];
    if (auto it = known.find(text); it != known.end()) {
      EXPECT_EQ(theirs.has_value(), it->second->python_accepts) << it->second->reason;
      EXPECT_EQ(ours.has_value(), it->second->we_accept) << it->second->reason;
      continue;
    }
    ASSERT_EQ(ours.has_value(), theirs.has_value()) << nlohmann::json(text).dump();
    if (ours) {
      EXPECT_EQ(ours->String(), *theirs) << nlohmann::json(text).dump();
    }
  }
}

TEST_F(Differential, OrderOfAllAcceptedVersions) {
  ASSERT_EQ(python().ranks.size(), versions().size());
  const std::set<std::string> excluded(kKnownOrderDifferences.begin(), kKnownOrderDifferences.end());
  struct Entry {
    Version version;
    long python_rank;
    std::size_t index;
  };
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < versions().size(); ++i) {
    auto v = Parse(versions()[i]);
    if (v && python().ranks[i] && !excluded.contains(versions()[i])) {
      entries.push_back({*std::move(v), *python().ranks[i], i});
    }
  }
  ASSERT_GE(entries.size(), 4000U);

  // Sort by our order and check that Python's ranks rise with ours: equal where
  // ours says equal, strictly higher where ours says higher.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.version.LessThan(b.version); });
  for (std::size_t i = 1; i < entries.size(); ++i) {
    const Entry& a = entries[i - 1];
    const Entry& b = entries[i];
    const int ours = a.version.Compare(b.version);
    const int theirs = a.python_rank < b.python_rank ? -1 : (a.python_rank > b.python_rank ? 1 : 0);
    ASSERT_EQ(ours, theirs) << nlohmann::json(versions()[a.index]).dump() << " vs "
                            << nlohmann::json(versions()[b.index]).dump();
  }
  for (const std::string& text : kKnownOrderDifferences) {
    const auto i =
        static_cast<std::size_t>(std::find(versions().begin(), versions().end(), text) - versions().begin());
    EXPECT_EQ(Parse(text)->String(), python().normal[i]) << "the text forms agree; only the order differs";
  }
}

TEST_F(Differential, ContainmentWithPreReleasesAllowed) {
  ASSERT_EQ(python().contains.size(), pairs().size());
  std::map<std::string, int> listed;
  for (std::size_t i = 0; i < pairs().size(); ++i) {
    const auto& [text, candidate] = pairs()[i];
    const auto set = NewSpecifiers(text);
    ASSERT_TRUE(set.has_value()) << text << ": " << set.error().message();
    ASSERT_EQ(set->groups().size(), 1U) << text;
    ASSERT_TRUE(python().contains[i].has_value())
        << "python3-packaging refused " << text << " or " << candidate;
    const Version v = Must(candidate);
    bool predicted = true;  // python3-packaging's answer, with the listed differences
    const char* reason = nullptr;
    for (const Specifier& clause : set->List()) {
      const std::optional<Deviation> deviation = Packaging23Deviation(clause, v);
      predicted = predicted && (deviation ? deviation->python : clause.Check(v));
      reason = deviation ? deviation->reason : reason;
    }
    if (reason != nullptr) {
      ++listed[reason];
      EXPECT_EQ(predicted, *python().contains[i]) << text << " contains " << candidate << ": " << reason;
      continue;
    }
    EXPECT_EQ(set->Check(v), *python().contains[i]) << text << " contains " << candidate;
  }
  for (const auto& [reason, count] : listed) {
    std::printf("%5d pairs answered otherwise than python3-packaging 23.0: %s\n", count, reason.c_str());
  }
}

}  // namespace
}  // namespace pypkg::version
