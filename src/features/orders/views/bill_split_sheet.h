#pragma once

#include <functional>

#include <QCoroTask>
#include <QWidget>

#include "core/providers/provider_container.h"
#include "features/orders/models/bill_split_math.h"
#include "features/pos/models/order_models.h"

class QKeyEvent;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QVBoxLayout;

namespace brivanta {

class ProgressSpinner;
class ToneButton;

//! One guest's share on the pay step: collapsed, expanded with the method and
//! the tendered amount or transaction id, paying, then paid (with a receipt
//! print while a printer is connected).
class SplitGuestPayRow : public QWidget
{
    Q_OBJECT
public:
    SplitGuestPayRow(ProviderContainer &container, BillSplitData split, OrderData order, int guestNumber, int guestCount,
                     std::function<void(BillSplitData)> onPaid, QWidget *parent = nullptr);

    const BillSplitData &split() const { return m_split; }
    bool isExpanded() const { return m_expanded; }
    bool isPaying() const { return m_paying; }
    void toggle();
    void selectMethod(const QString &method);
    QLineEdit *tenderedField() const { return m_tendered; }
    QLineEdit *transactionField() const { return m_transaction; }
    ToneButton *payButton() const { return m_pay; }
    bool isPrintOffered() const;
    QCoro::Task<> pay();
    //! Shows the split as paid (a payment that reached the sheet while this
    //! row was being built).
    void showPaid(const BillSplitData &paid);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void render();

    ProviderContainer &m_container;
    BillSplitData m_split;
    OrderData m_order;
    int m_guestNumber;
    int m_guestCount;
    std::function<void(BillSplitData)> m_onPaid;
    bool m_expanded = false;
    bool m_paying = false;
    bool m_printerConnected = false;
    QString m_method;

    QWidget *m_header = nullptr;
    QLabel *m_badge = nullptr;
    QLabel *m_via = nullptr;
    QLabel *m_amount = nullptr;
    ToneButton *m_print = nullptr;
    QLabel *m_chevron = nullptr;
    QWidget *m_controls = nullptr;
    QList<ToneButton *> m_methodButtons;
    QWidget *m_tenderedBlock = nullptr;
    QLineEdit *m_tendered = nullptr;
    QWidget *m_transactionBlock = nullptr;
    QLineEdit *m_transaction = nullptr;
    ToneButton *m_pay = nullptr;
    ProgressSpinner *m_spinner = nullptr;
};

//! Divides what is still owed on one order between 2 to 20 guests (equally,
//! by items in halves, or by custom amounts), creates the splits and then
//! takes each guest's payment. `onAllPaid` runs once, when a payment leaves
//! no split unpaid.
class BillSplitSheet : public QWidget
{
    Q_OBJECT
public:
    BillSplitSheet(ProviderContainer &container, OrderData order, std::function<void()> onAllPaid, QWidget *parent = nullptr);
    ~BillSplitSheet() override;

    int step() const { return m_step; }
    const QString &splitType() const { return m_splitType; }
    int guestCount() const { return m_guestCount; }
    double remainingAmount() const;
    const QList<BillSplitData> &splits() const { return m_splits; }
    bool isCreating() const { return m_creating; }

    void chooseMode(const QString &splitType);
    void changeGuests(int delta);
    void goBack();
    QList<QLineEdit *> customFields() const { return m_customFields; }
    void stepItem(int guest, qint64 orderItemId, bool up);
    const ItemAssignments &assignments() const { return m_assignments; }
    QList<SplitGuestPayRow *> guestRows() const;
    //! The texts shown now by name: "title", "remainingPill", "equalShare",
    //! "customTotal", "customState".
    QString shownText(const QString &name) const;
    ToneButton *confirmButton() const { return m_confirm; }
    ToneButton *doneButton() const { return m_done; }

    QCoro::Task<> createSplits();

Q_SIGNALS:
    void closeRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void render();
    void renderFooter();
    void buildModeStep(QVBoxLayout *column, QWidget *body);
    void buildConfigureStep(QVBoxLayout *column, QWidget *body);
    void buildPayStep(QVBoxLayout *column, QWidget *body);
    void initCustomShares();
    void updateCustomTotal();
    void guestPaid(int index, const BillSplitData &split);

    ProviderContainer &m_container;
    OrderData m_order;
    std::function<void()> m_onAllPaid;
    int m_step = 0;
    QString m_splitType;
    int m_guestCount = minGuests;
    bool m_creating = false;
    bool m_allPaidReported = false;
    QList<BillSplitData> m_splits;
    QStringList m_customTexts;
    ItemAssignments m_assignments;

    QLabel *m_title = nullptr;
    ToneButton *m_back = nullptr;
    QLabel *m_remainingPill = nullptr;
    QWidget *m_bodyHost = nullptr;
    QWidget *m_body = nullptr;
    QList<QLineEdit *> m_customFields;
    QLabel *m_equalShare = nullptr;
    QLabel *m_customTotal = nullptr;
    QLabel *m_customState = nullptr;
    QWidget *m_customBox = nullptr;
    QWidget *m_footer = nullptr;
    ToneButton *m_confirm = nullptr;
    ProgressSpinner *m_spinner = nullptr;
    ToneButton *m_done = nullptr;
};

} // namespace brivanta
