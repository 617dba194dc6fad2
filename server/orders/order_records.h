#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

#include "server/store/catalogue_records.h"

namespace brivanta::server {

class JsonWriter;

//! The wire forms of a branch's menu items as order lines embed them, each built
//! on first use and then shared by every line that names the item (a list of
//! thousands of orders names the same few dozen items).
class MenuJson
{
public:
    explicit MenuJson(QHash<qint64, MenuItemRecord> menu) : m_menu(std::move(menu)) {}
    //! None when the menu has no such item.
    std::optional<QJsonObject> of(qint64 id) const;
    //! The same object serialised, once per item; empty when the menu has no such item.
    QByteArray serialised(qint64 id) const;

private:
    QHash<qint64, MenuItemRecord> m_menu;
    mutable QHash<qint64, QJsonObject> m_built;
    mutable QHash<qint64, QByteArray> m_serialised;
};

struct OrderItemAddonRecord {
    qint64 addonId = 0; //!< the add-on's menu item id
    QString name;
    double price = 0; //!< price of one add-on as charged
    int quantityPerUnit = 1;

    QJsonObject toJson() const;
    void write(JsonWriter &out) const;
};

struct OrderItemRecord {
    qint64 id = 0;
    qint64 orderId = 0;
    qint64 menuItemId = 0;
    QString menuItemName;
    std::optional<qint64> variationId;
    std::optional<QString> variationName;
    int quantity = 1;
    double price = 0; //!< one unit: item or variation plus its add-ons
    double lineSubtotal = 0;
    int round = 1;
    std::optional<QString> lineId;
    std::optional<qint64> sourceOrderItemId;
    bool locked = false;
    QList<OrderItemAddonRecord> addons;

    //! menu: the branch's menu by id, for the "menu_item" object; an item no longer on
    //! the menu is written as {"id", "name"}.
    QJsonObject toJson(const MenuJson &menu) const;
    //! The same form as toJson, streamed.
    void write(JsonWriter &out, const MenuJson &menu) const;
};

struct PaymentRecord {
    qint64 id = 0;
    QString method;
    double amount = 0;
    std::optional<double> amountTendered;
    double change = 0;
    std::optional<QString> transactionId;
    std::optional<QString> referenceNumber;
    QDateTime createdAt;

    QJsonObject toJson() const;
    void write(JsonWriter &out) const;
};

struct BillSplitItemRecord {
    qint64 id = 0;
    qint64 billSplitId = 0;
    qint64 orderItemId = 0;
    double quantity = 0;
    double amount = 0;
};

struct BillSplitRecord {
    qint64 id = 0;
    qint64 orderId = 0;
    QString label;
    QString splitType;
    double amount = 0;
    double taxAmount = 0;
    double tipAmount = 0;
    bool paid = false;
    std::optional<qint64> paymentId;
    std::optional<PaymentRecord> payment;
    QList<BillSplitItemRecord> items;

    //! lines: the order's lines by id, for each split line's "order_item".
    QJsonObject toJson(const QHash<qint64, OrderItemRecord> &lines, const MenuJson &menu) const;
    void write(JsonWriter &out, const QHash<qint64, const OrderItemRecord *> &lines, const MenuJson &menu) const;
};

struct OrderRecord {
    qint64 id = 0;
    qint64 tenantId = 0;
    qint64 branchId = 0;
    std::optional<QString> clientOrderUuid;
    std::optional<qint64> tableId;
    std::optional<QString> tableNumber;
    QString status = QStringLiteral("Pending");
    std::optional<QString> paymentStatus = QStringLiteral("Unpaid");
    QString orderType = QStringLiteral("Dine-in");
    std::optional<QString> guestName;
    std::optional<QString> guestPhone;
    double subtotal = 0;
    double taxAmount = 0;
    double discountTotal = 0;
    double totalPrice = 0;
    double paidAmount = 0;
    std::optional<QString> paymentMethod;
    int currentRound = 1;
    std::optional<qint64> createdBy;
    QDateTime createdAt;
    QDateTime updatedAt;
    QList<OrderItemRecord> items;
    QList<BillSplitRecord> splits;

    bool isOpen() const;
    QJsonObject toJson(const MenuJson &menu) const;
    //! The same form as toJson, streamed: for lists of thousands of orders.
    void write(JsonWriter &out, const MenuJson &menu) const;
};

//! The menu of a branch keyed by item id, as order lines embed it.
QHash<qint64, MenuItemRecord> menuById(const QList<MenuItemRecord> &items);

} // namespace brivanta::server
