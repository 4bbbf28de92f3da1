/*
 * Tests the schema check piece by piece and end to end. Statement splitting runs on hand-made
 * scripts, and table extraction and the engine comparison run on in-memory FileSets built by
 * files. The embedded scripts are then checked against fixed table lists, against a real sqlite3
 * and a PostgreSQL helper, and through a patched copy of the built program that must stop with
 * status 1. TempDir gives the process tests a scratch directory, and embeddedScripts pairs each
 * embedded script with the tables readSQL reads from it, so that each engine's own catalog can be
 * compared with that list.
 */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"
#include "internal/schema.hpp"
#include "module_source_dir.hpp"
#include "testsupport/testsupport.hpp"

namespace store {
namespace {

using core::testing::IsErrorWith;
using core::testing::IsOk;
using core::testing::IsOkAndHolds;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

TEST(ReadStatements, SplitsAtLineEndsWithSemicolons) {
  // Each pair is a script and the statements expected; the cases pin down readStatements' line
  // rules, not SQL parsing. In the quoted case, "--" cuts the first line to "INSERT INTO t VALUES
  // ('a", which lacks a ';' and so joins the next line.
  const std::pair<std::string_view, std::vector<std::string>> cases[] = {
      {"", {}},
      {"CREATE TABLE a (x INTEGER);\n", {"CREATE TABLE a (x INTEGER);"}},
      {"CREATE TABLE a (\n   x INTEGER,\n  y TEXT\n);\n", {"CREATE TABLE a ( x INTEGER, y TEXT );"}},
      {"  SELECT 1;   SELECT 2;  \nSELECT 3", {"SELECT 1;   SELECT 2;", "SELECT 3"}},
      {"-- comment\nSELECT 1; -- trailing\n--\n", {"SELECT 1;"}},
      // A "--" inside a quoted text still starts a comment.
      {"INSERT INTO t VALUES ('a--b;');\nSELECT 2;", {"INSERT INTO t VALUES ('a SELECT 2;"}},
      {"SELECT 1;\r\nSELECT 2;\r\n", {"SELECT 1;\r SELECT 2;\r"}},  // a carriage return ends no statement
      {"\tSELECT 1;\n", {"\tSELECT 1;"}},                           // only blanks are trimmed
      {"SELECT\n\n\n1;", {"SELECT 1;"}},
  };
  for (const auto& [script, want] : cases) {
    EXPECT_EQ(readStatements(script), want) << script;
  }
}

// Places the scripts at the paths readSQL looks up. The metrics scripts default to empty, which
// reads as no tables rather than as a missing file.
SchemaFiles files(std::string_view main_lite, std::string_view main_pg, std::string_view metrics_lite = "",
                  std::string_view metrics_pg = "") {
  return {FileSet({{"main/halvern-wy-db.lite.sql", main_lite}, {"main/halvern-wy-db.pg.sql", main_pg}}),
          FileSet({{"metrics/halvern-wy-db.lite.sql", metrics_lite},
                   {"metrics/halvern-wy-db.pg.sql", metrics_pg}})};
}

TEST(ReadSQL, TablesOfAScript) {
  // Covers what the CREATE TABLE pattern keeps and drops. The commented line, the lower-case
  // keywords and the nameless table give nothing, and the index is ignored. A name spread over
  // three lines is found once the lines are joined, and IF NOT EXISTS and the quotes stay in the
  // name. Sorting is by byte, so '"' and capital 'I' come before lower-case names.
  const std::string_view script =
      "-- CREATE TABLE commented (x INTEGER);\n"
      "create table lower (x INTEGER);\n"
      "CREATE TABLE\n"
      "   spread\n"
      "   (x INTEGER);\n"
      "CREATE TABLE zeta(x INTEGER);\n"
      "CREATE TABLE IF NOT EXISTS kept (x INTEGER);\n"
      "CREATE TABLE \"quoted\" (x INTEGER);\n"
      "CREATE TABLE (x INTEGER);\n"
      "CREATE INDEX spread_x ON spread (x);\n"
      "  CREATE   TABLE  alpha  ( x INTEGER );\n";
  const SchemaFiles set = files(script, "");
  EXPECT_THAT(readSQL(set, "main", "lite"),
              IsOkAndHolds(ElementsAre("\"quoted\"", "IF NOT EXISTS kept", "alpha", "spread", "zeta")));
  // The pg script is empty: readable, with no tables.
  EXPECT_THAT(readSQL(set, "main", "pg"), IsOkAndHolds(IsEmpty()));
  // An unknown kind builds a path no FileSet holds; the path appears twice, once from readSQL and
  // once from ReadFile.
  EXPECT_THAT(readSQL(set, "main", "mysql"),
              IsErrorWith("main/halvern-wy-db.mysql.sql: open main/halvern-wy-db.mysql.sql: file does not exist"));
}

TEST(BuildTableNamesMap, ComparesTheEnginesAsSortedLists) {
  // ab and ba differ in order and column types. Only the sorted names are compared, so every
  // pairing of them matches.
  const std::string_view ab = "CREATE TABLE a (x INTEGER);\nCREATE TABLE b (x INTEGER);\n";
  const std::string_view ba = "CREATE TABLE b (x BIGINT);\nCREATE TABLE a (x BIGINT);\n";
  auto same = buildTableNamesMap(files(ab, ba, ba, ab));
  ASSERT_THAT(same, IsOk());
  EXPECT_THAT((*same)["main"], ElementsAre("a", "b"));
  EXPECT_THAT((*same)["metrics"], ElementsAre("a", "b"));

  const std::string mismatch = "The SQLite and Postgres list of tables do not match.";
  // twice creates a second time: its sorted list {a, a, b} is longer than {a, b}.
  const std::string twice = std::string(ab) + "CREATE TABLE a (y INTEGER);\n";
  // The Postgres script lacks b.
  EXPECT_THAT(buildTableNamesMap(files(ab, "CREATE TABLE a (x INTEGER);")), IsErrorWith(mismatch));
  EXPECT_THAT(buildTableNamesMap(files(ab, twice)), IsErrorWith(mismatch));
  // main matches here, so this failure comes from the metrics store.
  EXPECT_THAT(buildTableNamesMap(files(ab, ab, ab, "CREATE TABLE c (x INTEGER);")), IsErrorWith(mismatch));

  // With both FileSets empty, the first read tried, main's SQLite script, gives the error.
  const SchemaFiles missing{FileSet({}), FileSet({})};
  EXPECT_THAT(buildTableNamesMap(missing),
              IsErrorWith("Failed to read SQLite file main/halvern-wy-db.lite.sql: "
                          "open main/halvern-wy-db.lite.sql: file does not exist"));
  // The SQLite script is present, so the failure moves on to the Postgres read.
  const SchemaFiles no_postgres{FileSet({{"main/halvern-wy-db.lite.sql", ab}}), FileSet({})};
  EXPECT_THAT(buildTableNamesMap(no_postgres), IsErrorWith(HasSubstr("Failed to read Postgres file main/")));
}

// The tables the shipped scripts create.
const std::vector<std::string> kMainTables = {
    "binaries", "binaries_macro_association", "bioconductor_migrated_transactions", "blocklist_rules",
    "blocklist_version", "cache_objects", "change_log", "change_log_state", "checkpoints", "cluster_nodes",
    "cookies", "cran_migrated_transactions", "curated_bioc_rsf_data", "curated_bioc_slot_meta",
    "curated_packages", "curated_packages_backup", "curated_resolved_closure", "curated_rsf_data",
    "device_flow_pkce", "device_flow_state", "email_outbox", "experimental_settings", "git_builders",
    "git_credentials", "git_package_builds", "git_plugin_builds", "git_tags", "job_launcher_jobs",
    "key_rotations", "large_objects", "macro_transaction_aliases", "macro_transactions", "metadata",
    "metadata_version", "oidc_keys", "package_insights_audit_events", "package_insights_commit_slots",
    "package_insights_content", "package_insights_content_packages", "package_insights_email_sends",
    "package_insights_finding_status", "package_insights_instances", "package_insights_mail_recipient_events",
    "package_insights_mail_recipients", "package_insights_package_usage", "package_insights_report_pages",
    "package_insights_reports", "package_insights_scan_runs", "package_insights_summary_deliveries",
    "package_insights_summary_sends", "package_insights_users", "package_links", "package_request_audit",
    "package_request_targets", "package_request_versions", "package_requests", "packages", "plugin_git_tags",
    "plugin_versions", "plugins", "pypi_migrated_transactions", "pypi_projects",
    "pypi_projects_macro_association", "queue", "queue_failure", "queue_group", "queue_permit", "repos",
    "repos_sources_map", "scheduler", "server_settings", "snapshot_ready", "source_member_sources",
    "source_pin_history", "source_pin_history_rsf", "sources", "store_metadata", "sync_stats", "tenants",
    "tokens", "upsi_aliases", "vsx_extension_versions", "vsx_extensions",
};
// Both lists are in sorted order, as readSQL returns them, because ElementsAreArray compares
// position by position.
const std::vector<std::string> kMetricsTables = {
    "daily_downloads", "downloads", "metrics_store_metadata", "named_daily_downloads",
    "pypi_daily_downloads", "pypi_downloads", "schedule",
};

TEST(EmbeddedScripts, CreateTheShippedTablesOnBothEngines) {
  auto names = buildTableNamesMap(embeddedSchemaFiles());
  ASSERT_THAT(names, IsOk());
  EXPECT_THAT((*names)["main"], ElementsAreArray(kMainTables));
  EXPECT_THAT((*names)["metrics"], ElementsAreArray(kMetricsTables));
}

// A directory of the test's own, removed with everything in it.
class TempDir {
 public:
  // mkdtemp replaces the X's in its buffer, which is why pattern is a mutable string passed
  // through data().
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelv-store-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

