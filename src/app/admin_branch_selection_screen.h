#pragma once

#include <memory>
#include <optional>

#include <QCoroTask>
#include <QWidget>

#include "core/providers/provider_container.h"
#include "features/admin/providers/branches_service.h"
#include "features/auth/models/user.h"

class QLabel;
class QStackedLayout;
class QVBoxLayout;

namespace brivanta {

//! Shown to an admin while no branch is current. With one offered branch, or
//! the stored one among several, it selects by itself; otherwise it lists the
//! offered branches. Making a branch current lets the gate show the admin shell.
class AdminBranchSelectionScreen : public QWidget
{
    Q_OBJECT
public:
    explicit AdminBranchSelectionScreen(ProviderContainer &container, QWidget *parent = nullptr);

    //! The branch list is on screen (not the progress indicator).
    bool showsList() const;
    bool isSelecting() const { return m_isSelecting; }
    //! Ids of the listed tiles, top to bottom.
    QList<qint64> listedBranchIds() const;

    //! Selects the branch once: stores "branch_id", makes it current, then
    //! pushes its name to the printer branding (a failure there is logged).
    QCoro::Task<> selectBranch(std::shared_ptr<const Branch> branch);

private:
    void loadStoredBranchId();
    void render();
    void buildSelectionUI(const BranchList &branches, const std::optional<User> &user);
    void scheduleSelection(std::shared_ptr<const Branch> branch);

    ProviderContainer &m_container;
    std::optional<qint64> m_storedBranchId;
    bool m_storedBranchLoaded = false;
    bool m_isSelecting = false;
    bool m_selectionScheduled = false;
    QStackedLayout *m_stack = nullptr;
    QWidget *m_spinnerPage = nullptr;
    QWidget *m_listPage = nullptr;
    QLabel *m_welcome = nullptr;
    QVBoxLayout *m_tiles = nullptr;
    QList<qint64> m_listedIds;
};

} // namespace brivanta
