#pragma once

#include <optional>

#include <QPointer>
#include <QWidget>

#include "core/providers/provider_container.h"
#include "features/crm/models/reservation_models.h"

class QLabel;
class QBoxLayout;
class QDate;
class QPushButton;
class QVBoxLayout;

namespace brivanta {

class ListPageFrame;

//! The admin page "Reservations": the reservations of the chosen day as cards
//! below 850 px of window width, or as a list beside a detail pane from 850 px;
//! one tap on a status chip changes a reservation's status, and the booking
//! dialog adds or edits one.
class ReservationsView : public QWidget
{
    Q_OBJECT

public:
    explicit ReservationsView(ProviderContainer &container, QWidget *parent = nullptr);

    //! The colour of a status (compared exactly; anything unknown is orange).
    static QColor statusColor(const QString &status);
    //! The reservation shown in the detail pane of the wide layout.
    std::optional<Reservation> selectedReservation() const { return m_selected; }
    //! What a save for a day other than the one shown says.
    static QString bookedElsewhereText(const QDate &day);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void render();
    //! The wide layout's list pane keeps its share of the window's width.
    void followWindowWidth();
    QWidget *buildMobileList(const QList<Reservation> &list);
    QWidget *buildReservationCard(const Reservation &reservation, QWidget *parent);
    QWidget *buildSplitView(const QList<Reservation> &list);
    QWidget *buildReservationListTile(const Reservation &reservation, QWidget *parent);
    QWidget *buildDetailPanel(const Reservation &reservation, QWidget *parent);
    QWidget *buildEmptyState(QWidget *parent);
    QWidget *statusChips(const Reservation &reservation, bool wrap, QWidget *parent);
    void keepSelectionInList(const QList<Reservation> &list);
    void select(const std::optional<Reservation> &reservation);
    QCoro::Task<> pickDate();
    QCoro::Task<> changeStatus(qint64 id, QString status);
    QCoro::Task<> showReservationDialog(std::optional<Reservation> existing = std::nullopt);

    ProviderContainer &m_container;
    std::optional<Reservation> m_selected;
    QPushButton *m_dayChip = nullptr;
    ListPageFrame *m_list = nullptr;
    std::optional<bool> m_shownMobile;
    QBoxLayout *m_header = nullptr;
    QPointer<QWidget> m_listPane;
};

} // namespace brivanta
