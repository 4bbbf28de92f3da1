-- The metrics store of the repository server, PostgreSQL form.
--
-- One statement per table, index and seed row. The start-up check reads the
-- tables this script creates and compares them with the other engine's script,
-- so both scripts must create the same tables.

-- Schema version of the metrics store.
CREATE TABLE metrics_store_metadata (
    id BIGINT NOT NULL PRIMARY KEY,
    version BIGINT NOT NULL,
    updated TIMESTAMP WITH TIME ZONE NOT NULL
);

-- Downloads of R packages, one row each (superseded by daily_downloads).
CREATE TABLE downloads (
    id BIGSERIAL PRIMARY KEY,
    repo_id BIGINT NOT NULL,
    name TEXT NOT NULL,
    version TEXT NOT NULL,
    downloaded TIMESTAMP WITH TIME ZONE NOT NULL,
    exact BOOLEAN NOT NULL DEFAULT TRUE
);
CREATE INDEX downloads_name_idx ON downloads (repo_id, name);

-- Downloads of R packages per day.
CREATE TABLE daily_downloads (
    repo_id BIGINT NOT NULL,
    name TEXT NOT NULL,
    version TEXT NOT NULL,
    day TEXT NOT NULL,
    exact_matches BIGINT NOT NULL DEFAULT 0,
    package_matches BIGINT NOT NULL DEFAULT 0,
    PRIMARY KEY (repo_id, name, version, day)
);

-- Downloads per day by user name.
CREATE TABLE named_daily_downloads (
    repo_id BIGINT NOT NULL,
    user_name TEXT NOT NULL,
    name TEXT NOT NULL,
    day TEXT NOT NULL,
    count BIGINT NOT NULL DEFAULT 0,
    PRIMARY KEY (repo_id, user_name, name, day)
);

-- Downloads of Python distributions, one row each (superseded by pypi_daily_downloads).
CREATE TABLE pypi_downloads (
    id BIGSERIAL PRIMARY KEY,
    repo_id BIGINT NOT NULL,
    name TEXT NOT NULL,
    version TEXT NOT NULL,
    filename TEXT NOT NULL,
    downloaded TIMESTAMP WITH TIME ZONE NOT NULL
);
CREATE INDEX pypi_downloads_name_idx ON pypi_downloads (repo_id, name);

-- Downloads of Python projects per day.
CREATE TABLE pypi_daily_downloads (
    repo_id BIGINT NOT NULL,
    name TEXT NOT NULL,
    version TEXT NOT NULL,
    day TEXT NOT NULL,
    exact_matches BIGINT NOT NULL DEFAULT 0,
    package_matches BIGINT NOT NULL DEFAULT 0,
    PRIMARY KEY (repo_id, name, version, day)
);

-- When the metrics were last rolled up.
CREATE TABLE schedule (
    name TEXT NOT NULL PRIMARY KEY,
    last_run TIMESTAMP WITH TIME ZONE,
    next_run TIMESTAMP WITH TIME ZONE
);

-- The schema version the upgrade steps count from.
INSERT INTO metrics_store_metadata (id, version, updated) VALUES (1, 90, CURRENT_TIMESTAMP);
