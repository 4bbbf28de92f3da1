/*
 * Checks at start-up that the SQLite and PostgreSQL schema scripts compiled into the program
 * create the same tables for the main store and for the metrics store. embeddedSchemaFiles holds
 * the scripts in two FileSets keyed by path; readStatements splits a script into statements,
 * readSQL pulls out and sorts the CREATE TABLE names, and buildTableNamesMap compares the two
 * engines for each store. Init runs this once and exits with status 1 on any failure. Otherwise it
 * stores the sorted lists in the two tableSets that mainTableSet and metricsTableSet return.
 */
#include "store/schema.hpp"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>
#include <re2/re2.h>

#include "internal/schema.hpp"
#include "slog/line_logger.hpp"

namespace store {

namespace embedded {
std::string_view mainLite();
std::string_view mainPostgres();
std::string_view metricsLite();
std::string_view metricsPostgres();
}  // namespace embedded

namespace {

// Written once by Init before other threads start, only read afterwards.
tableSet& mainSet() {
  // Built on first call; its table list stays empty until Init assigns it.
  static tableSet set{"main", {}, getCoreConnectionString, "store_metadata"};
  return set;
}

tableSet& metricsSet() {
  static tableSet set{"metrics", {}, getMetricsConnectionString, "metrics_store_metadata"};
  return set;
}

// Trims spaces only, not tabs or carriage returns; an empty or all-space text gives an empty view.
std::string_view trimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

core::Result<std::string_view> FileSet::ReadFile(std::string_view path) const {
  const auto found = files_.find(path);
  if (found == files_.end()) return core::fail("open {}: file does not exist", path);
  return found->second;
}

const SchemaFiles& embeddedSchemaFiles() {
  static const SchemaFiles files{
      FileSet({{"main/halvern-wy-db.lite.sql", embedded::mainLite()},
               {"main/halvern-wy-db.pg.sql", embedded::mainPostgres()}}),
      FileSet({{"metrics/halvern-wy-db.lite.sql", embedded::metricsLite()},
               {"metrics/halvern-wy-db.pg.sql", embedded::metricsPostgres()}}),
  };
  return files;
}

// Joins lines with single spaces and ends a statement only at a line whose trimmed text ends in
// ';', so "SELECT 1;   SELECT 2;" on one line stays one statement. Everything after "--" is
// dropped on every line, quotes or not.
std::vector<std::string> readStatements(std::string_view script) {
  std::vector<std::string> statements;
  std::string pending;
  std::size_t start = 0;
  // The <= reads the last piece after the final newline, or the whole script when it has none;
  // after a trailing '\n' that piece is empty and adds nothing.
  while (start <= script.size()) {
    const std::size_t end = std::min(script.find('\n', start), script.size());
    std::string_view line = script.substr(start, end - start);
    start = end + 1;
    line = trimBlanks(line.substr(0, line.find("--")));
    // Joining through trimBlanks keeps empty lines from adding blanks: "" plus " " plus "x" trims
    // to "x".
    pending = std::string(trimBlanks(pending + " " + std::string(line)));
    if (pending.ends_with(';')) statements.push_back(std::exchange(pending, {}));
  }
  // A last statement without a ';' is still kept.
  if (!pending.empty()) statements.push_back(std::move(pending));
  return statements;
}

core::Result<std::vector<std::string>> readSQL(const SchemaFiles& files, std::string_view directory,
                                               std::string_view kind) {
  // The lazy match runs to the first '(', so "IF NOT EXISTS kept" or a quoted name is kept
  // verbatim. The pattern is case-sensitive: "create table" is not matched, and a nameless table
  // gives an empty capture that is dropped below.
  static const RE2 kCreateTable(R"(^\s*CREATE\s+TABLE\s+(.*?)\s*[(])");
  const std::string path = fmt::format("{}/halvern-wy-db.{}.sql", directory, kind);
  // Any directory other than "main" reads the metrics set.
  auto script = (directory == "main" ? files.main : files.metrics).ReadFile(path);
  // A missing file reads "<path>: open <path>: file does not exist".
  if (!script) return core::fail("{}: {}", path, script.error());

  std::vector<std::string> tables;
  for (const std::string& statement : readStatements(*script)) {
    std::string name;
    if (RE2::PartialMatch(statement, kCreateTable, &name) && !name.empty()) tables.push_back(std::move(name));
  }
  // Sorting lets each engine create its tables in any order; duplicates remain, so a table created
  // twice on one engine makes the lists differ.
  std::ranges::sort(tables);
  return tables;
}

core::Result<std::map<std::string, std::vector<std::string>>> buildTableNamesMap(const SchemaFiles& files) {
  std::map<std::string, std::vector<std::string>> names;
  // main is checked before metrics, and lite before pg, so the first failure in that order is the
  // one reported.
  for (const std::string_view directory : {"main", "metrics"}) {
    auto lite = readSQL(files, directory, "lite");
    if (!lite) return core::fail("Failed to read SQLite file {}", lite.error());
    auto postgres = readSQL(files, directory, "pg");
    if (!postgres) return core::fail("Failed to read Postgres file {}", postgres.error());
    // Vector equality compares length and every position, which the sorting makes independent of
    // script order.
    if (*lite != *postgres) return core::fail("The SQLite and Postgres list of tables do not match.");
    names.emplace(directory, std::move(*postgres));
  }
  return names;
}

const tableSet& mainTableSet() { return mainSet(); }
const tableSet& metricsTableSet() { return metricsSet(); }

void Init() {
  auto names = buildTableNamesMap(embeddedSchemaFiles());
  if (!names) {
    // Start-up has not redirected the line logger yet: the line goes to standard error.
    slog::StandardLineLogger().Print(names.error().message());
    // The tableSets keep their empty lists; the process ends here.
    std::exit(1);
  }
  // Both keys exist after success, since buildTableNamesMap emplaces each directory before
  // returning.
  mainSet().tables = std::move((*names)["main"]);
  metricsSet().tables = std::move((*names)["metrics"]);
}

}  // namespace store
