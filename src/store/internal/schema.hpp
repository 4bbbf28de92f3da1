#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "internal/connection.hpp"

namespace store {

// A read-only set of files compiled into the program, by path.
class FileSet {
 public:
  explicit FileSet(std::map<std::string, std::string_view, std::less<>> files) : files_(std::move(files)) {}

  // The bytes of the file, or "open <path>: file does not exist".
  core::Result<std::string_view> ReadFile(std::string_view path) const;

 private:
  std::map<std::string, std::string_view, std::less<>> files_;
};

// The schema scripts of both stores: "main/halvern-wy-db.<kind>.sql" in the
// first set, "metrics/halvern-wy-db.<kind>.sql" in the second, for the kinds
// "lite" and "pg".
struct SchemaFiles {
  FileSet main;
  FileSet metrics;
};

// The scripts compiled into the program.
const SchemaFiles& embeddedSchemaFiles();

// The statements of a script. Each line loses what follows its first "--" (even
// inside a quoted text) and its leading and trailing blanks (blanks only, so a
// carriage return stays); lines join with one blank into a statement that ends
// with the line that ends in ";". What is left after the last line is one more.
std::vector<std::string> readStatements(std::string_view script);

// The tables the store's script for a kind ("lite" or "pg") creates, in byte
// order: the name between "CREATE TABLE" and the first "(" of each statement
// that begins so (in capitals), blanks around it cut.
core::Result<std::vector<std::string>> readSQL(const SchemaFiles& files, std::string_view directory,
                                               std::string_view kind);

// For "main" and "metrics", the PostgreSQL table list after checking that the
// SQLite list is the same; the error is the line start-up prints.
core::Result<std::map<std::string, std::vector<std::string>>> buildTableNamesMap(const SchemaFiles& files);

// One store's schema description.
struct tableSet {
  std::string name;                 // the store's directory
  std::vector<std::string> tables;  // sorted
  core::Result<std::string> (*getConnectionString)(const provider::Provider&, DatabaseConfig*) = nullptr;
  std::string metaDataTableName;
};

// The two stores' descriptions, set by Init; empty table lists before.
const tableSet& mainTableSet();
const tableSet& metricsTableSet();

}  // namespace store
