#pragma once

#include <optional>

#include <QCoroTask>

#include "features/admin/models/branch_models.h"
#include "shared/widgets/card_page.h"

namespace brivanta {

// The rules of the branch editor.
namespace BranchEditorRules {
//! The slug made from a name: trimmed, lower-cased, every run of characters
//! other than a-z and 0-9 one "-" (hyphens left at the ends stay).
QString slugFromName(const QString &name);
//! The payload of a save, keys in order: name and slug trimmed, address and
//! phone trimmed when not empty, the picked logo's path, remove_logo when
//! removing, is_active.
JsonMap savePayload(const QString &name, const QString &slug, const QString &address, const QString &phone,
                    const std::optional<QString> &pickedLogo, bool removeLogo, bool active);
//! "Upload a logo for printed bills." without a logo to show, else "Logo
//! will appear on printed bills for this branch.".
QString logoHint(bool removeLogo, const std::optional<QString> &pickedLogo, const std::optional<QString> &existingLogo);
} // namespace BranchEditorRules

//! The restaurant's branches with their logos, added and edited in a dialog
//! and deleted after a confirmation. Saving the current branch (or a branch
//! while none is current) puts its name and logo on the receipts.
class BranchesView : public CardPage
{
    Q_OBJECT
public:
    explicit BranchesView(ProviderContainer &container, QWidget *parent = nullptr);

    QCoro::Task<> showBranchDialog(std::optional<Branch> existing = std::nullopt);
    QCoro::Task<> deleteBranch(Branch branch);

private:
    void render();
    QWidget *buildBranchCard(const Branch &branch);
};

} // namespace brivanta
