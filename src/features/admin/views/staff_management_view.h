#pragma once

#include <optional>

#include <QCoroTask>

#include "features/admin/models/staff_models.h"
#include "shared/widgets/card_page.h"

namespace brivanta {

//! The staff accounts of the current branch as cards (3 columns on a desktop
//! window, 2 on a tablet, 1 on a phone), added and edited in a dialog and
//! deleted after a confirmation. Failures show in a plain snack bar; every
//! change reads the list again.
class StaffManagementView : public CardPage
{
    Q_OBJECT
public:
    explicit StaffManagementView(ProviderContainer &container, QWidget *parent = nullptr);

    //! Adds a member (none) or edits the one given; completes when the dialog closed.
    QCoro::Task<> showStaffDialog(std::optional<StaffMember> existing = std::nullopt);
    QCoro::Task<> deleteStaff(StaffMember member);

    //! The data an edit sends: trimmed name and email, the trimmed phone only
    //! when not empty, role and active flag, in that order.
    static JsonMap updateData(const QString &name, const QString &email, const QString &phone, const QString &role, bool active);

private:
    void render();
    QWidget *buildStaffCard(const StaffMember &member);
};

} // namespace brivanta
