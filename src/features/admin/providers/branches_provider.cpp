#include "features/admin/providers/branches_provider.h"

namespace brivanta {

const StateProvider<std::shared_ptr<const Branch>> currentBranchProvider{
    "currentBranchProvider", [](Ref &) { return std::shared_ptr<const Branch>(); }, Keep::Session};

} // namespace brivanta
