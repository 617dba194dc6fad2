#pragma once

#include <functional>

#include <QPointer>
#include <QWidget>

#include "core/providers/provider_container.h"
#include "features/crm/models/customer_models.h"
#include "features/promotions/models/loyalty_models.h"

class QPushButton;
class QVBoxLayout;

namespace brivanta {

class ListStatesView;
class ModalForm;

//! One customer's loyalty: the balance with its totals, the programme's
//! settings and the recent ledger lines, and the adjust dialog (only for a user
//! with "manage_loyalty"). Shown as a bottom sheet over the customers page;
//! `afterAdjust` runs after each adjustment that was sent or queued.
class CustomerDetailsSheet : public QWidget
{
    Q_OBJECT

public:
    CustomerDetailsSheet(ProviderContainer &container, CustomerSummary customer, std::function<void()> afterAdjust,
                         QWidget *parent = nullptr);

    //! Opens the sheet (90 % of the window's height) over the page.
    static ModalForm *open(ProviderContainer &container, QWidget *page, CustomerSummary customer, std::function<void()> afterAdjust);

    //! The largest change one adjustment may make, either way.
    static constexpr qint64 LargestAdjustment = 100000;
    //! The delta typed: an optional sign and digits; none for 0 or anything else.
    static std::optional<qint64> pointsDelta(const QString &text);

private:
    void render(const AsyncValue<CustomerLoyaltyBalance> &value);
    void showAdjustPointsDialog();
    QCoro::Task<> adjustPoints();

    ProviderContainer &m_container;
    CustomerSummary m_customer;
    std::function<void()> m_afterAdjust;
    ListStatesView *m_body = nullptr;
    QPushButton *m_close = nullptr;
};

} // namespace brivanta
