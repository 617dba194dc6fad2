/*
 * Shows the current branch as a chip, lets it be changed from a pop-up menu, and keeps the choice
 * in step with the branch list. Watches on the list and on the current branch both end in
 * render(), which shows, hides or sizes the chip and queues a correction when the current branch
 * is not on offer. First load, correction and menu choice all go through the BranchSelection
 * coroutines, which act only for an admin and store the id before setting the provider. Only the
 * menu choice also reloads table drafts and runs the invalidations. Code that resumes after a wait
 * or a timer checks a QPointer before touching the button.
 */
#include "app/branch_switcher_button.h"

#include <algorithm>

#include "features/auth/providers/auth_providers.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "core/platform/preferences_store.h"
#include "core/services/app_registries.h"
#include "core/theme/app_theme.h"
#include "core/utils/async_utils.h"
#include "core/widgets/frame_id.h"
#include "core/widgets/progress_spinner.h"
#include "features/admin/providers/brand_customization_provider.h"
#include "features/admin/providers/branches_provider.h"
#include "features/pos/providers/cart_provider.h"

namespace brivanta {

namespace {

// Private-use code points: they draw as icons only in the font that glyphLabel() sets.
constexpr QChar StoreGlyph{0xE8D1};
constexpr QChar ExpandGlyph{0xE5CF};
constexpr QChar CheckGlyph{0xE86C};

QLabel *glyphLabel(QChar glyph, int size, Tone tone, QWidget *parent)
{
    auto *label = new QLabel(QString(glyph), parent);
    label->setFont(AppTheme::iconFont(size));
    AppTheme::setTone(label, tone);
    // Mouse events go to the widget beneath, so a press on the glyph counts as one on the chip or
    // menu row around it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

namespace BranchSelection {

bool isSelectable(const Branch &branch)
{
    return branch.isActive && branch.id > 0;
}

// Keeps the list's order and skips null entries, so first() on the result is the default branch
// used further down. With ids 5 (inactive), -2 (active) and 7 (active), only 7 is left.
BranchList selectableBranches(const BranchList &branches)
{
    BranchList out;
    for (const auto &branch : branches) {
        if (branch && isSelectable(*branch))
            out.append(branch);
    }
    return out;
}

namespace {

//! Whether the selection may go on: a correction scheduled by a switcher
//! that is going away with a signed-out session must not choose a branch
//! for nobody.
bool branchSelectionAllowed(ProviderContainer &container)
{
    // Read at the moment of the change, not when it was scheduled, so a sign-out in between
    // counts.
    return isAdminUser(container.read(authStateProvider));
}

// Catches whatever the branding step throws, so callers can await it as their last step without a
// guard. The branch must not be null: its name is read before the try. It is passed by value so
// the coroutine keeps it alive while suspended.
QCoro::Task<> pushBranchBranding(ProviderContainer &container, std::shared_ptr<const Branch> branch)
{
    ProviderContainer *c = &container;
    std::optional<QString> restaurantName = branch->name;
    try {
        co_await syncPrinterBrandingFromTheme(*c, false, restaurantName);
    } catch (...) {
        qDebug().noquote() << QStringLiteral("Printer Branding Error: %1").arg(currentExceptionText());
    }
}

} // namespace

QCoro::Task<> setCurrentBranchSelection(ProviderContainer &container, std::shared_ptr<const Branch> branch)
{
    ProviderContainer *c = &container;
    if (!branchSelectionAllowed(*c))
        co_return;
    // Stored before the provider is set, so whatever reacts to the new branch already finds its id
    // in the preferences.
    c->read(preferencesStoreProvider)->setInt(PrefKeys::branchId, branch->id);
    c->set(currentBranchProvider, branch);
    co_await pushBranchBranding(*c, branch);
}

void invalidateBranchScopedProviders(ProviderContainer &container)
{
    // The list of what to drop lives in the registry, not here: a provider that depends on the
    // branch has to be registered there to be refreshed by a switch.
    AppRegistries::runInvalidations(container, container.read(appRegistriesProvider)->branchSwitchInvalidations());
}

QCoro::Task<> switchToBranch(ProviderContainer &container, std::shared_ptr<const Branch> branch, std::function<bool()> isMounted)
{
    ProviderContainer *c = &container;
    if (!branchSelectionAllowed(*c))
        co_return;
    c->read(preferencesStoreProvider)->setInt(PrefKeys::branchId, branch->id);
    // One change: a list that follows the branch and is dropped by the switch
    // too is read once for the new branch, not once for each, and whatever
    // else the new branch starts (its warm-up) finds those reads on their way.
    c->batch([c, &branch, &isMounted] {
        // Comes before the draft load and the invalidations, since both are meant for the new
        // branch.
        c->set(currentBranchProvider, branch);
        // The old branch's parked carts must never stay in place for the new one.
        try {
            loadPersistedTableDrafts(*c, isMounted);
        } catch (...) {
            // A failed draft load is only logged, so the invalidations below still run and the
            // switch is completed.
            qDebug().noquote() << QStringLiteral("Load Table Drafts Error: %1").arg(currentExceptionText());
        }
        invalidateBranchScopedProviders(*c);
    });
    co_await pushBranchBranding(*c, branch);
}

} // namespace BranchSelection

BranchSwitcherButton::BranchSwitcherButton(ProviderContainer &container, QWidget *parent)
    : QPushButton(parent)
    , m_container(container)
{
    setObjectName(QStringLiteral("branchSwitcher"));
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(36);
    // A click opens the menu; only keyboard focus leaves a frame.
    setFocusPolicy(Qt::TabFocus);
    AppTheme::setSurface(this, Surface::Chip);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 10, 0);
    row->setSpacing(6);
    auto *store = glyphLabel(StoreGlyph, 18, Tone::Accent, this);
    store->setObjectName(QStringLiteral("branchIcon"));
    row->addWidget(store);
    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("branchName"));
    m_name->setFont(AppTheme::font(13, QFont::Bold));
    // render() reads this maximum back as the width to elide the name to.
    m_name->setMaximumWidth(150);
    m_name->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_name);
    // While the list loads, the spinner stands where the name will be.
    m_spinner = new ProgressSpinner(16, this);
    m_spinner->hide();
    row->addWidget(m_spinner);
    auto *arrow = glyphLabel(ExpandGlyph, 18, Tone::Secondary, this);
    arrow->setObjectName(QStringLiteral("branchArrow"));
    row->addWidget(arrow);
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("branchMenu"));
    declareFrame(m_menu, FrameId("branches.switch"));

    // The menu is filled before its position is worked out, because the position depends on the
    // width its rows need.
    connect(this, &QPushButton::clicked, this, [this] {
        QMenu *menu = buildMenu();
        menu->popup(menuPosition(menu));
    });

    container.watch(branchesProvider, this, [this](const AsyncValue<BranchList> &value) {
        m_hasList = value.hasData();
        m_branches = value.data.value_or(BranchList{});
        // QCoro tasks start running at once, so for an admin the stored or first branch is
        // normally already current when render() looks for it below, and no correction is queued.
        if (value.hasData()) {
            const BranchList branches = m_branches;
            runLogged(QStringLiteral("Init Current Branch"), initCurrentBranchFromData(branches));
        }
        // The spinner is for a load with nothing to show yet. A refresh that still carries the old
        // list keeps the name, and a failure without data leaves the spinner hidden, which makes
        // render() hide the chip.
        if (!value.hasData() && value.loading) {
            setVisible(true);
            m_spinner->show();
            m_name->setText(QString());
        } else {
            m_spinner->hide();
        }
        render();
    });
    container.watch(currentBranchProvider, this, [this](const std::shared_ptr<const Branch> &) { render(); });
}

