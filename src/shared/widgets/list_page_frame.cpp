/*
 * Lays out a list page as a bar above a ListStatesView that takes the remaining height, with an
 * optional button floating over both. Calls about the list's state and views are passed on to the
 * states view, so the frame keeps no list state of its own. The page fills the bar, gives its
 * views and actions, then calls showList whenever its list changes.
 */
#include "shared/widgets/list_page_frame.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/widgets/tone_widgets.h"
#include "shared/widgets/floating_button.h"

namespace brivanta {

namespace {
constexpr QChar ListPageAddGlyph{0xE145};
} // namespace

ListPageFrame::ListPageFrame(QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_bar = new QVBoxLayout;
    m_bar->setContentsMargins(16, 8, 16, 0);
    m_bar->setSpacing(8);
    column->addLayout(m_bar);
    m_states = new ListStatesView(this);
    m_states->setObjectName(QStringLiteral("listStates"));
    column->addWidget(m_states, 1);
}

QPushButton *ListPageFrame::setRefresh(std::function<void()> refresh, QWidget *scope)
{
    // Copied here before the move below; the other way round, "Retry" would be left without its
    // action.
    m_states->setRetry(refresh);
    // Pull-to-refresh has no gesture here: a button and F5 stand in for it.
    return makeRefreshButton(scope ? scope : this, std::move(refresh));
}

void ListPageFrame::addToBarEnd(QWidget *widget)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(widget);
    // Inserted at the top, so of two widgets added this way the later one stands above the
    // earlier, and both stand above the page's controls.
    m_bar->insertLayout(0, row);
}

ToneButton *ListPageFrame::setAddButton(const QString &text, std::function<void()> onAdd)
{
    m_add = makeFloatingButton(this, text, ListPageAddGlyph);
    m_add->setObjectName(QStringLiteral("addButton"));
    // onAdd is called without a check, so it must hold a function.
    connect(m_add, &QPushButton::clicked, this, [onAdd = std::move(onAdd)] { onAdd(); });
    return m_add;
}

void ListPageFrame::showList(ListState state, const QString &failureText)
{
    m_states->showState(state, failureText);
    // The list's looks never cover the page's Add.
    if (m_add)
        m_add->raise();
}

} // namespace brivanta
