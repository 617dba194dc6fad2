#include "shared/widgets/list_page_frame.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace brivanta {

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
    m_states->setRetry(refresh);
    // Pull-to-refresh has no gesture here: a button and F5 stand in for it.
    return makeRefreshButton(scope ? scope : this, std::move(refresh));
}

void ListPageFrame::addToBarEnd(QWidget *widget)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(widget);
    m_bar->insertLayout(0, row);
}

} // namespace brivanta
