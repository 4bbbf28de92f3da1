#pragma once

#include <string>
#include <vector>

#include "buildinfo/buildinfo.hpp"

namespace cmd {

// The process-wide option values. Every command binds its flags to these, so
// whichever command runs fills the same values; the members start at the
// defaults the flags declare.
struct Options {
  // --destination of every get and validate subcommand; a dry run points it at
  // its temporary directory.
  std::string destination;
  // --zelv-version: the server version the data is meant for.
  std::string server_version;
  bool dry_run = false;
  int concurrency = 500;
  // --base-url of get cran, get bioconductor, get pypi and get openvsx; holds
  // the default even when none of them runs.
  std::string base_url{buildinfo::kDefaultBaseURL};
  // --base-url of get vulns, which falls back to base_url when it is empty.
  std::string vulns_base_url{buildinfo::kDefaultBaseURL};
  bool quiet = false;
  int retries = 10;
  std::string outbound_proxy;
  // --verbose/-v of the root.
  bool verbose = false;
  // Persistent flags of the get group.
  bool cache = true;
  bool test_mode = false;
  std::vector<std::string> test_mode_download_prefixes{""};
  // --timeout of get cran and get bioconductor, in minutes; 0 means no limit.
  int download_time_limit = 0;
  // --file-in of get openvsx (the list of what to mirror) and get cran (the
  // requirements file).
  std::string file_in;
  // --target-platforms of get openvsx.
  std::string target_platforms;
  // --packages of every validate subcommand.
  bool packages = false;
  // The binary cells of get cran and get bioconductor: --r-versions,
  // --distributions and --architectures as checked and defaulted by the command.
  std::vector<std::string> r_versions;
  std::vector<std::string> distributions;
  std::vector<std::string> architectures;
  // The flags of get cran: --bioc-snapshot pins as given, the deprecated
  // --linux-distros and --windows, --include-binaries, --skip-source, the
  // window --since, the run's snapshot bounds, the hidden --download-distro,
  // the deprecated --cache-dir (no effect) and the test-only overrides.
  std::vector<std::string> bioc_snapshots;
  bool include_binaries = false;
  std::vector<std::string> linux_distros;
  bool windows = false;
  bool skip_source = false;
  std::string since;
  std::string starting_snapshot;
  std::string ending_snapshot;
  bool download_distro = true;
  std::string cache_dir;
  std::string override_schema;
  std::string override_major;
  std::string override_sysreqs_schema;
  // --resolve-dependencies and --allow-unresolved of get pypi.
  bool resolve_dependencies = true;
  bool allow_unresolved = false;
  // --versions of get bioconductor: version texts or the aliases "all",
  // "devel" and "release".
  std::vector<std::string> bioc_versions;
  // --types of get vulns.
  std::vector<std::string> types;
};

// The one set of option values of the process.
Options& GetOptions();

}  // namespace cmd
