// The INI syntax layer against git's own reader of the same grammar: every file
// of testdata/gitconfig reads to the entries `git config --list` shows, every key
// to the values `git config --get-all` gives, and every file of its invalid/
// folder fails in both, on the same line.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"
#include "internal/ini_parser.hpp"
#include "internal/read.hpp"
#include "module_source_dir.hpp"
#include "testsupport/testsupport.hpp"

namespace gcfgenv {
namespace {

using ::testing::HasSubstr;

const std::filesystem::path kCorpus = std::filesystem::path(ZELV_MODULE_SOURCE_DIR) / "testdata/gitconfig";

// Each char is passed to tolower as unsigned char, because tolower is only defined for values in
// that range or EOF.
std::string lower(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string readBytes(const std::filesystem::path& path) {
  // Binary mode passes "\r\n" and any byte-order mark through untouched, so the parser sees the
  // file's exact bytes.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One entry as git lists it: the full key, and the value unless the key has none.
struct Entry {
  std::string key;
  std::optional<std::string> value;
  bool operator==(const Entry&) const = default;
};

void PrintTo(const Entry& entry, std::ostream* os) {
  *os << entry.key << (entry.value ? "=" + *entry.value : std::string(" (no value)"));
}

std::vector<Entry> ourEntries(const std::vector<IniSection>& sections) {
  std::vector<Entry> entries;
  for (const IniSection& section : sections) {
    // git lower-cases section and key names but keeps subsection names as written, so only the
    // first two are lowered before comparing.
    const std::string prefix =
        lower(section.name) + (section.subsection ? "." + *section.subsection : std::string()) + ".";
    for (const IniVariable& variable : section.variables) {
      // A variable written without "=" has no value, which matches the valueless form git lists.
      entries.push_back(Entry{prefix + lower(variable.name), variable.value});
    }
  }
  return entries;
}

core::Result<testsupport::Outcome> git(std::vector<std::string> args) {
  // Without a system file, with HOME pointing nowhere, only the named file is read. LC_ALL=C keeps
  // git's messages untranslated, so "bad config line" can be searched for below.
  return testsupport::RunProcess(testsupport::Invocation{
      .args = std::move(args),
      .set_env = {{"GIT_CONFIG_NOSYSTEM", "1"}, {"HOME", "/nonexistent"}, {"LC_ALL", "C"}},
      .program = "/usr/bin/git",
  });
}

// `git config -z --list`: "key\nvalue\0" per entry, or "key\0" for a key without value.
std::vector<Entry> gitEntries(std::string_view listing) {
  std::vector<Entry> entries;
  while (!listing.empty()) {
    // Each item runs up to the next NUL. The min lets a final item without a terminator end the
    // loop. Example: "a.b\nc\0a.d\0" gives a.b = "c" and a.d with no value.
    const std::string_view item = listing.substr(0, listing.find('\0'));
    listing.remove_prefix(std::min(listing.size(), item.size() + 1));
    const std::size_t newline = item.find('\n');
    if (newline == std::string_view::npos) {
      entries.push_back(Entry{std::string(item), std::nullopt});
    } else {
      entries.push_back(Entry{std::string(item.substr(0, newline)), std::string(item.substr(newline + 1))});
    }
  }
  return entries;
}

std::vector<std::filesystem::path> corpus(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.is_regular_file()) {
      files.push_back(entry.path());
    }
  }
  // Sorting fixes the visiting order, so runs and traces are repeatable whatever order the
  // directory lists its files in.
  std::ranges::sort(files);
  return files;
}

TEST(GitConfigTest, EntriesMatchGitConfigList) {
  const auto files = corpus(kCorpus);
  ASSERT_FALSE(files.empty());
  for (const std::filesystem::path& file : files) {
    SCOPED_TRACE(file.string());
    const auto sections = parseIni(maybeSkipBOM(readBytes(file)));
    ASSERT_OK(sections);
    const std::vector<Entry> ours = ourEntries(*sections);

    const auto listed = git({"config", "-f", file.string(), "-z", "--list"});
    ASSERT_OK(listed);
    ASSERT_EQ(listed->status, 0) << listed->err;
    EXPECT_EQ(ours, gitEntries(listed->out));

    std::map<std::string, std::vector<std::string>> values;
    for (const Entry& entry : ours) {
      // Each key collects all of its values in file order. A valueless key is expected to come
      // back from --get-all as an empty string.
      values[entry.key].push_back(entry.value.value_or(""));
    }
    for (const auto& [key, want] : values) {
      const auto all = git({"config", "-f", file.string(), "-z", "--get-all", key});
      ASSERT_OK(all);
      std::vector<std::string> got;
      for (std::string_view out = all->out; !out.empty();) {
        const std::size_t end = out.find('\0');
        got.emplace_back(out.substr(0, end));
        out.remove_prefix(std::min(out.size(), end + 1));
      }
      EXPECT_EQ(got, want) << key;
    }
  }
}

TEST(GitConfigTest, MalformedFilesFailOnTheLineGitNames) {
  const auto files = corpus(kCorpus / "invalid");
  ASSERT_FALSE(files.empty());
  for (const std::filesystem::path& file : files) {
    SCOPED_TRACE(file.string());
    const auto listed = git({"config", "-f", file.string(), "--list"});
    ASSERT_OK(listed);
    ASSERT_NE(listed->status, 0);
    const std::size_t at = listed->err.find("bad config line ");
    ASSERT_NE(at, std::string::npos) << listed->err;
    // 16 is the length of "bad config line ". The line number runs from there to the next space.
    const std::string line = listed->err.substr(at + 16, listed->err.find(' ', at + 16) - (at + 16));
    // These files are parsed without maybeSkipBOM, so any leading mark reaches the parser as text.
    EXPECT_THAT(parseIni(readBytes(file)), ::core::testing::IsErrorWith(HasSubstr("line " + line + ":")));
  }
}

}  // namespace
}  // namespace gcfgenv
