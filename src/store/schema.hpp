#pragma once

// The store's start-up check of its schema scripts. The repository server keeps
// a main and a metrics store in SQLite or PostgreSQL; both engines' scripts are
// compiled into the program, and for each store they must create the same
// tables. This program opens no database: the check is the scripts' only use.
namespace store {

// Runs the check once, before the command line is read. A script that cannot be
// read or two table lists that differ end the process with status 1 and one line
// on the standard line logger ("The SQLite and Postgres list of tables do not
// match.").
void Init();

}  // namespace store
