#include "config/reload.hpp"

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <list>
#include <mutex>

#include <pthread.h>

#include "config/configuration.hpp"
#include "config/mail_checks.hpp"
#include "config/process.hpp"
#include "internal/mail_checks.hpp"
#include "internal/reload_callbacks.hpp"
#include "internal/reload_loader.hpp"
#include "internal/section_checks.hpp"
#include "internal/server_resolution.hpp"
#include "slog/logger.hpp"

namespace config {
namespace {

// The tasks running reload callbacks. A reload that does not wait leaves its
// tasks here; they are joined by a later reload once done, or at shutdown.
class CallbackTasks {
 public:
  // Counts the running callbacks of one reload.
  class Group {
   public:
    void add() {
      const std::lock_guard lock(mutex_);
      ++running_;
    }
    void done() {
      const std::lock_guard lock(mutex_);
      if (--running_ == 0) {
        finished_.notify_all();
      }
    }
    void wait() {
      std::unique_lock lock(mutex_);
      finished_.wait(lock, [&] { return running_ == 0; });
    }

   private:
    std::mutex mutex_;
    std::condition_variable finished_;
    int running_ = 0;
  };

  // Starts every callback in a task of its own.
  std::shared_ptr<Group> start(const std::vector<ReloadCallback>& callbacks,
                               const std::shared_ptr<const Configuration>& published) {
    auto group = std::make_shared<Group>();
    const std::lock_guard lock(mutex_);
    std::erase_if(running_, [](const Task& task) { return task.done->load(); });
    for (const ReloadCallback& callback : callbacks) {
      auto done = std::make_shared<std::atomic<bool>>(false);
      group->add();
      running_.push_back({std::jthread([callback, published, done, group] {
                            callback(*published);
                            done->store(true);
                            group->done();
                          }),
                          done});
    }
    return group;
  }

  void joinAll() {
    std::list<Task> running;
    {
      const std::lock_guard lock(mutex_);
      running.swap(running_);
    }
    running.clear();  // each task's thread is joined as it goes
  }

 private:
  struct Task {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mutex_;
  std::list<Task> running_;
};

CallbackTasks& callbackTasks() {
  static CallbackTasks tasks;
  return tasks;
}

// Values that resolution derives go back to their defaults before the re-read,
// which derives them again.
void resetDerivedRetention(PackageVulnerabilitiesConfig& section) {
  if (section.RemovedServerRetention == section.HistoryRetention &&
      section.RemovedServerRetention < kDefaultRemovedServerRetention) {
    section.RemovedServerRetention = kDefaultRemovedServerRetention;
  }
  if (section.EmailHistoryRetention.Value().count() != 0 &&
      section.EmailHistoryRetention == section.HistoryRetention) {
    section.HistoryRetention = kDefaultHistoryRetention;
  }
  section.EmailHistoryRetention = Duration();
}

// Runs `next` with the repeatable keys emptied, each restored if it fails.
core::Status reloadRepeatableKeys(Configuration& config, const Reread& next) {
  return reloadPackageVulnerabilitiesSummaryRecipients(config, [&] {
    return reloadMailAlertRecipients(config, [&] { return reloadPackageRequestReviewers(config, next); });
  });
}

core::Status reloadInto(Configuration& copy) {
  CORE_TRY(reloadGitAllowedHosts(
      copy, [&] { return reloadRepeatableKeys(copy, [&] { return loadForReload()(copy); }); }));
  CORE_TRY(CheckEmailSettings(copy));
  resolvePackageVulnerabilitiesRetention(copy);
  return validatePackageVulnerabilities(copy);
}

sigset_t hangUp() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGHUP);
  return set;
}

// Takes hang-up signals one at a time until the stop is requested; a signal
// that arrives during a reload waits, and further ones merge with it. The stop
// itself sends the watcher a hang-up of its own, so the process does not wait
// out a polling interval when it ends.
void waitForReload(const std::stop_token& stop) {
  const sigset_t set = hangUp();
  const pthread_t self = pthread_self();
  const std::stop_callback wake(stop, [self] { pthread_kill(self, SIGHUP); });
  for (;;) {
    const int signal = sigwaitinfo(&set, nullptr);
    if (stop.stop_requested()) {
      return;
    }
    if (signal == SIGHUP) {
      ReloadConfig(false);
    }
  }
}

}  // namespace

ReloadLoader& loadForReload() {
  static ReloadLoader loader = [](Configuration& copy) { return copy.Load(false, false); };
  return loader;
}

void ReloadConfig(bool wait) {
  const std::shared_ptr<const Configuration> published = GetConfig();
  if (!published) {
    slog::Default().Warn("No configuration has been published; nothing to reload");
    return;
  }
  Configuration copy = *published;
  copy.PackageVulnerabilitiesInstance.clear();
  resetDerivedRetention(copy.PackageVulnerabilities);
  if (auto reloaded = reloadInto(copy); !reloaded) {
    slog::Default().Error("Error reloading configuration; keeping the previous configuration", "error",
                          reloaded.error().message());
    return;
  }
  auto fresh = std::make_shared<const Configuration>(std::move(copy));
  SetConfig(fresh);
  WarnPackageRequestReviewers(*fresh);
  const auto started = callbackTasks().start(reloadCallbacks(), fresh);
  if (wait) {
    started->wait();
  }
}

ReloadWatcher::ReloadWatcher() {
  const sigset_t set = hangUp();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  task_ = std::jthread([](const std::stop_token& stop) { waitForReload(stop); });
}

ReloadWatcher::~ReloadWatcher() {
  task_.request_stop();
  task_.join();
  callbackTasks().joinAll();
}

}  // namespace config
