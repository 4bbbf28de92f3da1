#include "distros/refresh/testing/memory_cache.hpp"

#include "bytestream/bytestream.hpp"
#include "distros/refresh/distro_manifest_work.hpp"

namespace distros::testing {

MemoryCache::MemoryCache(std::vector<std::string> roots)
    : getter_(syncgetter::GetterConfig{.Client = std::make_shared<syncgetter::HttpClient>(),
                                       .allowedRoots = std::move(roots)}) {}

core::Result<bool> MemoryCache::Check(const context::Context&, const hvcache::ResolverSpec& spec) {
  const std::scoped_lock lock(mu_);
  return entries_.contains(spec.Address());
}

hvcache::CacheReturn MemoryCache::Get(const context::Context& ctx, const hvcache::ResolverSpec& spec) {
  const std::scoped_lock lock(mu_);
  ++gets;
  hvcache::CacheReturn answer{.ReturnedFrom = "memory", .CacheKey = spec.Address()};
  auto entry = entries_.find(spec.Address());
  if (entry == entries_.end()) {
    auto fetched = fetch(ctx, dynamic_cast<const metadata::DownloadDistroManifestWork&>(*spec.Work));
    if (!fetched) {
      answer.Err = fetched.error();
      return answer;
    }
    entry = entries_.emplace(spec.Address(), *fetched).first;
  }
  answer.Value = entry->second;
  answer.Complete = true;
  return answer;
}

hvcache::CacheReturn MemoryCache::GetObject(const context::Context& ctx, const hvcache::ResolverSpec& spec,
                                            std::any&) {
  return Get(ctx, spec);
}

core::Result<hvcache::EntryHead> MemoryCache::Head(const context::Context&,
                                                   const hvcache::ResolverSpec& spec) {
  const std::scoped_lock lock(mu_);
  auto entry = entries_.find(spec.Address());
  if (entry == entries_.end()) {
    return core::fail("not cached");
  }
  return hvcache::EntryHead{.Size = static_cast<std::int64_t>(entry->second.size())};
}

core::Status MemoryCache::Uncache(const context::Context&, const hvcache::ResolverSpec& spec) {
  const std::scoped_lock lock(mu_);
  if (failUncache) {
    return core::fail("cache is read-only");
  }
  entries_.erase(spec.Address());
  return {};
}

core::Result<std::string> MemoryCache::fetch(const context::Context& ctx,
                                             const metadata::DownloadDistroManifestWork& work) {
  ++fetches;
  CORE_ASSIGN_OR_RETURN(auto response, getter_.Get(ctx, work.ManifestURL));
  if (response.status_code != 200) {
    return core::fail("status {} fetching {}", response.status_code, work.ManifestURL);
  }
  return bytestream::ReadAll(*response.body, 1 << 20);
}

}  // namespace distros::testing
