#pragma once

#include <functional>

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include "core/providers/provider_container.h"
#include "core/utils/json.h"

class QLabel;
class QScrollArea;
class QStackedWidget;
class QTabBar;
class QToolButton;
class QVBoxLayout;

namespace brivanta {

class KDSOrderCard;

//! The kitchen display: the branch's active orders in two lanes, "Incoming"
//! (Pending) and "In Progress" (Preparing), side by side from 850 px and as
//! two tabs below. It follows activeKDSOrdersProvider; a new list only
//! touches the cards whose order changed (cards keep their clocks).
class KDSView : public QWidget
{
    Q_OBJECT
public:
    explicit KDSView(ProviderContainer &container, QWidget *parent = nullptr);
    ~KDSView() override;

    //! One lane of cards.
    class Lane;

    //! What the view shows now.
    enum class Mode { Loading, Error, Data };
    Mode mode() const { return m_mode; }
    QLabel *countsLabel() const { return m_counts; }
    QLabel *errorLabel() const { return m_errorText; }
    QToolButton *retryButton() const { return m_retry; }
    QToolButton *refreshButton() const { return m_refresh; }
    QTabBar *tabBar() const { return m_tabs; }
    bool isNarrow() const { return m_narrow; }
    //! The cards of a lane (0 incoming, 1 in progress), top to bottom.
    QList<KDSOrderCard *> cards(int lane) const;
    //! The text a lane shows when it is empty; empty while it has cards.
    QString emptyText(int lane) const;
    //! How many cards were created since the view was made (reused cards are not counted).
    int cardsBuilt() const { return m_cardsBuilt; }

    //! Asks the order service for a status change and reloads after one that
    //! was applied; a refusal of the backend is shown. The cards call it.
    QCoro::Task<> handleUpdateStatus(qint64 id, QString status);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void render(const AsyncValue<QList<JsonMap>> &value);
    void showOrders(const QList<JsonMap> &orders);
    void applyLayout();
    void refresh();
    KDSOrderCard *makeCard(const JsonMap &order, int position);
    //! What a card's "KOT" does with the printer in that state (nothing when away).
    std::function<QCoro::Task<>(JsonMap)> printActionFor(bool printerConnected);

    ProviderContainer &m_container;
    Mode m_mode = Mode::Loading;
    bool m_narrow = false;
    int m_cardsBuilt = 0;
    bool m_printerConnected = false;
    QHash<QString, QPointer<KDSOrderCard>> m_cardsById;

    QStackedWidget *m_pages = nullptr;
    QWidget *m_loadingPage = nullptr;
    QWidget *m_errorPage = nullptr;
    QLabel *m_errorIcon = nullptr;
    QLabel *m_errorText = nullptr;
    QToolButton *m_retry = nullptr;
    QWidget *m_dataPage = nullptr;
    QLabel *m_headerTile = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_counts = nullptr;
    QToolButton *m_refresh = nullptr;
    QTabBar *m_tabs = nullptr;
    QWidget *m_wideLanes = nullptr;
    QStackedWidget *m_narrowLanes = nullptr;
    QList<QWidget *> m_laneColumns;
    QList<QLabel *> m_laneBadges;
    Lane *m_lanes[2] = {nullptr, nullptr};
};

} // namespace brivanta
