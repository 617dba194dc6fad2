#pragma once

#include <functional>

#include <QCoroTask>
#include <QWidget>

#include "core/providers/provider_container.h"
#include "features/orders/models/payment_math.h"
#include "features/pos/models/order_models.h"

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace brivanta {

class CardFrame;
class ProgressSpinner;
class ToneButton;

//! Records the payment of one order: the outstanding amount, the method, a
//! manual discount, the cash tendered with the change, or a transaction
//! reference; or hands the order to the bill split. The order is the one the
//! opener holds; it is not refreshed while the sheet is open.
class PaymentSheet : public QWidget
{
    Q_OBJECT
public:
    PaymentSheet(ProviderContainer &container, OrderData order, std::function<void()> onPaid, QWidget *parent = nullptr);

    const PaymentForm &form() const { return m_form; }
    //! The order being paid, its lines with it (the bill split divides them).
    const OrderData &order() const { return m_order; }
    bool isProcessing() const { return m_processing; }
    void selectMethod(const QString &method);
    void selectDiscountType(const QString &type);
    QLineEdit *discountField() const { return m_discount; }
    QLineEdit *tenderedField() const { return m_tendered; }
    QLineEdit *transactionField() const { return m_transaction; }
    ToneButton *confirmButton() const { return m_confirm; }
    ToneButton *splitButton() const { return m_split; }
    //! The texts the sheet shows now, by name ("payable", "outstanding",
    //! "discount", "change", "discountError"); empty when hidden.
    QString shownText(const QString &name) const;
    bool isCashBlockShown() const;

    QCoro::Task<> confirmPayment();

Q_SIGNALS:
    void closeRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void render();
    void openSplit();

    ProviderContainer &m_container;
    OrderData m_order;
    std::function<void()> m_onPaid;
    PaymentForm m_form;
    bool m_processing = false;

    QLabel *m_payablePill = nullptr;
    QLabel *m_outstanding = nullptr;
    QWidget *m_discountRow = nullptr;
    QLabel *m_discountValue = nullptr;
    QLabel *m_payable = nullptr;
    QList<ToneButton *> m_methodButtons;
    QList<ToneButton *> m_typeButtons;
    QLineEdit *m_discount = nullptr;
    QLabel *m_discountError = nullptr;
    QWidget *m_cashBlock = nullptr;
    QLineEdit *m_tendered = nullptr;
    CardFrame *m_changeBox = nullptr;
    QLabel *m_change = nullptr;
    QWidget *m_transactionBlock = nullptr;
    QLineEdit *m_transaction = nullptr;
    ToneButton *m_confirm = nullptr;
    ProgressSpinner *m_spinner = nullptr;
    ToneButton *m_split = nullptr;
};

} // namespace brivanta
