#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "hvcache/cache.hpp"
#include "source/sync/getter/getter.hpp"

namespace metadata {
struct DownloadDistroManifestWork;
}

namespace distros::testing {

// The server's cache in memory: a distributions file it lacks is fetched from
// the work item's URL ("file" URLs below `roots` only) and kept.
class MemoryCache final : public hvcache::CacheProvider {
 public:
  explicit MemoryCache(std::vector<std::string> roots);

  core::Result<bool> Check(const context::Context& ctx, const hvcache::ResolverSpec& spec) override;
  hvcache::CacheReturn Get(const context::Context& ctx, const hvcache::ResolverSpec& spec) override;
  hvcache::CacheReturn GetObject(const context::Context& ctx, const hvcache::ResolverSpec& spec,
                                 std::any& object) override;
  core::Result<hvcache::EntryHead> Head(const context::Context& ctx,
                                        const hvcache::ResolverSpec& spec) override;
  // Fails with "cache is read-only" while failUncache is set.
  core::Status Uncache(const context::Context& ctx, const hvcache::ResolverSpec& spec) override;

  std::atomic<int> gets = 0;
  std::atomic<int> fetches = 0;
  std::atomic<bool> failUncache = false;

 private:
  core::Result<std::string> fetch(const context::Context& ctx,
                                  const metadata::DownloadDistroManifestWork& work);

  std::mutex mu_;
  std::map<std::string, std::string> entries_;
  syncgetter::DefaultHttpGetEtagGetter getter_;
};

}  // namespace distros::testing
