#pragma once

#include <memory>

#include "core/providers/provider_container.h"
#include "features/admin/models/branch_models.h"

namespace brivanta {

//! The branch being worked in; null until an admin picks one. Compared by
//! identity: setting another object of the same branch notifies every watcher.
//! Writers store the preference "branch_id" first. Dropped with the session.
extern const StateProvider<std::shared_ptr<const Branch>> currentBranchProvider;

} // namespace brivanta
