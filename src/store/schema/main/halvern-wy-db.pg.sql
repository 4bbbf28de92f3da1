-- The main store of the repository server, PostgreSQL form.
--
-- One statement per table, index and seed row. The start-up check reads the
-- tables this script creates and compares them with the other engine's script,
-- so both scripts must create the same tables.

-- Tenants of a multi-tenant server.
CREATE TABLE tenants (
    id BIGSERIAL PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    display_name TEXT,
    created TIMESTAMP WITH TIME ZONE NOT NULL,
    disabled BOOLEAN NOT NULL DEFAULT FALSE
);

-- Sources that feed repositories.
CREATE TABLE sources (
    id BIGSERIAL PRIMARY KEY,
    guid TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    type BIGINT NOT NULL,
    created TIMESTAMP WITH TIME ZONE NOT NULL,
    last_sync TIMESTAMP WITH TIME ZONE,
    tenant_id TEXT NOT NULL DEFAULT '',
    settings JSONB,
    UNIQUE (tenant_id, name)
);
CREATE INDEX sources_type_idx ON sources (type);

-- Repositories served to clients.
CREATE TABLE repos (
    id BIGSERIAL PRIMARY KEY,
    name TEXT NOT NULL,
    type BIGINT NOT NULL,
    description TEXT,
    created TIMESTAMP WITH TIME ZONE NOT NULL,
    hidden BOOLEAN NOT NULL DEFAULT FALSE,
    tenant_id TEXT NOT NULL DEFAULT '',
    UNIQUE (tenant_id, name)
);

-- Which sources a repository serves, in priority order.
CREATE TABLE repos_sources_map (
    repo_id BIGINT NOT NULL REFERENCES repos (id) ON DELETE CASCADE,
    source_id BIGINT NOT NULL REFERENCES sources (id) ON DELETE CASCADE,
    priority BIGINT NOT NULL,
    PRIMARY KEY (repo_id, source_id)
);

-- Member sources of a composite source.
CREATE TABLE source_member_sources (
    source_id BIGINT NOT NULL REFERENCES sources (id) ON DELETE CASCADE,
    member_id BIGINT NOT NULL REFERENCES sources (id) ON DELETE CASCADE,
    position BIGINT NOT NULL,
    PRIMARY KEY (source_id, member_id)
);

-- Transactions that change sources.
CREATE TABLE macro_transactions (
    id BIGSERIAL PRIMARY KEY,
    source_id BIGINT NOT NULL REFERENCES sources (id) ON DELETE CASCADE,
    created TIMESTAMP WITH TIME ZONE NOT NULL,
    description TEXT,
    sha TEXT,
    base_sha TEXT,
    locked BOOLEAN NOT NULL DEFAULT FALSE
);
CREATE INDEX macro_transactions_source_idx ON macro_transactions (source_id, created);

-- Names given to transactions.
CREATE TABLE macro_transaction_aliases (
    alias TEXT NOT NULL,
    source_id BIGINT NOT NULL,
    macro_id BIGINT NOT NULL REFERENCES macro_transactions (id) ON DELETE CASCADE,
    PRIMARY KEY (source_id, alias)
);