  // Writes a file below the directory and returns its path.
  std::filesystem::path Write(std::string_view name, std::string_view bytes) const {
    const std::filesystem::path file = path_ / name;
    // Binary mode writes the bytes unchanged. The temporary stream is closed at the end of the
    // statement, before the path is returned.
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }

 private:
  std::filesystem::path path_;
};

// The embedded script of a store and kind, and the tables the check reads in it.
struct Script {
  std::string directory;
  std::string kind;
  std::string_view bytes;
  std::vector<std::string> tables;
};

// A script is left out when either its read or its table list fails, so callers assert the count
// to catch a missing one.
std::vector<Script> embeddedScripts(std::string_view kind) {
  std::vector<Script> scripts;
  for (const std::string directory : {"main", "metrics"}) {
    const SchemaFiles& files = embeddedSchemaFiles();
    const std::string path = fmt::format("{}/halvern-wy-db.{}.sql", directory, kind);
    auto bytes = (directory == "main" ? files.main : files.metrics).ReadFile(path);
    auto tables = readSQL(files, directory, kind);
    if (bytes && tables) scripts.push_back({directory, std::string(kind), *bytes, *tables});
  }
  return scripts;
}

// getline splits at '\n', so a trailing newline yields no empty last element.
std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> out;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Runs each lite script in a fresh database file with sqlite3, stopping at the first error
// (-bail). It then lists the user tables in binary order, to match readSQL's byte sort.
TEST(EmbeddedScripts, ApplyToSQLite) {
  const std::filesystem::path sqlite = "/usr/bin/sqlite3";
  if (!std::filesystem::exists(sqlite)) GTEST_SKIP() << "no " << sqlite << " (Debian package sqlite3)";
  const TempDir dir;
  const auto scripts = embeddedScripts("lite");
  ASSERT_EQ(scripts.size(), 2u);
  for (const Script& script : scripts) {
    SCOPED_TRACE(script.directory);
    const auto file = dir.Write(script.directory + ".sql", script.bytes);
    auto run = testsupport::RunProcess(
        {.args = {"-bail", (dir.path() / (script.directory + ".db")).string(), ".read " + file.string(),
                  "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                  "ORDER BY name COLLATE BINARY;"},
         .program = sqlite});
    ASSERT_THAT(run, IsOk());
    ASSERT_EQ(run->status, 0) << run->err;
    EXPECT_EQ(run->err, "");
    // Equality means readSQL found exactly the tables SQLite created, in the same order.
    EXPECT_EQ(lines(run->out), script.tables);
  }
}

// The helper receives one file per store and prints lines of "<1-based file index> <table>";
// status 77 means no cluster could start, and the test is skipped.
TEST(EmbeddedScripts, ApplyToPostgreSQL) {
  const std::filesystem::path helper =
      std::filesystem::path(ZELV_MODULE_SOURCE_DIR) / "testdata/postgres-tables";
  const TempDir dir;
  const auto scripts = embeddedScripts("pg");
  ASSERT_EQ(scripts.size(), 2u);
  std::vector<std::string> args;
  for (const Script& script : scripts) args.push_back(dir.Write(script.directory + ".sql", script.bytes).string());
  auto run = testsupport::RunProcess({.args = args, .program = helper});
  ASSERT_THAT(run, IsOk());
  if (run->status == 77) GTEST_SKIP() << "no PostgreSQL cluster can start here: " << run->err;
  ASSERT_EQ(run->status, 0) << run->err;

  std::vector<std::vector<std::string>> created(scripts.size());
  for (const std::string& line : lines(run->out)) {
    const std::size_t blank = line.find(' ');
    ASSERT_NE(blank, std::string::npos) << line;
    // at() throws for an index outside 1 to scripts.size() instead of writing out of bounds.
    created.at(std::stoul(line.substr(0, blank)) - 1).push_back(line.substr(blank + 1));
  }
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    // Equality needs the helper to print each file's tables in the order readSQL sorts them.
    EXPECT_EQ(created[i], scripts[i].tables) << scripts[i].directory;
  }
}

// The built program with one table of one embedded script renamed, so that the
// engines' lists differ, stops before it reads its command line.
TEST(StartUp, MismatchStopsTheBuiltProgram) {
  auto program = testsupport::ProgramPath();
  ASSERT_THAT(program, IsOk());
  std::ifstream in(*program, std::ios::binary);
  ASSERT_TRUE(in) << "cannot read " << *program;
  // The whole program file is read into memory so that one table name can be patched.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  // A baseline run without a program path must succeed, so that the status 1 below comes from the
  // rename.
  auto unchanged = testsupport::RunProcess({.args = {"get"}});
  ASSERT_THAT(unchanged, IsOk());
  EXPECT_EQ(unchanged->status, 0) << unchanged->err;

  const std::string table = "CREATE TABLE tokens (";
  const std::size_t at = bytes.find(table);
  ASSERT_NE(at, std::string::npos) << "the schema scripts are not in " << *program;
  // The replacement has the same length, so every offset in the file stays put. Only the first
  // match is renamed, in one engine's main script, so that engine's main list differs from the
  // other's.
  bytes.replace(at, table.size(), "CREATE TABLE tokenz (");
  const TempDir dir;
  const auto patched = dir.Write("zelv-offline-downloader", bytes);
  // The copy needs execute permission to run.
  std::filesystem::permissions(patched, std::filesystem::perms::owner_all);

  auto run = testsupport::RunProcess({.args = {"get"}, .program = patched});
  ASSERT_THAT(run, IsOk());
  // The check fails before anything reaches standard output.
  EXPECT_EQ(run->status, 1);
  EXPECT_EQ(run->out, "");
  // One line: the line logger's date and time, then the message.
  EXPECT_THAT(run->err, ::testing::MatchesRegex("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
                                                 "The SQLite and Postgres list of tables do not match[.]\n"));
}

}  // namespace
}  // namespace store
