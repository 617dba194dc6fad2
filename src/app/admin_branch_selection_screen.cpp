/*
 * Lets an admin pick the branch to work in, or picks it without asking when the choice is clear.
 * Changes of the branch list or the signed-in user lead to render(), which either stays on the
 * spinner, schedules an automatic selection or builds the tiles. Automatic picks and tile clicks
 * both end in selectBranch(), which hands the branch to BranchSelection. The stored branch id has
 * to be read before render() can get past the spinner.
 */
#include "app/admin_branch_selection_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/app_bar.h"
#include "app/branch_switcher_button.h"
#include "core/platform/preferences_store.h"
#include "core/theme/app_theme.h"
#include "core/utils/async_utils.h"
#include "core/widgets/progress_spinner.h"
#include "features/admin/providers/branches_provider.h"
#include "features/auth/providers/auth_providers.h"
#include "features/auth/providers/session_controller.h"

namespace brivanta {

namespace {

constexpr QChar SelectionStoreGlyph{0xE8D1};
constexpr QChar ChevronGlyph{0xE5CC};

QLabel *glyph(QChar g, int size, Tone tone, QWidget *parent)
{
    auto *label = new QLabel(QString(g), parent);
    label->setFont(AppTheme::iconFont(size));
    AppTheme::setTone(label, tone);
    // Clicks pass through the label to the tile button beneath it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

AdminBranchSelectionScreen::AdminBranchSelectionScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
{
    setObjectName(QStringLiteral("adminBranchSelection"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 12, 16, 16);

    // The theme and a way out stay reachable while no branch can be chosen
    // (none active yet, or the list cannot load).
    auto *top = new QHBoxLayout;
    top->addStretch(1);
    top->addWidget(createThemeToggle(container, this));
    auto *signOut = new QPushButton(QStringLiteral("Sign Out"), this);
    signOut->setObjectName(QStringLiteral("signOutButton"));
    AppTheme::setSurface(signOut, Surface::DangerButton);
    signOut->setCursor(Qt::PointingHandCursor);
    top->addWidget(signOut);
    outer->addLayout(top);

    m_stack = new QStackedLayout;
    outer->addLayout(m_stack, 1);

    m_spinnerPage = new QWidget(this);
    m_spinnerPage->setObjectName(QStringLiteral("branchSelectionProgress"));
    auto *spinnerLayout = new QVBoxLayout(m_spinnerPage);
    spinnerLayout->addStretch(1);
    spinnerLayout->addWidget(new ProgressSpinner(40, m_spinnerPage), 0, Qt::AlignCenter);
    spinnerLayout->addStretch(1);
    // Added first, so it is index 0 and the page shown until render() switches.
    m_stack->addWidget(m_spinnerPage);

    auto *scroll = new QScrollArea(this);
    // The list page fills the viewport, which gives its stretches room to work: one part above and
    // two below place the content above the middle.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Created without a parent because setWidget() below hands it to the scroll area.
    m_listPage = new QWidget;
    m_listPage->setObjectName(QStringLiteral("branchSelectionList"));
    auto *column = new QVBoxLayout(m_listPage);
    column->setContentsMargins(0, 24, 0, 24);
    column->setSpacing(12);
    column->addStretch(1);
    auto *logo = new QLabel(m_listPage);
    AppTheme::setLogo(logo, 88);
    column->addWidget(logo, 0, Qt::AlignHCenter);
    auto *title = new QLabel(QStringLiteral("Select a Branch"), m_listPage);
    title->setObjectName(QStringLiteral("selectBranchTitle"));
    AppTheme::setTextRole(title, QStringLiteral("title"));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    m_welcome = new QLabel(m_listPage);
    m_welcome->setObjectName(QStringLiteral("welcomeLine"));
    AppTheme::setTextRole(m_welcome, QStringLiteral("secondary"));
    m_welcome->setAlignment(Qt::AlignCenter);
    column->addWidget(m_welcome);
    column->addSpacing(8);
    auto *tilesHolder = new QWidget(m_listPage);
    tilesHolder->setMaximumWidth(480);
    tilesHolder->setMinimumWidth(280);
    m_tiles = new QVBoxLayout(tilesHolder);
    m_tiles->setContentsMargins(0, 0, 0, 0);
    m_tiles->setSpacing(10);
    column->addWidget(tilesHolder, 0, Qt::AlignHCenter);
    column->addStretch(2);
    scroll->setWidget(m_listPage);
    // Index 1 is the scroll area, not m_listPage, which is only its content. That is why render()
    // switches by index.
    m_stack->addWidget(scroll);

    connect(signOut, &QPushButton::clicked, this, [this] {
        runLogged(QStringLiteral("Sign Out"), SessionController::signOut(m_container));
    });

    // Comes before the watches, since render() goes no further than the spinner until the stored
    // id is loaded.
    loadStoredBranchId();
    container.watch(branchesProvider, this, [this](const AsyncValue<BranchList> &) { render(); });
    container.watch(authStateProvider, this, [this](const std::optional<User> &) { render(); });
}

void AdminBranchSelectionScreen::loadStoredBranchId()
{
    // The preferences store answers at once; nothing to wait for.
    m_storedBranchId = m_container.read(preferencesStoreProvider)->getInt(PrefKeys::branchId);
    m_storedBranchLoaded = true;
}

bool AdminBranchSelectionScreen::showsList() const
{
    // Compared with the spinner page because the list's direct page in the stack is the scroll
    // area.
    return m_stack->currentWidget() != m_spinnerPage;
}

QList<qint64> AdminBranchSelectionScreen::listedBranchIds() const
{
    // The ids of the tiles last built; they are kept while the spinner shows.
    return m_listedIds;
}

void AdminBranchSelectionScreen::render()
{
    // The spinner goes up first so that every early return below leaves it showing. Only the last
    // line of this method switches to the list.
    m_stack->setCurrentWidget(m_spinnerPage);
    const AsyncValue<BranchList> value = m_container.read(branchesProvider);
    // A failed load shows the progress indicator, like a load under way.
    if (!value.hasData() || value.hasError() || !m_storedBranchLoaded || m_isSelecting)
        return;
    const BranchList offered = BranchSelection::selectableBranches(*value.data);
    if (offered.isEmpty())
        return;
    // A single branch leaves nothing to choose, so it is taken whatever id is stored.
    if (offered.size() == 1) {
        scheduleSelection(offered.first());
        return;
    }
    // The stored id counts only if that branch is still offered: with 7 stored and 3 and 5
    // offered, no branch matches and the list is built.
    if (m_storedBranchId) {
        for (const auto &branch : offered) {
            if (branch->id == *m_storedBranchId) {
                scheduleSelection(branch);
                return;
            }
        }
    }
    buildSelectionUI(offered, m_container.read(authStateProvider));
    m_stack->setCurrentIndex(1);
}

void AdminBranchSelectionScreen::scheduleSelection(std::shared_ptr<const Branch> branch)
{
    // Several renders may run before the timer fires; the first branch scheduled stands and later
    // requests are dropped.
    if (m_selectionScheduled)
        return;
    m_selectionScheduled = true;
    QPointer<AdminBranchSelectionScreen> self(this);
    // Runs from the event loop, so the selection, which can get this page replaced, does not start
    // inside render() or the provider notification that called it. The lambda holds the branch by
    // shared pointer, so it outlives the list it came from.
    QTimer::singleShot(0, this, [self, branch] {
        if (!self)
            return;
        // Cleared before the selection starts, because the page may be gone afterwards. From then
        // on m_isSelecting blocks a second one.
        self->m_selectionScheduled = false;
        runLogged(QStringLiteral("Select Branch"), self->selectBranch(branch));
    });
}

void AdminBranchSelectionScreen::buildSelectionUI(const BranchList &branches, const std::optional<User> &user)
{
    m_welcome->setText(user ? QStringLiteral("Welcome, %1").arg(user->name) : QString());
    // Hidden without a user, so the empty line takes no space; the watch on the auth state renders
    // again when the user changes.
    m_welcome->setVisible(user.has_value());
    // takeAt() gives up the layout item but not its widget, so both need deleting. The tile goes
    // through deleteLater() so that one still handling an event is not destroyed under it.
    while (QLayoutItem *item = m_tiles->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    m_listedIds.clear();
    for (const auto &branch : branches) {
        // The parent is the holder widget that m_tiles lays out, so a tile belongs to the page
        // from the start.
        auto *tile = new QPushButton(m_tiles->parentWidget());
        tile->setObjectName(QStringLiteral("branchTile"));
        tile->setProperty("branchId", branch->id);
        tile->setCursor(Qt::PointingHandCursor);
        tile->setMinimumHeight(68);
        // Reachable with the Tab key, while a mouse click does not move the focus to it.
        tile->setFocusPolicy(Qt::TabFocus);
        AppTheme::setSurface(tile, Surface::Tile);
        auto *row = new QHBoxLayout(tile);
        row->setContentsMargins(16, 10, 16, 10);
        row->setSpacing(12);
        row->addWidget(glyph(SelectionStoreGlyph, 24, Tone::Accent, tile));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *name = new QLabel(branch->name, tile);
        name->setObjectName(QStringLiteral("branchTileName"));
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        name->setFont(AppTheme::font(15, QFont::Bold));
        texts->addWidget(name);
        auto *slug = new QLabel(branch->slug, tile);
        slug->setAttribute(Qt::WA_TransparentForMouseEvents);
        slug->setFont(AppTheme::font(12));
        AppTheme::setTone(slug, Tone::Secondary);
        texts->addWidget(slug);
        row->addLayout(texts, 1);
        row->addWidget(glyph(ChevronGlyph, 22, Tone::Secondary, tile));
        // A copy for the click handler: it keeps the branch alive after the list being looped over
        // has been replaced.
        const std::shared_ptr<const Branch> chosen = branch;
        connect(tile, &QPushButton::clicked, this, [this, chosen] { runLogged(QStringLiteral("Select Branch"), selectBranch(chosen)); });
        m_tiles->addWidget(tile);
        m_listedIds.append(branch->id);
    }
}

QCoro::Task<> AdminBranchSelectionScreen::selectBranch(std::shared_ptr<const Branch> branch)
{
    // A second click, or a click along with a scheduled pick, ends here, so one selection runs at
    // a time.
    if (m_isSelecting)
        co_return;
    // While this is set, render() stops at the spinner, so a provider change during the selection
    // does not bring the tiles back.
    m_isSelecting = true;
    m_stack->setCurrentWidget(m_spinnerPage);
    // Taken before the wait, so the container is reached without going through the page. The
    // branch is a by-value parameter for a like reason: the coroutine keeps its own reference
    // while suspended.
    ProviderContainer *c = &m_container;
    // Setting the branch lets the gate replace this page; nothing below
    // touches the page after that.
    co_await BranchSelection::setCurrentBranchSelection(*c, branch);
}

} // namespace brivanta
