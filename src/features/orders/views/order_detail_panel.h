#pragma once

#include <functional>
#include <optional>

#include <QWidget>

#include "core/providers/provider_container.h"
#include "features/pos/models/order_models.h"

class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace brivanta {

class ToneButton;

//! One order's detail as the split view's right pane shows it: rounds,
//! totals, splits, and a bar of actions (status, edit, payment, split, print,
//! transfer). `onChanged` runs after a status change made here.
class OrderDetailPanel : public QWidget
{
    Q_OBJECT
public:
    OrderDetailPanel(ProviderContainer &container, qint64 orderId, std::function<void()> onChanged, QWidget *parent = nullptr);

    qint64 orderId() const { return m_orderId; }
    //! "loading", "error", "missing" or "order".
    QString state() const { return m_state; }
    QString messageText() const;
    std::optional<OrderData> order() const { return m_order; }
    //! Object names of the action bar's buttons, in order.
    QStringList actionNames() const;
    ToneButton *action(const QString &name) const;

private:
    void render();
    QWidget *buildContent(const OrderData &order);
    void refreshAfterSheet();

    ProviderContainer &m_container;
    qint64 m_orderId;
    std::function<void()> m_onChanged;
    std::optional<OrderData> m_order;
    bool m_printerConnected = false;
    bool m_contentPrinterConnected = false; //!< what the content was built for
    QString m_state;
    QStackedWidget *m_stack = nullptr;
    QLabel *m_message = nullptr;
    QWidget *m_content = nullptr;
    QWidget *m_bar = nullptr;
};

//! One order's detail on narrow windows: rows, rounds, totals and splits with
//! edit, payment and print actions; no status change, split or transfer.
class OrderDetailSheet : public QWidget
{
    Q_OBJECT
public:
    OrderDetailSheet(ProviderContainer &container, qint64 orderId, QWidget *parent = nullptr);

    QString state() const { return m_state; }
    QStringList actionNames() const;
    ToneButton *action(const QString &name) const;
    //! The value of a detail row ("Status", "Payment", "Table", ...); empty when absent.
    QString rowValue(const QString &label) const;

Q_SIGNALS:
    void closeRequested();

private:
    void render();

    ProviderContainer &m_container;
    qint64 m_orderId;
    bool m_canEdit = false;
    bool m_printerConnected = false;
    bool m_contentPrinterConnected = false; //!< what the content was built for
    std::optional<OrderData> m_shown;       //!< the order the content shows
    QString m_state;
    QStackedWidget *m_stack = nullptr;
    QLabel *m_message = nullptr;
    QWidget *m_content = nullptr;
};

} // namespace brivanta