-- R package files of every source.
CREATE TABLE packages (
    id BIGSERIAL PRIMARY KEY,
    source_id BIGINT NOT NULL REFERENCES sources (id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    version TEXT NOT NULL,
    path TEXT,
    sha_original TEXT,
    sha_rewritten TEXT,
    r_dep TEXT,
    fsh TEXT,
    fsd TEXT,
    tran_create BIGINT NOT NULL,
    tran_delete BIGINT,
    tran_archive BIGINT,
    package_date TIMESTAMP WITH TIME ZONE,
    date_publication TIMESTAMP WITH TIME ZONE,
    package_size BIGINT
);
CREATE INDEX packages_name_idx ON packages (source_id, name);
CREATE INDEX packages_tran_idx ON packages (tran_create);

-- Binary builds of R packages.
CREATE TABLE binaries (
    id BIGSERIAL PRIMARY KEY,
    package_id BIGINT NOT NULL REFERENCES packages (id) ON DELETE CASCADE,
    distribution TEXT NOT NULL,
    r_version TEXT NOT NULL,
    arch TEXT NOT NULL,
    ash TEXT,
    path TEXT NOT NULL,
    size BIGINT,
    created TIMESTAMP WITH TIME ZONE NOT NULL
);
CREATE INDEX binaries_package_idx ON binaries (package_id);

-- Which transactions a binary belongs to.
CREATE TABLE binaries_macro_association (
    binary_id BIGINT NOT NULL REFERENCES binaries (id) ON DELETE CASCADE,
    macro_id BIGINT NOT NULL REFERENCES macro_transactions (id) ON DELETE CASCADE,
    PRIMARY KEY (binary_id, macro_id)
);

-- Python projects of every source.
CREATE TABLE pypi_projects (
    id BIGSERIAL PRIMARY KEY,
    source_id BIGINT NOT NULL REFERENCES sources (id) ON DELETE CASCADE,
    cname TEXT NOT NULL,
    project_name TEXT NOT NULL,
    summary TEXT,
    current_version TEXT,
    json_path TEXT,
    tran_create BIGINT NOT NULL,
    license_display TEXT,
    license_types JSONB,
    license_captured BOOLEAN NOT NULL DEFAULT FALSE,
    release_date TIMESTAMP WITH TIME ZONE,
    tenant_id TEXT NOT NULL DEFAULT '',
    UNIQUE (source_id, cname)
);

-- Which transactions a project version belongs to.
CREATE TABLE pypi_projects_macro_association (
    project_id BIGINT NOT NULL REFERENCES pypi_projects (id) ON DELETE CASCADE,
    macro_id BIGINT NOT NULL REFERENCES macro_transactions (id) ON DELETE CASCADE,
    version TEXT NOT NULL,
    PRIMARY KEY (project_id, macro_id, version)
);

-- Editor extensions of every source.
CREATE TABLE vsx_extensions (
    id BIGSERIAL PRIMARY KEY,
    source_id BIGINT NOT NULL REFERENCES sources (id) ON DELETE CASCADE,
    namespace TEXT NOT NULL,
    name TEXT NOT NULL,
    display_name TEXT,
    description TEXT,
    tran_create BIGINT NOT NULL,
    UNIQUE (source_id, namespace, name)
);

-- Versions of editor extensions.
CREATE TABLE vsx_extension_versions (
    id BIGSERIAL PRIMARY KEY,
    extension_id BIGINT NOT NULL REFERENCES vsx_extensions (id) ON DELETE CASCADE,
    version TEXT NOT NULL,
    target_platform TEXT NOT NULL DEFAULT 'universal',
    sha256 TEXT,
    pre_release BOOLEAN NOT NULL DEFAULT FALSE,
    tran_create BIGINT NOT NULL,
    tran_delete BIGINT
);
CREATE INDEX vsx_extension_versions_ext_idx ON vsx_extension_versions (extension_id);

-- Agent plugins of every source.
CREATE TABLE plugins (
    id BIGSERIAL PRIMARY KEY,
    source_id BIGINT NOT NULL REFERENCES sources (id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    description TEXT,
    tran_create BIGINT NOT NULL,
    UNIQUE (source_id, name)
);

-- Versions of agent plugins.
CREATE TABLE plugin_versions (
    id BIGSERIAL PRIMARY KEY,
    plugin_id BIGINT NOT NULL REFERENCES plugins (id) ON DELETE CASCADE,
    version TEXT NOT NULL,
    sha256 TEXT,
    tran_create BIGINT NOT NULL,
    tran_delete BIGINT
);

-- Git tags that agent plugins are built from.
CREATE TABLE plugin_git_tags (
    id BIGSERIAL PRIMARY KEY,
    plugin_id BIGINT NOT NULL REFERENCES plugins (id) ON DELETE CASCADE,
    tag TEXT NOT NULL,
    commit_sha TEXT NOT NULL,
    created TIMESTAMP WITH TIME ZONE NOT NULL
);

-- Links between package files of different sources.
CREATE TABLE package_links (
    from_id BIGINT NOT NULL,
    to_id BIGINT NOT NULL,
    kind TEXT NOT NULL,
    PRIMARY KEY (from_id, to_id, kind)
);

-- Checkpoints of mirrored sources.
CREATE TABLE checkpoints (
    id BIGSERIAL PRIMARY KEY,
    source_id BIGINT NOT NULL REFERENCES sources (id) ON DELETE CASCADE,
    snapshot TEXT NOT NULL,
    macro_id BIGINT,
    created TIMESTAMP WITH TIME ZONE NOT NULL,
    UNIQUE (source_id, snapshot)
);

-- Snapshots whose data is complete.
CREATE TABLE snapshot_ready (
    source_id BIGINT NOT NULL,
    snapshot TEXT NOT NULL,
    ready TIMESTAMP WITH TIME ZONE NOT NULL,
    PRIMARY KEY (source_id, snapshot)
);

-- Pins of sources over time.
CREATE TABLE source_pin_history (
    id BIGSERIAL PRIMARY KEY,
    source_id BIGINT NOT NULL REFERENCES sources (id) ON DELETE CASCADE,
    pin TEXT NOT NULL,
    changed TIMESTAMP WITH TIME ZONE NOT NULL
);

-- Snapshot files behind pinned sources.
CREATE TABLE source_pin_history_rsf (
    pin_id BIGINT NOT NULL REFERENCES source_pin_history (id) ON DELETE CASCADE,
    rsf_path TEXT NOT NULL,
    sha256 TEXT,
    PRIMARY KEY (pin_id, rsf_path)
);

-- CRAN transactions carried over from older stores.
CREATE TABLE cran_migrated_transactions (
    macro_id BIGINT NOT NULL PRIMARY KEY,
    snapshot TEXT NOT NULL,
    migrated TIMESTAMP WITH TIME ZONE NOT NULL
);

-- Bioconductor transactions carried over from older stores.
CREATE TABLE bioconductor_migrated_transactions (
    macro_id BIGINT NOT NULL PRIMARY KEY,
    bioc_version TEXT NOT NULL,
    snapshot TEXT NOT NULL,
    migrated TIMESTAMP WITH TIME ZONE NOT NULL
);

-- PyPI transactions carried over from older stores.
CREATE TABLE pypi_migrated_transactions (
    macro_id BIGINT NOT NULL PRIMARY KEY,
    snapshot TEXT NOT NULL,
    migrated TIMESTAMP WITH TIME ZONE NOT NULL
);

-- Packages that curated sources serve.
CREATE TABLE curated_packages (
    id BIGSERIAL PRIMARY KEY,
    source_id BIGINT NOT NULL REFERENCES sources (id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    constraints TEXT,
    added TIMESTAMP WITH TIME ZONE NOT NULL,
    macro_id BIGINT,
    UNIQUE (source_id, name)
);

-- Earlier lists of curated packages.
CREATE TABLE curated_packages_backup (
    id BIGSERIAL PRIMARY KEY,
    source_id BIGINT NOT NULL,
    name TEXT NOT NULL,
    constraints TEXT,
    backed_up TIMESTAMP WITH TIME ZONE NOT NULL
);

-- Resolved closures of curated sources by commit.
CREATE TABLE curated_resolved_closure (
    source_id BIGINT NOT NULL REFERENCES sources (id) ON DELETE CASCADE,
    macro_id BIGINT NOT NULL,
    data TEXT NOT NULL,
    PRIMARY KEY (source_id, macro_id)
);

-- Snapshot data of curated CRAN sources.
CREATE TABLE curated_rsf_data (
    source_id BIGINT NOT NULL REFERENCES sources (id) ON DELETE CASCADE,
    snapshot TEXT NOT NULL,
    data BYTEA,
    PRIMARY KEY (source_id, snapshot)
);

-- Snapshot data of curated Bioconductor sources.
CREATE TABLE curated_bioc_rsf_data (
    source_id BIGINT NOT NULL REFERENCES sources (id) ON DELETE CASCADE,
    bioc_version TEXT NOT NULL,
    snapshot TEXT NOT NULL,
    data BYTEA,
    PRIMARY KEY (source_id, bioc_version, snapshot)
);

-- Slots of curated Bioconductor sources.
CREATE TABLE curated_bioc_slot_meta (
    source_id BIGINT NOT NULL,
    slot TEXT NOT NULL,
    bioc_version TEXT NOT NULL,
    updated TIMESTAMP WITH TIME ZONE NOT NULL,
    PRIMARY KEY (source_id, slot)
);

-- Rules that block package versions.
CREATE TABLE blocklist_rules (
    id BIGSERIAL PRIMARY KEY,
    description TEXT,
    ecosystem TEXT NOT NULL,
    package TEXT,
    versions TEXT,
    vuln_severity TEXT,
    license TEXT,
    created TIMESTAMP WITH TIME ZONE NOT NULL,
    enabled BOOLEAN NOT NULL DEFAULT TRUE
);

-- Version counter of the rule set.
CREATE TABLE blocklist_version (
    id BIGINT NOT NULL PRIMARY KEY,
    version BIGINT NOT NULL
);

-- Objects of the server cache.
CREATE TABLE cache_objects (
    address TEXT NOT NULL PRIMARY KEY,
    dir TEXT NOT NULL,
    size BIGINT NOT NULL,
    complete BOOLEAN NOT NULL DEFAULT FALSE,
    created TIMESTAMP WITH TIME ZONE NOT NULL,
    accessed TIMESTAMP WITH TIME ZONE
);
CREATE INDEX cache_objects_dir_idx ON cache_objects (dir);

-- Contents too large for a row.
CREATE TABLE large_objects (
    id BIGSERIAL PRIMARY KEY,
    content BYTEA NOT NULL,
    created TIMESTAMP WITH TIME ZONE NOT NULL
);

-- Changes to the store that other nodes replay.
CREATE TABLE change_log (
    id BIGSERIAL PRIMARY KEY,
    kind TEXT NOT NULL,
    payload JSONB,
    created TIMESTAMP WITH TIME ZONE NOT NULL
);

-- How far each node has replayed the change log.
CREATE TABLE change_log_state (
    node TEXT NOT NULL PRIMARY KEY,
    last_id BIGINT NOT NULL
);

-- Nodes of a server cluster.
CREATE TABLE cluster_nodes (
    name TEXT NOT NULL PRIMARY KEY,
    address TEXT NOT NULL,
    version TEXT,
    last_seen TIMESTAMP WITH TIME ZONE NOT NULL,
    leader BOOLEAN NOT NULL DEFAULT FALSE
);

-- Browser sessions.
CREATE TABLE cookies (
    id TEXT NOT NULL PRIMARY KEY,
    user_id BIGINT,
    data BYTEA,
    expires TIMESTAMP WITH TIME ZONE NOT NULL
);

-- API tokens.
CREATE TABLE tokens (
    id BIGSERIAL PRIMARY KEY,
    guid TEXT NOT NULL UNIQUE,
    description TEXT,
    scope TEXT NOT NULL,
    hash TEXT NOT NULL,
    created TIMESTAMP WITH TIME ZONE NOT NULL,
    expires TIMESTAMP WITH TIME ZONE,
    last_used TIMESTAMP WITH TIME ZONE,
    disabled BOOLEAN NOT NULL DEFAULT FALSE,
    tenant_id TEXT NOT NULL DEFAULT ''
);

-- Pending device logins.
CREATE TABLE device_flow_state (
    device_code TEXT NOT NULL PRIMARY KEY,
    user_code TEXT NOT NULL UNIQUE,
    scope TEXT,
    expires TIMESTAMP WITH TIME ZONE NOT NULL,
    approved BOOLEAN NOT NULL DEFAULT FALSE
);

-- Code challenges of pending device logins.
CREATE TABLE device_flow_pkce (
    device_code TEXT NOT NULL PRIMARY KEY REFERENCES device_flow_state (device_code) ON DELETE CASCADE,
    challenge TEXT NOT NULL,
    method TEXT NOT NULL
);

-- Keys of OpenID Connect providers.
CREATE TABLE oidc_keys (
    kid TEXT NOT NULL PRIMARY KEY,
    issuer TEXT NOT NULL,
    key_data TEXT NOT NULL,
    fetched TIMESTAMP WITH TIME ZONE NOT NULL
);

-- Rotations of the settings key.
CREATE TABLE key_rotations (
    id BIGSERIAL PRIMARY KEY,
    started TIMESTAMP WITH TIME ZONE NOT NULL,
    finished TIMESTAMP WITH TIME ZONE,
    status TEXT NOT NULL
);

-- Mail waiting to be sent.
CREATE TABLE email_outbox (
    id BIGSERIAL PRIMARY KEY,
    recipient TEXT NOT NULL,
    subject TEXT NOT NULL,
    body TEXT NOT NULL,
    created TIMESTAMP WITH TIME ZONE NOT NULL,
    sent TIMESTAMP WITH TIME ZONE,
    attempts BIGINT NOT NULL DEFAULT 0
);

-- Experimental features switched on.
CREATE TABLE experimental_settings (
    name TEXT NOT NULL PRIMARY KEY,
    enabled BOOLEAN NOT NULL,
    updated TIMESTAMP WITH TIME ZONE NOT NULL
);

-- Settings changed at run time.
CREATE TABLE server_settings (
    name TEXT NOT NULL PRIMARY KEY,
    value TEXT,
    updated TIMESTAMP WITH TIME ZONE NOT NULL
);

-- Metadata of package versions.
CREATE TABLE metadata (
    id BIGSERIAL PRIMARY KEY,
    package_id BIGINT NOT NULL,
    key TEXT NOT NULL,
    value TEXT
);
CREATE INDEX metadata_package_idx ON metadata (package_id);

-- Version counter of the metadata.
CREATE TABLE metadata_version (
    id BIGINT NOT NULL PRIMARY KEY,
    version BIGINT NOT NULL
);

-- Schema version of the main store.
CREATE TABLE store_metadata (
    id BIGINT NOT NULL PRIMARY KEY,
    version BIGINT NOT NULL,
    updated TIMESTAMP WITH TIME ZONE NOT NULL
);

-- Results of synchronisations.
CREATE TABLE sync_stats (
    id BIGSERIAL PRIMARY KEY,
    source_id BIGINT NOT NULL,
    started TIMESTAMP WITH TIME ZONE NOT NULL,
    finished TIMESTAMP WITH TIME ZONE,
    added BIGINT NOT NULL DEFAULT 0,
    removed BIGINT NOT NULL DEFAULT 0,
    error TEXT
);

-- Scheduled server tasks.
CREATE TABLE scheduler (
    name TEXT NOT NULL PRIMARY KEY,
    schedule TEXT NOT NULL,
    last_run TIMESTAMP WITH TIME ZONE,
    next_run TIMESTAMP WITH TIME ZONE
);

-- Work queue.
CREATE TABLE queue (
    id BIGSERIAL PRIMARY KEY,
    name TEXT NOT NULL,
    priority BIGINT NOT NULL DEFAULT 0,
    permit BIGINT,
    group_id BIGINT,
    item BYTEA NOT NULL,
    created TIMESTAMP WITH TIME ZONE NOT NULL
);
CREATE INDEX queue_name_idx ON queue (name, priority);

-- Work items that failed.
CREATE TABLE queue_failure (
    id BIGSERIAL PRIMARY KEY,
    name TEXT NOT NULL,
    item BYTEA NOT NULL,
    error TEXT NOT NULL,
    failed TIMESTAMP WITH TIME ZONE NOT NULL
);

-- Groups of work items.
CREATE TABLE queue_group (
    id BIGSERIAL PRIMARY KEY,
    name TEXT NOT NULL,
    cancelled BOOLEAN NOT NULL DEFAULT FALSE,
    created TIMESTAMP WITH TIME ZONE NOT NULL
);

-- Permits held by workers.
CREATE TABLE queue_permit (
    id BIGSERIAL PRIMARY KEY,
    holder TEXT NOT NULL,
    expires TIMESTAMP WITH TIME ZONE NOT NULL
);

-- Jobs started through a job launcher.
CREATE TABLE job_launcher_jobs (
    id TEXT NOT NULL PRIMARY KEY,
    kind TEXT NOT NULL,
    status TEXT NOT NULL,
    started TIMESTAMP WITH TIME ZONE NOT NULL,
    finished TIMESTAMP WITH TIME ZONE,
    output TEXT
);

-- Credentials of Git hosts.
CREATE TABLE git_credentials (
    id BIGSERIAL PRIMARY KEY,
    host TEXT NOT NULL,
    username TEXT,
    secret TEXT NOT NULL,
    tenant_id TEXT NOT NULL DEFAULT ''
);

-- Git repositories that packages are built from.
CREATE TABLE git_builders (
    id BIGSERIAL PRIMARY KEY,
    source_id BIGINT NOT NULL REFERENCES sources (id) ON DELETE CASCADE,
    url TEXT NOT NULL,
    branch TEXT,
    sub_dir TEXT,
    credential_id BIGINT,
    last_commit TEXT
);

-- Git tags that packages are built from.
CREATE TABLE git_tags (
    id BIGSERIAL PRIMARY KEY,
    builder_id BIGINT NOT NULL REFERENCES git_builders (id) ON DELETE CASCADE,
    tag TEXT NOT NULL,
    commit_sha TEXT NOT NULL,
    created TIMESTAMP WITH TIME ZONE NOT NULL
);

-- Builds of packages from Git.
CREATE TABLE git_package_builds (
    id BIGSERIAL PRIMARY KEY,
    builder_id BIGINT NOT NULL REFERENCES git_builders (id) ON DELETE CASCADE,
    commit_sha TEXT NOT NULL,
    status TEXT NOT NULL,
    log TEXT,
    started TIMESTAMP WITH TIME ZONE NOT NULL,
    finished TIMESTAMP WITH TIME ZONE
);

-- Builds of agent plugins from Git.
CREATE TABLE git_plugin_builds (
    id BIGSERIAL PRIMARY KEY,
    plugin_id BIGINT NOT NULL REFERENCES plugins (id) ON DELETE CASCADE,
    commit_sha TEXT NOT NULL,
    status TEXT NOT NULL,
    started TIMESTAMP WITH TIME ZONE NOT NULL,
    finished TIMESTAMP WITH TIME ZONE
);

-- Alternative names of packages.
CREATE TABLE upsi_aliases (
    alias TEXT NOT NULL,
    ecosystem TEXT NOT NULL,
    name TEXT NOT NULL,
    PRIMARY KEY (ecosystem, alias)
);

-- Requests to add packages to curated sources.
CREATE TABLE package_requests (
    id BIGSERIAL PRIMARY KEY,
    source_id BIGINT NOT NULL REFERENCES sources (id) ON DELETE CASCADE,
    requester TEXT NOT NULL,
    reason TEXT,
    status TEXT NOT NULL,
    created TIMESTAMP WITH TIME ZONE NOT NULL,
    decided TIMESTAMP WITH TIME ZONE,
    decided_by TEXT
);

-- Packages named by a request.
CREATE TABLE package_request_targets (
    request_id BIGINT NOT NULL REFERENCES package_requests (id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    PRIMARY KEY (request_id, name)
);

-- Versions named by a request.
CREATE TABLE package_request_versions (
    request_id BIGINT NOT NULL REFERENCES package_requests (id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    version TEXT NOT NULL,
    PRIMARY KEY (request_id, name, version)
);

-- What happened to requests.
CREATE TABLE package_request_audit (
    id BIGSERIAL PRIMARY KEY,
    request_id BIGINT NOT NULL REFERENCES package_requests (id) ON DELETE CASCADE,
    actor TEXT NOT NULL,
    action TEXT NOT NULL,
    occurred TIMESTAMP WITH TIME ZONE NOT NULL
);

-- Servers whose package use is reported on.
CREATE TABLE package_insights_instances (
    id BIGSERIAL PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    url TEXT,
    created TIMESTAMP WITH TIME ZONE NOT NULL
);

-- Users seen by package insights.
CREATE TABLE package_insights_users (
    id BIGSERIAL PRIMARY KEY,
    instance_id BIGINT NOT NULL REFERENCES package_insights_instances (id) ON DELETE CASCADE,
    username TEXT NOT NULL,
    email TEXT
);

-- Content items that use packages.
CREATE TABLE package_insights_content (
    id BIGSERIAL PRIMARY KEY,
    instance_id BIGINT NOT NULL REFERENCES package_insights_instances (id) ON DELETE CASCADE,
    guid TEXT NOT NULL,
    title TEXT,
    owner_id BIGINT,
    updated TIMESTAMP WITH TIME ZONE
);

-- Packages a content item uses.
CREATE TABLE package_insights_content_packages (
    content_id BIGINT NOT NULL REFERENCES package_insights_content (id) ON DELETE CASCADE,
    ecosystem TEXT NOT NULL,
    name TEXT NOT NULL,
    version TEXT NOT NULL,
    PRIMARY KEY (content_id, ecosystem, name, version)
);

-- How often packages are used.
CREATE TABLE package_insights_package_usage (
    ecosystem TEXT NOT NULL,
    name TEXT NOT NULL,
    version TEXT NOT NULL,
    uses BIGINT NOT NULL DEFAULT 0,
    PRIMARY KEY (ecosystem, name, version)
);

-- Scans of servers for package use.
CREATE TABLE package_insights_scan_runs (
    id BIGSERIAL PRIMARY KEY,
    instance_id BIGINT NOT NULL,
    started TIMESTAMP WITH TIME ZONE NOT NULL,
    finished TIMESTAMP WITH TIME ZONE,
    status TEXT NOT NULL
);

-- Commits that scans are pinned to.
CREATE TABLE package_insights_commit_slots (
    id BIGSERIAL PRIMARY KEY,
    slot TEXT NOT NULL,
    macro_id BIGINT NOT NULL,
    created TIMESTAMP WITH TIME ZONE NOT NULL
);

-- Triage of findings.
CREATE TABLE package_insights_finding_status (
    id BIGSERIAL PRIMARY KEY,
    finding TEXT NOT NULL,
    status TEXT NOT NULL,
    note TEXT,
    updated TIMESTAMP WITH TIME ZONE NOT NULL
);

-- Reports on package use.
CREATE TABLE package_insights_reports (
    id BIGSERIAL PRIMARY KEY,
    kind TEXT NOT NULL,
    created TIMESTAMP WITH TIME ZONE NOT NULL,
    data JSONB
);

-- Pages of reports.
CREATE TABLE package_insights_report_pages (
    report_id BIGINT NOT NULL REFERENCES package_insights_reports (id) ON DELETE CASCADE,
    page BIGINT NOT NULL,
    content TEXT NOT NULL,
    PRIMARY KEY (report_id, page)
);

-- Who receives report mail.
CREATE TABLE package_insights_mail_recipients (
    id BIGSERIAL PRIMARY KEY,
    email TEXT NOT NULL UNIQUE,
    name TEXT,
    subscribed BOOLEAN NOT NULL DEFAULT TRUE
);

-- Subscriptions and unsubscriptions.
CREATE TABLE package_insights_mail_recipient_events (
    id BIGSERIAL PRIMARY KEY,
    recipient_id BIGINT NOT NULL REFERENCES package_insights_mail_recipients (id) ON DELETE CASCADE,
    event TEXT NOT NULL,
    occurred TIMESTAMP WITH TIME ZONE NOT NULL
);

-- Report mail sent.
CREATE TABLE package_insights_email_sends (
    id BIGSERIAL PRIMARY KEY,
    recipient_id BIGINT NOT NULL,
    report_id BIGINT,
    sent TIMESTAMP WITH TIME ZONE NOT NULL
);

-- Summary mail sent.
CREATE TABLE package_insights_summary_sends (
    id BIGSERIAL PRIMARY KEY,
    period TEXT NOT NULL,
    sent TIMESTAMP WITH TIME ZONE NOT NULL,
    recipients BIGINT NOT NULL DEFAULT 0
);

-- Deliveries of summary mail.
CREATE TABLE package_insights_summary_deliveries (
    send_id BIGINT NOT NULL REFERENCES package_insights_summary_sends (id) ON DELETE CASCADE,
    recipient_id BIGINT NOT NULL,
    status TEXT NOT NULL,
    PRIMARY KEY (send_id, recipient_id)
);

-- What happened in package insights.
CREATE TABLE package_insights_audit_events (
    id BIGSERIAL PRIMARY KEY,
    actor TEXT NOT NULL,
    action TEXT NOT NULL,
    detail JSONB,
    occurred TIMESTAMP WITH TIME ZONE NOT NULL
);

-- The schema version the upgrade steps count from.
INSERT INTO store_metadata (id, version, updated) VALUES (1, 2520, CURRENT_TIMESTAMP);
INSERT INTO blocklist_version (id, version) VALUES (1, 0);
INSERT INTO metadata_version (id, version) VALUES (1, 0);
