/*
 * Holds the branch being worked in and derives its id, so watchers can depend on either the whole
 * object or the id alone.
 */
#include "features/admin/providers/branches_provider.h"

namespace brivanta {

const StateProvider<std::shared_ptr<const Branch>> currentBranchProvider{
    "currentBranchProvider", [](Ref &) { return std::shared_ptr<const Branch>(); }, Keep::Session};

const Provider<std::optional<qint64>> currentBranchIdProvider{"currentBranchIdProvider",
                                                               [](Ref &ref) {
                                                                   // Watching makes the id follow the branch: replacing
                                                                   // branch 7 with a new object of id 7 yields 7 again.
                                                                   const std::shared_ptr<const Branch> branch = ref.watch(currentBranchProvider);
                                                                   return branch ? std::optional<qint64>(branch->id) : std::nullopt;
                                                               },
                                                               Keep::Session};

} // namespace brivanta
