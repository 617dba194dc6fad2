/*
 * Declares the widget that moves an order to another table, together with the texts it shows. The
 * choice is held in one optional target next to the list of offered tables, and a flag tells
 * whether a transfer is under way. The transfer itself is a coroutine, and closing is left to the
 * owner through a signal.
 */
#pragma once

#include <functional>
#include <optional>

#include <QCoroTask>
#include <QWidget>

#include "core/providers/provider_container.h"
#include "features/pos/models/restaurant_table.h"

class QGridLayout;
class QLabel;
class QStackedWidget;

namespace brivanta {

class CardFrame;
class ToneButton;
class ProgressSpinner;

namespace TransferTexts {
// Inline constants give one shared object per text, however many sources include this header.
inline const QString title = QStringLiteral("Transfer Order");
inline const QString fromTablePrefix = QStringLiteral("From Table ");
inline const QString hint = QStringLiteral("Select a table to transfer the order to. If it has an active order, both will be merged.");
inline const QString noDestinations = QStringLiteral("No tables available for transfer");
inline const QString mergeTitle = QStringLiteral("Orders will be merged");
inline const QString cancel = QStringLiteral("Cancel");
inline const QString transfer = QStringLiteral("Transfer Order");
inline const QString transferAndMerge = QStringLiteral("Transfer & Merge");
inline const QString mergedPrefix = QStringLiteral("Order merged with Table ");
inline const QString transferredPrefix = QStringLiteral("Order transferred to Table ");
inline const QString failed = QStringLiteral("Transfer failed");
inline const QString errorPrefix = QStringLiteral("Error: ");
} // namespace TransferTexts

//! Moves an open order to another table (merged there when that table has an
//! open order). The caller decides what to refresh afterwards through
//! `onTransferred`, run after a successful transfer before the sheet asks to
//! close.
class TransferOrderSheet : public QWidget
{
    Q_OBJECT
public:
    TransferOrderSheet(ProviderContainer &container, qint64 orderId, RestaurantTable currentTable, std::function<void()> onTransferred,
                       QWidget *parent = nullptr);

    //! Destination tables offered, in list order.
    QList<RestaurantTable> destinations() const { return m_destinations; }
    // A reference into the sheet, so it follows later changes of the target; copy it to keep the
    // value. Test it before reading, as it can be empty.
    const std::optional<RestaurantTable> &targetTable() const { return m_target; }
    bool isTransferring() const { return m_transferring; }
    void pickTable(qint64 tableId);
    ToneButton *confirmButton() const { return m_confirm; }
    ToneButton *cancelButton() const { return m_cancel; }
    bool isMergeNoticeShown() const;
    QString stateText() const;
    // A QCoro task starts running at the call and can return to the caller at its first
    // suspension, so await it before relying on the outcome.
    QCoro::Task<> handleTransfer();

Q_SIGNALS:
    void closeRequested();

private:
    void render();

    // Held by reference, so the container must outlive the sheet.
    ProviderContainer &m_container;
    qint64 m_orderId;
    RestaurantTable m_currentTable;
    std::function<void()> m_onTransferred;
    std::optional<RestaurantTable> m_target;
    bool m_transferring = false;
    QList<RestaurantTable> m_destinations;
    QStackedWidget *m_body = nullptr;
    QLabel *m_message = nullptr;
    QWidget *m_gridHost = nullptr;
    QGridLayout *m_grid = nullptr;
    CardFrame *m_mergeNotice = nullptr;
    QLabel *m_mergeText = nullptr;
    ToneButton *m_cancel = nullptr;
    ToneButton *m_confirm = nullptr;
    ProgressSpinner *m_spinner = nullptr;
};

} // namespace brivanta
