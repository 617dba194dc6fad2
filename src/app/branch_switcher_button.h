#pragma once

#include <memory>

#include <QCoroTask>
#include <QPushButton>

#include "core/providers/provider_container.h"
#include "features/admin/providers/branches_service.h"

class QLabel;
class QMenu;

namespace brivanta {
class ProgressSpinner;

// Steps shared by the branch selection page and the branch switcher.
namespace BranchSelection {

//! The branches a user may work in: active ones with an id from the backend.
//! A branch created offline keeps a negative temporary id until it has synced,
//! and nothing on the backend knows it yet, so it is not offered before then.
BranchList selectableBranches(const BranchList &branches);
bool isSelectable(const Branch &branch);

//! Stores "branch_id" (which the REST client announces), makes the branch
//! current, then pushes its name to the receipt printer's branding. The
//! branding step cannot fail the selection: without a network the brand
//! settings cannot load, and the branch must be in force regardless; its
//! failure is logged as "Printer Branding Error: <what>". A failure to store
//! the preference is thrown before anything changed.
QCoro::Task<> setCurrentBranchSelection(ProviderContainer &container, std::shared_ptr<const Branch> branch);

//! Drops every branch-scoped list that exists so far, so each fetches again
//! for the new branch (the cart being built is emptied with it).
void invalidateBranchScopedProviders(ProviderContainer &container);

//! The whole switch: stores "branch_id", then, as one change of the
//! providers, makes the branch current, loads its table drafts (while
//! isMounted answers true) and runs the invalidations, then pushes the
//! branding as setCurrentBranchSelection does.
QCoro::Task<> switchToBranch(ProviderContainer &container, std::shared_ptr<const Branch> branch, std::function<bool()> isMounted);

} // namespace BranchSelection

//! The admin's branch menu in the app bar: a chip with the current branch
//! that opens the list of every branch; inactive ones are shown, disabled.
//! While no offered branch is current it makes the stored or the first one
//! current by itself.
class BranchSwitcherButton : public QPushButton
{
    Q_OBJECT
public:
    static inline const QString SelectBranchText = QStringLiteral("Select Branch");

    explicit BranchSwitcherButton(ProviderContainer &container, QWidget *parent = nullptr);

    //! The chip's text: the current branch's name, or "Select Branch".
    QString chipText() const;
    //! What the chip shows in full (its name, or nothing while the list loads).
    QString shownText() const;
    //! Narrow app bars: the chip shows its icon and arrow only (the name
    //! stays in its tooltip).
    void setCompact(bool compact);
    bool isCompact() const { return m_compact; }
    //! Fills the pop-up menu from the latest list (done on every opening).
    QMenu *buildMenu();
    //! Where the menu opens: below the chip, moved (and narrowed) to stay
    //! inside the window on a narrow one.
    QPoint menuPosition(QMenu *menu) const;
    //! The menu choice: select the branch, reload its table drafts and drop
    //! every branch-scoped list. Choosing the current branch runs it too.
    QCoro::Task<> switchBranch(std::shared_ptr<const Branch> branch);

Q_SIGNALS:
    //! A switch finished its last step (tests and the shell's toast).
    void switchFinished(qint64 branchId);

private:
    void render();
    void scheduleCorrection(std::shared_ptr<const Branch> branch);
    QCoro::Task<> initCurrentBranchFromData(BranchList branches);
    QCoro::Task<> correctTo(std::shared_ptr<const Branch> branch);

    ProviderContainer &m_container;
    BranchList m_branches;
    bool m_hasList = false;
    bool m_initialized = false;
    bool m_initRunning = false;
    bool m_correctionPending = false;
    bool m_compact = false;
    QLabel *m_name = nullptr;
    ProgressSpinner *m_spinner = nullptr;
    QMenu *m_menu = nullptr;
};

} // namespace brivanta
