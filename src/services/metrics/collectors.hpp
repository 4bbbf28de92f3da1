#pragma once

#include <string>
#include <vector>

#include "services/metrics/registry.hpp"

namespace metrics {

// Every collector of the repository server, named after its subsystem word and
// name, in the order they are created. Components update them directly.
struct Collectors {
  CounterFamily HttpRequestsTotal;
  CounterFamily HttpResponseSizeBytesTotal;
  GaugeFamily HttpRequestsInflight;
  HistogramFamily RepoSourceSyncDurationSeconds;
  GaugeFamily RepoSourceSyncCompleted;
  CounterFamily GitSubprocessCpuSecondsTotal;
  CounterFamily GitBuildsFailedTotal;
  HistogramFamily GitBuildDurationSeconds;
  CounterFamily QueueNotifyMiss;
  CounterFamily ChangeLogGuardViolationsTotal;
  CounterFamily ChangeLogApplyTotal;
  CounterFamily ChangeLogPrepareTotal;
  CounterFamily ChangeLogTriggersTotal;
  CounterFamily ChangeLogApplyFullReloadsTotal;
  GaugeFamily ChangeLogApplySeenId;
  GaugeFamily ChangeLogApplyPending;
  GaugeFamily ChangeLogReloadPending;
  GaugeFamily ChangeLogApplyAbandoned;
  CounterFamily ChangeLogReadWaitsTotal;
  HistogramFamily ChangeLogReadWaitSeconds;
  GaugeFamily ChangeLogReadWaiting;
  CounterFamily PkgDownloadsTotal;
  GaugeFamily ClusterState;
  CounterFamily ClusterIntegrityCheckFailuresTotal;
  CounterFamily ClusterLeaderRequestsTotal;
  GaugeFamily ClusterLastTaskRunTimestampSeconds;
  GaugeFamily ClusterLastSuccessfulPingTimestampSeconds;
  CounterFamily EmailSendFailedTotal;
  GaugeFamily EmailOutboxPending;
  GaugeFamily EmailOutboxOldestPendingSeconds;
  GaugeFamily EmailSendPaused;
  CounterFamily EmailSendPushbackTotal;
  CounterFamily EmailVulnerabilityQueuedTotal;
  CounterFamily EmailVulnerabilityRejectedTotal;
  CounterFamily RsfReadersReapedTotal;
  CounterFamily GraphAshUnresolvedDepsTotal;
  CounterFamily RsfReplacesAbortedTotal;
  CounterFamily BindexWritesUnconfirmedTotal;
  CounterFamily BindexMaterializationsTotal;
  CounterFamily BindexFetchFailuresTotal;
  CounterFamily McpRequestsTotal;
  HistogramFamily McpRequestDurationSeconds;

  // The description of every collector above, in order.
  std::vector<const Desc*> Describe() const;
};

// Creates every collector, then reads the node name and builds the known
// LinkingTo set. Runs once at start-up; later calls change nothing.
void Init();

// The process's collectors.
Collectors& Registry();

// The machine's host name, or "unknown" when it cannot be read.
const std::string& NodeName();

}  // namespace metrics
