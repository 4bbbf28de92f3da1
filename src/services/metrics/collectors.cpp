/*
 * Defines every server metric family and keeps them in one process-wide Collectors object that is
 * created on first use and never freed. desc builds each family's description from a fixed prefix,
 * a subsystem word and a name, plus help text, kind, label names and, for histograms only, bucket
 * bounds. Registry hands out the shared object, and Describe lists its descriptions in declaration
 * order. Init runs the one-time start-up work: creating the collectors, reading the host name and
 * building the LinkingTo set.
 */
#include "services/metrics/collectors.hpp"

#include <unistd.h>

#include <climits>
#include <functional>
#include <optional>

#include "internal/node_name.hpp"

namespace metrics {
namespace {

// Prefix of every metric name; the metrics test checks that each name starts with "kwy_".
constexpr std::string_view kNamespace = "kwy";

// Joins the parts with underscores, so desc("http", "requests_total", ...) names the family
// "kwy_http_requests_total". Buckets default to empty, and only the histogram families in create
// pass any.
Desc desc(std::string_view subsystem, std::string_view name, Kind kind, std::vector<std::string> labels,
          std::string help, std::vector<double> buckets = {}) {
  return Desc{.Name = std::string(kNamespace) + "_" + std::string(subsystem) + "_" + std::string(name),
              .Help = std::move(help),
              .Kind = kind,
              .Labels = std::move(labels),
              .Buckets = std::move(buckets)};
}

// Upper bounds, in seconds, for the repo source sync histogram, from 5 seconds to 1800.
const std::vector<double> kSyncBuckets = {5, 10, 30, 60, 150, 300, 600, 1800};
// Upper bounds, in seconds, for the Git build duration histogram, from 1 second to 1800.
const std::vector<double> kBuildBuckets = {1, 5, 10, 30, 60, 300, 600, 1800};
// Each bound is four times the one before: 0.001, 0.004, 0.016, and so on up to 0.001 times 4 to
// the seventh, which is 16.384 seconds.
const std::vector<double> kReadWaitBuckets = {0.001, 0.004, 0.016, 0.064, 0.256, 1.024, 4.096, 16.384};
// Upper bounds, in seconds, for the MCP request duration histogram.
const std::vector<double> kMcpBuckets = {0.01, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};

// Aliases used as the kind argument of every desc call in create.
constexpr Kind C = Kind::kCounter;
constexpr Kind G = Kind::kGauge;
constexpr Kind H = Kind::kHistogram;

// Builds the single Collectors with designated initializers, which C++ requires in member
// declaration order. A new family must therefore take the same position here as in the struct and
// in Describe. Each label list fixes how many values With must later be given, e.g. two for
// HttpRequestsTotal.
Collectors* create() {
  // The object is never deleted; Registry keeps the only pointer for the life of the process.
  return new Collectors{
      .HttpRequestsTotal{
          desc("http", "requests_total", C, {"code", "method"}, "Total HTTP requests served.")},
      .HttpResponseSizeBytesTotal{desc("http", "response_size_bytes_total", C, {"code", "method"},
                                       "Total bytes served in HTTP responses.")},
      .HttpRequestsInflight{
          desc("http", "requests_inflight", G, {}, "Number of HTTP requests currently being served.")},
      .RepoSourceSyncDurationSeconds{desc("repo_source", "sync_duration_seconds", H, {"type"},
                                          "Duration of upstream syncs for sources, in seconds.",
                                          kSyncBuckets)},
      .RepoSourceSyncCompleted{desc("repo_source", "sync_completed", G, {"type"},
                                    "Timestamp of the last completed upstream sync.")},
      .GitSubprocessCpuSecondsTotal{
          desc("git", "subprocess_cpu_seconds_total", C, {}, "CPU usage, in seconds, of Git subprocesses.")},
      .GitBuildsFailedTotal{desc("git", "builds_failed_total", C, {}, "Total number of failed Git builds.")},
      .GitBuildDurationSeconds{
          desc("git", "build_duration_seconds", H, {}, "Duration of Git builds, in seconds.", kBuildBuckets)},
      .QueueNotifyMiss{
          desc("queue", "notify_miss", C, {"queue", "address"}, "Queue Work Complete Notification Miss.")},
      .ChangeLogGuardViolationsTotal{desc("change_log", "guard_violations_total", C, {"table"},
                                          "Writes to a cached table committed with no change_log row.")},
      .ChangeLogApplyTotal{desc("change_log", "apply_total", C, {"kind", "outcome"},
                                "change_log rows handled by the applier, by kind and outcome.")},
      .ChangeLogPrepareTotal{
          desc("change_log", "prepare_total", C, {"outcome"},
               "rsf prepare notifications handled, by outcome (recorded, failed, not_recorded).")},
      .ChangeLogTriggersTotal{desc("change_log", "triggers_total", C, {"source"},
                                   "Applier triggers requested, by source (notify or commit).")},
      .ChangeLogApplyFullReloadsTotal{
          desc("change_log", "apply_full_reloads_total", C, {},
               "Full reloads because change_log rows the applier needed were pruned.")},
      .ChangeLogApplySeenId{
          desc("change_log", "apply_seen_id", G, {}, "Newest change_log id the applier has fetched.")},
      .ChangeLogApplyPending{
          desc("change_log", "apply_pending", G, {}, "change_log rows fetched but not yet applied.")},
      .ChangeLogReloadPending{
          desc("change_log", "reload_pending", G, {},
               "1 while a failed cache reload is pending and this node's reads fail closed, else 0.")},
      .ChangeLogApplyAbandoned{desc("change_log", "apply_abandoned", G, {},
                                    "change_log rows the applier gave up on that have not applied since.")},
      .ChangeLogReadWaitsTotal{
          desc("change_log", "read_waits_total", C, {"result"},
               "Reads that waited for the applier, by result (ok, error, canceled, capped, skipped).")},
      .ChangeLogReadWaitSeconds{desc("change_log", "read_wait_seconds", H, {},
                                     "How long reads waited for the applier.", kReadWaitBuckets)},
      .ChangeLogReadWaiting{
          desc("change_log", "read_waiting", G, {}, "Number of reads waiting for the applier right now.")},
      .PkgDownloadsTotal{desc("pkg", "downloads_total", C, {"repo"}, "Total number of package downloads.")},
      .ClusterState{desc("cluster", "state", G, {"state"},
                         "Current cluster role of this node; the active state is 1 and the others 0.")},
      .ClusterIntegrityCheckFailuresTotal{
          desc("cluster", "integrity_check_failures_total", C, {},
               "Total number of failed cluster integrity checks performed by the leader.")},
      .ClusterLeaderRequestsTotal{desc("cluster", "leader_requests_total", C, {},
                                       "Total number of times this node has asked to become the cluster "
                                       "leader after receiving no leader pings.")},
      .ClusterLastTaskRunTimestampSeconds{
          desc("cluster", "last_task_run_timestamp_seconds", G, {"task"},
               "Unix timestamp at which each leader-gated scheduled task last ran.")},
      .ClusterLastSuccessfulPingTimestampSeconds{
          desc("cluster", "last_successful_ping_timestamp_seconds", G, {},
               "Unix timestamp at which the leader last successfully pinged its followers.")},
      .EmailSendFailedTotal{
          desc("email", "send_failed_total", C, {},
               "Total email messages dead-lettered after exhausting retries or a permanent error.")},
      .EmailOutboxPending{desc("email", "outbox_pending", G, {"node"},
                               "Number of email messages waiting to be sent (written by the leader only).")},
      .EmailOutboxOldestPendingSeconds{desc(
          "email", "outbox_oldest_pending_seconds", G, {"node"},
          "Age of the oldest pending email message in seconds, not counting bulk messages (written by the "
          "leader only).")},
      .EmailSendPaused{
          desc("email", "send_paused", G, {"node", "reason"},
               "1 while the email send loop is paused, by reason (written by the leader only).")},
      .EmailSendPushbackTotal{
          desc("email", "send_pushback_total", C, {"reason"},
               "Total relay-wide signals to the email send loop (replies and failed connects), by reason.")},
      .EmailVulnerabilityQueuedTotal{desc("email", "vulnerability_queued_total", C, {},
                                          "Total vulnerability email messages queued by an administrator.")},
      .EmailVulnerabilityRejectedTotal{desc("email", "vulnerability_rejected_total", C, {"reason"},
                                            "Total vulnerability email requests refused, plus bulk send "
                                            "emails too large to queue, by reason.")},
      .RsfReadersReapedTotal{desc("rsf", "readers_reaped_total", C, {"reader_type"},
                                  "Total RSF readers reaped after making no forward progress.")},
      .GraphAshUnresolvedDepsTotal{
          desc("graph", "ash_unresolved_deps_total", C, {"source", "dep"},
               "Total ASH calculations that dropped an unresolvable LinkingTo dependency.")},
      .RsfReplacesAbortedTotal{
          desc("rsf", "replaces_aborted_total", C, {"reader_type"},
               "Total RSF manifest replaces abandoned while waiting for in-flight readers.")},
      .BindexWritesUnconfirmedTotal{
          desc("bindex", "writes_unconfirmed_total", C, {},
               "Total binary index cache object writes that reported success but did not change the stored "
               "object.")},
      .BindexMaterializationsTotal{
          desc("bindex", "materializations_total", C, {"source"},
               "Total binary index cells made resident, by where the data was read from.")},
      .BindexFetchFailuresTotal{
          desc("bindex", "fetch_failures_total", C, {},
               "Total binary index manifest fetches from the origin that did not yield a usable manifest.")},
      .McpRequestsTotal{desc("mcp", "requests_total", C, {"operation", "name", "status"},
                             "Total MCP tool calls by tool name and status.")},
      .McpRequestDurationSeconds{desc("mcp", "request_duration_seconds", H, {"operation", "name"},
                                      "Duration of MCP operations, in seconds.", kMcpBuckets)},
  };
}

// Holds the node name. It stays empty until Init fills it, and NodeName returns this same string
// by reference.
std::string& nodeName() {
  static std::string name;
  return name;
}

}  // namespace

// Takes the address of each family's description in struct order. A family added to the struct but
// not here is left out of the list. The test relies on this order: it expects 42 entries, the ASH
// counter at index 35 and the MCP histogram last.
std::vector<const Desc*> Collectors::Describe() const {
  return {&HttpRequestsTotal.Describe(),
          &HttpResponseSizeBytesTotal.Describe(),
          &HttpRequestsInflight.Describe(),
          &RepoSourceSyncDurationSeconds.Describe(),
          &RepoSourceSyncCompleted.Describe(),
          &GitSubprocessCpuSecondsTotal.Describe(),
          &GitBuildsFailedTotal.Describe(),
          &GitBuildDurationSeconds.Describe(),
          &QueueNotifyMiss.Describe(),
          &ChangeLogGuardViolationsTotal.Describe(),
          &ChangeLogApplyTotal.Describe(),
          &ChangeLogPrepareTotal.Describe(),
          &ChangeLogTriggersTotal.Describe(),
          &ChangeLogApplyFullReloadsTotal.Describe(),
          &ChangeLogApplySeenId.Describe(),
          &ChangeLogApplyPending.Describe(),
          &ChangeLogReloadPending.Describe(),
          &ChangeLogApplyAbandoned.Describe(),
          &ChangeLogReadWaitsTotal.Describe(),
          &ChangeLogReadWaitSeconds.Describe(),
          &ChangeLogReadWaiting.Describe(),
          &PkgDownloadsTotal.Describe(),
          &ClusterState.Describe(),
          &ClusterIntegrityCheckFailuresTotal.Describe(),
          &ClusterLeaderRequestsTotal.Describe(),
          &ClusterLastTaskRunTimestampSeconds.Describe(),
          &ClusterLastSuccessfulPingTimestampSeconds.Describe(),
          &EmailSendFailedTotal.Describe(),
          &EmailOutboxPending.Describe(),
          &EmailOutboxOldestPendingSeconds.Describe(),
          &EmailSendPaused.Describe(),
          &EmailSendPushbackTotal.Describe(),
          &EmailVulnerabilityQueuedTotal.Describe(),
          &EmailVulnerabilityRejectedTotal.Describe(),
          &RsfReadersReapedTotal.Describe(),
          &GraphAshUnresolvedDepsTotal.Describe(),
          &RsfReplacesAbortedTotal.Describe(),
          &BindexWritesUnconfirmedTotal.Describe(),
          &BindexMaterializationsTotal.Describe(),
          &BindexFetchFailuresTotal.Describe(),
          &McpRequestsTotal.Describe(),
          &McpRequestDurationSeconds.Describe()};
}

// A function-local static is initialised once, even under concurrent first calls, so create runs
// once and every caller gets the same object.
Collectors& Registry() {
  // Never destroyed: components may still count while the process exits.
  static Collectors* const kCollectors = create();
  return *kCollectors;
}

// The host name reader is a parameter: Init passes systemHostName, and the test passes lambdas
// that return nothing or "build-7".
std::string nodeNameFrom(const std::function<std::optional<std::string>()>& read_host_name) {
  return read_host_name().value_or("unknown");
}

std::optional<std::string> systemHostName() {
  // Zero-filled, with room for HOST_NAME_MAX bytes plus a terminating null.
  char name[HOST_NAME_MAX + 1] = {};
  // A non-zero return means the name could not be read, and nodeNameFrom then falls back to
  // "unknown".
  if (gethostname(name, sizeof name) != 0) {
    return std::nullopt;
  }
  return std::string(name);
}

void Init() {
  // The lambda runs once, on the first Init, as the initializer of a function-local static.
  // Concurrent first callers wait for it, and later calls skip it.
  static const bool kDone = [] {
    // Creates the collectors up front, before the first metric update.
    Registry();
    nodeName() = nodeNameFrom(systemHostName);
    // Builds the LinkingTo set now, so the first lookup from AshUnresolvedDep finds it already
    // built.
    knownLinkingTo();
    return true;
  }();
  // Uses kDone only to avoid an unused-variable warning.
  static_cast<void>(kDone);
}

// Before Init has run, this returns the empty string.
const std::string& NodeName() {
  return nodeName();
}

}  // namespace metrics
