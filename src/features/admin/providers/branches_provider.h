#pragma once

#include <memory>
#include <optional>

#include "core/providers/provider_container.h"
#include "features/admin/models/branch_models.h"

namespace brivanta {

//! The branch being worked in; null until an admin picks one. Compared by
//! identity: setting another object of the same branch notifies every watcher.
//! Writers store the preference "branch_id" first. Dropped with the session.
extern const StateProvider<std::shared_ptr<const Branch>> currentBranchProvider;

//! The id of the current branch; none while no branch is current. What a
//! branch's lists are read for: they watch this, so a new object of the same
//! branch (its payment status saved, say) reads none of them again, while
//! another branch reads each once.
extern const Provider<std::optional<qint64>> currentBranchIdProvider;

} // namespace brivanta