QString BranchSwitcherButton::shownText() const
{
    // isVisibleTo() asks about the spinner relative to the chip, so the answer holds even while
    // the chip itself is off screen. The name is the label's text, already elided by render();
    // chipText() gives it whole.
    return m_spinner->isVisibleTo(this) ? QString() : m_name->text();
}

// Takes effect at once by fixing the width again; render() applies m_compact too, so the mode
// outlasts later list updates.
void BranchSwitcherButton::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    m_name->setVisible(!compact);
    layout()->invalidate();
    setFixedWidth(layout()->sizeHint().width());
}

QString BranchSwitcherButton::chipText() const
{
    const auto current = m_container.read(currentBranchProvider);
    return current ? current->name : SelectBranchText;
}

void BranchSwitcherButton::render()
{
    if (!m_hasList) {
        // Loading shows the spinner; a failed load hides the control.
        setVisible(m_spinner->isVisibleTo(this));
        layout()->invalidate();
        setFixedWidth(layout()->sizeHint().width());
        return;
    }
    const BranchList offered = BranchSelection::selectableBranches(m_branches);
    if (offered.isEmpty()) {
        hide();
        return;
    }
    show();
    const QString text = chipText();
    m_name->setText(m_name->fontMetrics().elidedText(text, Qt::ElideRight, m_name->maximumWidth()));
    setToolTip(text);
    m_name->setVisible(!m_compact);
    // A push button does not size itself by a layout of its own children.
    layout()->invalidate();
    setFixedWidth(layout()->sizeHint().width());
    const auto current = m_container.read(currentBranchProvider);
    // Matched by id, not by pointer, so a reloaded list with new objects still counts as holding
    // the current branch. If 3 is current and the list now offers 5 and 8, the correction goes to
    // 5.
    const bool currentOffered = current && std::any_of(offered.begin(), offered.end(), [&](const auto &b) { return b->id == current->id; });
    if (!currentOffered)
        scheduleCorrection(offered.first());
}

