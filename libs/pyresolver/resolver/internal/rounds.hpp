#pragma once

#include "context/context.hpp"
#include "core/error.hpp"
#include "pyresolver/index/metadata_index.hpp"
#include "pyresolver/provider/provider.hpp"
#include "pyresolver/resolver/resolver.hpp"

namespace pyresolver::resolver {

// The rounds of solves behind Resolve, from the provider options it builds
// (tests give their own, with a lower fall-back round): a solve per round,
// each limited to `max_rounds` solver rounds (0 or less: none), for as long as
// the yank rounds ask for another.
core::Result<Resolution> resolveInRounds(const context::Context& ctx, const index::MetadataIndex& index,
                                         provider::Options options, int max_rounds);

}  // namespace pyresolver::resolver
