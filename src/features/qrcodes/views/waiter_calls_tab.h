#pragma once

#include <QCoroTask>
#include <QWidget>

#include "core/widgets/tone_widgets.h"
#include "features/qrcodes/models/qr_code_models.h"

class QLabel;
class QVBoxLayout;

namespace brivanta {

class ListPageFrame;
class ProviderContainer;
class StatTile;

//! The second tab of the QR codes page: the figures ("Pending Calls",
//! "Avg. Wait Time", only while the figures are read) over one card per call
//! in the order received. Named "waiterLoading", "waiterError",
//! "waiterRetryButton", "pendingCallsTile", "waitTimeTile", "waiterEmpty".
class WaiterCallsTab : public QWidget
{
    Q_OBJECT
public:
    explicit WaiterCallsTab(ProviderContainer &container, QWidget *parent = nullptr);

private:
    void renderCalls(const QList<WaiterCall> &calls);
    void renderStats();
    void refresh();

    ProviderContainer &m_container;
    ListPageFrame *m_list = nullptr;
    QWidget *m_tiles = nullptr;
    StatTile *m_pending = nullptr;
    StatTile *m_waitTime = nullptr;
    QWidget *m_empty = nullptr;
    QVBoxLayout *m_cards = nullptr;
};

//! One call: its table, when it was raised, its status badge and the button
//! of its next step ("Acknowledge" while active, "Complete" once
//! acknowledged). Named "waiterCallCard"; "callTable", "callTime",
//! "callStatus", "acknowledgeButton", "completeButton".
class WaiterCallCard : public CardFrame
{
    Q_OBJECT
public:
    WaiterCallCard(ProviderContainer &container, const WaiterCall &call, QWidget *parent = nullptr);
    const WaiterCall &call() const { return m_call; }

private:
    QCoro::Task<> advance(bool complete);

    ProviderContainer &m_container;
    WaiterCall m_call;
};

} // namespace brivanta