// render() runs inside provider callbacks, so the change of branch is put off to the event loop
// instead of being made there. The pending flag folds several renders into one correction, and the
// first branch asked for is the one kept.
void BranchSwitcherButton::scheduleCorrection(std::shared_ptr<const Branch> branch)
{
    if (m_correctionPending)
        return;
    m_correctionPending = true;
    QPointer<BranchSwitcherButton> self(this);
    QTimer::singleShot(0, this, [self, branch] {
        if (!self)
            return;
        self->m_correctionPending = false;
        // Re-checked after the frame: the stored branch may have won meanwhile.
        const auto current = self->m_container.read(currentBranchProvider);
        const BranchList offered = BranchSelection::selectableBranches(self->m_branches);
        if (current && std::any_of(offered.begin(), offered.end(), [&](const auto &b) { return b->id == current->id; }))
            return;
        runLogged(QStringLiteral("Select Branch"), self->correctTo(branch));
    });
}

// Uses the plain selection, so no drafts are loaded and no invalidations run for a correction.
QCoro::Task<> BranchSwitcherButton::correctTo(std::shared_ptr<const Branch> branch)
{
    ProviderContainer *c = &m_container;
    co_await BranchSelection::setCurrentBranchSelection(*c, branch);
}

// Called for every list that arrives, but chooses at most once. A branch that is already current
// ends the matter; a list with nothing selectable does not, so a later list gets another try.
QCoro::Task<> BranchSwitcherButton::initCurrentBranchFromData(BranchList branches)
{
    if (m_initialized || m_initRunning)
        co_return;
    if (m_container.read(currentBranchProvider)) {
        m_initialized = true;
        co_return;
    }
    const std::optional<qint64> stored = m_container.read(preferencesStoreProvider)->getInt(PrefKeys::branchId);
    const BranchList offered = BranchSelection::selectableBranches(branches);
    if (offered.isEmpty())
        co_return;
    // The first offered branch stands unless the stored id is on offer too. With 3, 7 and 9
    // offered, a stored 7 gives 7, while a stored 4 or none gives 3.
    std::shared_ptr<const Branch> chosen = offered.first();
    if (stored) {
        for (const auto &b : offered) {
            if (b->id == *stored) {
                chosen = b;
                break;
            }
        }
    }
    QPointer<BranchSwitcherButton> self(this);
    ProviderContainer *c = &m_container;
    // Holds off a second run while this one waits for the branding, as another list can arrive
    // meanwhile.
    m_initRunning = true;
    co_await BranchSelection::setCurrentBranchSelection(*c, chosen);
    if (!self)
        co_return;
    m_initRunning = false;
    m_initialized = true;
}

