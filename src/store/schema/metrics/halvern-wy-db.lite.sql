-- The metrics store of the repository server, SQLite form.
--
-- One statement per table, index and seed row. The start-up check reads the
-- tables this script creates and compares them with the other engine's script,
-- so both scripts must create the same tables.

-- Schema version of the metrics store.
CREATE TABLE metrics_store_metadata (
    id INTEGER NOT NULL PRIMARY KEY,
    version INTEGER NOT NULL,
    updated TIMESTAMP NOT NULL
);

-- Downloads of R packages, one row each (superseded by daily_downloads).
CREATE TABLE downloads (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    repo_id INTEGER NOT NULL,
    name TEXT NOT NULL,
    version TEXT NOT NULL,
    downloaded TIMESTAMP NOT NULL,
    exact BOOLEAN NOT NULL DEFAULT 1
);
CREATE INDEX downloads_name_idx ON downloads (repo_id, name);

-- Downloads of R packages per day.
CREATE TABLE daily_downloads (
    repo_id INTEGER NOT NULL,
    name TEXT NOT NULL,
    version TEXT NOT NULL,
    day TEXT NOT NULL,
    exact_matches INTEGER NOT NULL DEFAULT 0,
    package_matches INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (repo_id, name, version, day)
);

-- Downloads per day by user name.
CREATE TABLE named_daily_downloads (
    repo_id INTEGER NOT NULL,
    user_name TEXT NOT NULL,
    name TEXT NOT NULL,
    day TEXT NOT NULL,
    count INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (repo_id, user_name, name, day)
);

-- Downloads of Python distributions, one row each (superseded by pypi_daily_downloads).
CREATE TABLE pypi_downloads (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    repo_id INTEGER NOT NULL,
    name TEXT NOT NULL,
    version TEXT NOT NULL,
    filename TEXT NOT NULL,
    downloaded TIMESTAMP NOT NULL
);
CREATE INDEX pypi_downloads_name_idx ON pypi_downloads (repo_id, name);

-- Downloads of Python projects per day.
CREATE TABLE pypi_daily_downloads (
    repo_id INTEGER NOT NULL,
    name TEXT NOT NULL,
    version TEXT NOT NULL,
    day TEXT NOT NULL,
    exact_matches INTEGER NOT NULL DEFAULT 0,
    package_matches INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (repo_id, name, version, day)
);

-- When the metrics were last rolled up.
CREATE TABLE schedule (
    name TEXT NOT NULL PRIMARY KEY,
    last_run TIMESTAMP,
    next_run TIMESTAMP
);

-- The schema version the upgrade steps count from.
INSERT INTO metrics_store_metadata (id, version, updated) VALUES (1, 90, CURRENT_TIMESTAMP);