QPoint BranchSwitcherButton::menuPosition(QMenu *menu) const
{
    constexpr int margin = 8;
    const QWidget *frame = window();
    const QRect area(frame->mapToGlobal(QPoint(0, 0)), frame->size());
    // Set before the size hint is read, since the hint is cut to this maximum. The width never
    // goes below 120, even in a very narrow window.
    menu->setMaximumWidth(std::max(120, area.width() - 2 * margin));
    const QSize size = menu->sizeHint().boundedTo(menu->maximumSize());
    QPoint at = mapToGlobal(QPoint(0, height() + 4));
    const int rightmost = area.left() + area.width() - margin - size.width();
    // The left margin wins over the right one. In a window at x 100, 400 wide, a 250 wide menu may
    // start no further right than 100 + 400 - 8 - 250 = 242, so a chip at 300 opens it at 242.
    at.setX(std::max(area.left() + margin, std::min(at.x(), rightmost)));
    return at;
}

QMenu *BranchSwitcherButton::buildMenu()
{
    // The one menu is reused: clear() deletes the actions it owns, and their rows with them, so no
    // pointer to an entry may be kept across openings.
    m_menu->clear();
    auto *header = m_menu->addAction(QStringLiteral("SELECT BRANCH"));
    header->setEnabled(false);
    m_menu->addSeparator();
    const auto current = m_container.read(currentBranchProvider);
    for (const auto &branch : m_branches) {
        // Rows made offline are not offered until the backend knows them.
        if (!branch || branch->id <= 0)
            continue;
        const bool isCurrent = current && current->id == branch->id;
        auto *action = new QWidgetAction(m_menu);
        action->setText(branch->name);
        action->setEnabled(branch->isActive);
        if (branch->isActive)
            action->setData(branch->id);

        // Needs no parent here, as setDefaultWidget() hands the row over to the action.
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("branchMenuEntry"));
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(12, 6, 12, 6);
        layout->setSpacing(10);
        layout->addWidget(glyphLabel(StoreGlyph, 18, isCurrent ? Tone::Accent : Tone::Secondary, row));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto *name = new QLabel(branch->name, row);
        name->setFont(AppTheme::font(14, QFont::Bold));
        AppTheme::setTone(name, branch->isActive ? Tone::Primary : Tone::Secondary);
        texts->addWidget(name);
        auto *slug = new QLabel(branch->slug, row);
        slug->setFont(AppTheme::font(11));
        AppTheme::setTone(slug, Tone::Secondary);
        texts->addWidget(slug);
        layout->addLayout(texts, 1);
        auto *badge = new QLabel(branch->isActive ? QStringLiteral("Active") : QStringLiteral("Inactive"), row);
        badge->setObjectName(QStringLiteral("branchBadge"));
        badge->setFont(AppTheme::font(10, QFont::Bold));
        badge->setContentsMargins(6, 1, 6, 1);
        const QColor tone = branch->isActive ? QColor::fromRgba(AppTheme::successRgb) : QColor::fromRgba(ThemeColors::slate);
        badge->setProperty("tint", tone);
        AppTheme::setSurface(badge, Surface::Outlined);
        AppTheme::setToneColor(badge, tone);
        layout->addWidget(badge);
        if (isCurrent)
            layout->addWidget(glyphLabel(CheckGlyph, 18, Tone::Accent, row));
        row->setEnabled(branch->isActive);
        action->setDefaultWidget(row);
        if (branch->isActive) {
            // The handler holds its own share of the branch, so the entry stays valid if a new
            // list replaces m_branches while the menu is open.
            const std::shared_ptr<const Branch> chosen = branch;
            QPointer<BranchSwitcherButton> self(this);
            connect(action, &QAction::triggered, this, [self, chosen] {
                if (self)
                    runLogged(QStringLiteral("Switch Branch"), self->switchBranch(chosen));
            });
        }
        m_menu->addAction(action);
    }
    return m_menu;
}

QCoro::Task<> BranchSwitcherButton::switchBranch(std::shared_ptr<const Branch> branch)
{
    QPointer<BranchSwitcherButton> self(this);
    ProviderContainer *c = &m_container;
    // A named argument: this compiler destroys a temporary passed by value
    // to a coroutine inside a co_await twice.
    std::function<bool()> isMounted = [self] { return !self.isNull(); };
    co_await BranchSelection::switchToBranch(*c, branch, isMounted);
    // If the button went away during the wait, only the signal is dropped: the branch was set in
    // the container before the branding began.
    if (self)
        Q_EMIT switchFinished(branch->id);
}

} // namespace brivanta
