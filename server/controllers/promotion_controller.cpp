/*
 * Serves discounts and offer campaigns through one set of handlers, told apart by the
 * PromotionTable each route passes in. A write checks the permission, finds the current row when
 * updating, and lets FieldReader collect the checked fields that were sent. Rules that span fields
 * are then tested on the sent value or, where it was left out, on the stored one. A refusal is
 * thrown before the repository writes, so a failed request leaves the row as it was. After an
 * insert or update the row is read back for the reply.
 */
#include "server/controllers/promotion_controller.h"

#include <QJsonArray>

#include "server/auth/request_context.h"
#include "server/http/api_error.h"
#include "server/http/api_request.h"
#include "server/http/request_fields.h"
#include "server/http/router.h"
#include "server/store/promotions_repository.h"
#include "server/util/json_values.h"

namespace brivanta::server {

namespace {

const QString ManageOffers = QStringLiteral("manage_offers");
const QStringList DiscountTypes{QStringLiteral("percentage"), QStringLiteral("fixed")};
const QStringList CampaignTypes{QStringLiteral("buy_x_get_y"), QStringLiteral("combo_fixed_price")};
// Matching is case-sensitive, so "mon" is accepted and "Mon" is refused.
const QStringList Days{QStringLiteral("mon"), QStringLiteral("tue"), QStringLiteral("wed"), QStringLiteral("thu"),
                       QStringLiteral("fri"), QStringLiteral("sat"), QStringLiteral("sun")};

// Because this does not return, callers may use an optional right after the check that refuses an
// empty one.
[[noreturn]] void refuse(const QString &field, const QString &text)
{
    throw ApiError::invalidField(field, text);
}

//! Reads the sent fields of one write. Only fields that were sent are put in the
//! values; null clears a field that may be empty.
class FieldReader
{
public:
    // The reader writes straight into the caller's object, which must therefore outlive it;
    // nothing has to be copied back afterwards.
    FieldReader(const ApiRequest &request, QJsonObject &values)
        : m_fields(request)
        , m_body(request.jsonBody())
        , m_values(values)
    {
    }

    bool has(const QString &name) const { return m_fields.has(name); }

    void name(bool creating)
    {
        // An update may leave the name out and keep the stored one. A create goes on to the check
        // below, where a missing name is refused; a name sent without text is refused in both
        // cases.
        if (!creating && !has(QStringLiteral("name")))
            return;
        const auto text = m_fields.text(QStringLiteral("name"));
        if (!text)
            refuse(QStringLiteral("name"), QStringLiteral("The name field is required."));
        m_values.insert(QStringLiteral("name"), *text);
    }

    void optionalText(const QString &name, qsizetype longest = RequestFields::LongestName)
    {
        // Testing for presence first keeps an absent field out of the values, so an update leaves
        // its column alone, while a field sent as null is still recorded.
        if (has(name))
            m_values.insert(name, nullable(m_fields.text(name, longest)));
    }

    void choice(const QString &name, const QStringList &allowed)
    {
        if (!has(name))
            return;
        const auto text = m_fields.text(name);
        // Null is refused as well, so a choice can be left out but not cleared.
        if (!text || !allowed.contains(*text))
            refuse(name, QStringLiteral("The selected %1 is invalid.").arg(name));
        m_values.insert(name, *text);
    }

    //! A number of at least 0; null clears it unless required.
    void amount(const QString &name, bool required = false)
    {
        // An absent field returns here even when it is required; `required` just forbids sending
        // null. A caller that needs the field on create must test for it, as discountValues does
        // for "value".
        if (!has(name))
            return;
        const auto number = m_fields.number(name);
        if (!number) {
            if (required)
                refuse(name, QStringLiteral("The %1 field is required.").arg(label(name)));
            m_values.insert(name, QJsonValue::Null);
            return;
        }
        // Zero is accepted. The upper limit is left to RequestFields, and the value is recorded
        // after both bounds have been tested.
        if (*number < 0)
            refuse(name, QStringLiteral("The %1 must be at least 0.").arg(label(name)));
        RequestFields::checkAtMost(name, *number, RequestFields::LargestAmount);
        m_values.insert(name, *number);
    }

    //! A whole number of at least `minimum`; null clears it unless required.
    void count(const QString &name, qint64 minimum, bool required = false)
    {
        if (!has(name))
            return;
        const auto number = m_fields.integer(name);
        if (!number) {
            if (required)
                refuse(name, QStringLiteral("The %1 field is required.").arg(label(name)));
            m_values.insert(name, QJsonValue::Null);
            return;
        }
        // The minimum is inclusive: with 1, as for "buy_quantity", 0 is refused, while with 0, as
        // for "usage_limit", it is accepted.
        if (*number < minimum)
            refuse(name, QStringLiteral("The %1 must be at least %2.").arg(label(name)).arg(minimum));
        RequestFields::checkAtMost(name, double(*number), RequestFields::LargestCount);
        m_values.insert(name, *number);
    }

    void flag(const QString &name)
    {
        // A flag that yields no value is left out of the values, so a flag is not cleared to null
        // as an amount can be.
        if (const auto value = m_fields.flag(name))
            m_values.insert(name, *value);
    }

    //! A list of whole numbers; null or absent gives an empty list when sent.
    QList<qint64> ids(const QString &name)
    {
        // The ids go two ways: into the values for storing, and back to the caller, who still has
        // to check that they belong to the branch.
        QList<qint64> ids;
        if (!has(name))
            return ids;
        const QJsonValue value = m_body.value(name);
        // Null passes this test and then reads as an empty array, so it is stored as an empty
        // list.
        if (!value.isNull() && !value.isArray())
            refuse(name, QStringLiteral("The %1 must be a list.").arg(label(name)));
        QJsonArray stored;
        for (const QJsonValue &element : value.toArray()) {
            // The round trip through qint64 finds fractions: 7 stays 7 and passes, 7.5 becomes 7
            // and is refused. A string such as "7" is refused for not being a JSON number, and 0
            // for being below 1.
            const double number = element.toDouble(-1);
            if (!element.isDouble() || number != double(qint64(number)) || number < 1)
                refuse(name, QStringLiteral("The %1 must be menu item ids.").arg(label(name)));
            // Repeated ids are dropped and the first position is kept, so [4, 9, 4] is stored as
            // [4, 9].
            if (!ids.contains(qint64(number))) {
                ids << qint64(number);
                stored.append(qint64(number));
            }
        }
        m_values.insert(name, stored);
        return ids;
    }

    void days(const QString &name)
    {
        if (!has(name))
            return;
        const QJsonValue value = m_body.value(name);
        if (!value.isNull() && !value.isArray())
            refuse(name, QStringLiteral("The days of week must be a list."));
        QJsonArray stored;
        for (const QJsonValue &element : value.toArray()) {
            // An element that is not a string reads as empty text, which is not in the list of
            // days, so numbers and nested values are refused here too.
            if (!Days.contains(element.toString()))
                refuse(name, QStringLiteral("The days of week must be mon to sun."));
            // Days keep the order in which they were sent; a repeated day is stored once.
            if (!stored.contains(element))
                stored.append(element);
        }
        m_values.insert(name, stored);
    }

private:
    // The name is taken by value, so replacing in place changes a copy. "min_order_value" becomes
    // "min order value" in messages.
    static QString label(QString name) { return name.replace(QLatin1Char('_'), QLatin1Char(' ')); }

    RequestFields m_fields;
    // Lists are read from the raw body; single values go through m_fields.
    QJsonObject m_body;
    QJsonObject &m_values;
};

} // namespace

void PromotionController::registerRoutes(Router &router)
{
    // The lambdas copy the pointer, since the loop variable changes and is gone by the time a
    // request arrives. The table objects themselves have static lifetime, so the pointer stays
    // valid.
    for (const PromotionTable *table : {&PromotionTables::discounts, &PromotionTables::campaigns}) {
        const QString base = table == &PromotionTables::discounts ? QStringLiteral("/api/discounts") : QStringLiteral("/api/offer-campaigns");
        router.add("GET", base, [this, table](const ApiRequest &, const RequestContext &context) { return list(*table, context); });
        router.add("POST", base,
                   [this, table](const ApiRequest &request, const RequestContext &context) { return create(*table, request, context); });
        router.add("PUT", base + QStringLiteral("/{id}"),
                   [this, table](const ApiRequest &request, const RequestContext &context) { return update(*table, request, context); });
        router.add("DELETE", base + QStringLiteral("/{id}"),
                   [this, table](const ApiRequest &request, const RequestContext &context) { return remove(*table, request, context); });
    }
}

// Returns just the fields that were sent. `current` is the stored row on update and empty on
// create, and serves the check of type against value.
QJsonObject PromotionController::discountValues(const ApiRequest &request, bool creating, const QJsonObject &current) const
{
    QJsonObject values;
    FieldReader fields(request, values);
    fields.name(creating);
    fields.optionalText(QStringLiteral("code"), RequestFields::LongestCode);
    fields.choice(QStringLiteral("type"), DiscountTypes);
    fields.amount(QStringLiteral("value"), true);
    fields.amount(QStringLiteral("min_order_value"));
    fields.amount(QStringLiteral("max_discount"));
    fields.optionalText(QStringLiteral("valid_from"));
    fields.optionalText(QStringLiteral("valid_until"));
    fields.count(QStringLiteral("usage_limit"), 0);
    fields.flag(QStringLiteral("is_active"));
    fields.optionalText(QStringLiteral("description"), RequestFields::LongestNotes);
    // amount() refuses a null value but passes over an absent one, so a create without a value is
    // caught here.
    if (creating && !values.contains(QStringLiteral("value")))
        refuse(QStringLiteral("value"), QStringLiteral("The value field is required."));
    // The type that will be in force after the write: the sent one, else the stored one, else
    // "percentage".
    const QString type = values.contains(QStringLiteral("type")) ? values.value(QStringLiteral("type")).toString()
                                                                  : current.value(QStringLiteral("type")).toString(QStringLiteral("percentage"));
    const double value = values.contains(QStringLiteral("value")) ? values.value(QStringLiteral("value")).toDouble()
                                                                   : current.value(QStringLiteral("value")).toDouble();
    // Checked on the combined result, so changing one field cannot break the rule. With a stored
    // "fixed" value of 250, sending just the type "percentage" is refused because 250 is over 100;
    // sending just the value 120 to a percentage discount is refused too.
    if (type == QLatin1String("percentage") && value > 100)
        refuse(QStringLiteral("value"), QStringLiteral("A percentage discount cannot be more than 100."));
    return values;
}

QJsonObject PromotionController::campaignValues(const ApiRequest &request, const RequestContext &context, bool creating,
                                                const QJsonObject &current) const
{
    QJsonObject values;
    FieldReader fields(request, values);
    fields.name(creating);
    fields.optionalText(QStringLiteral("code"), RequestFields::LongestCode);
    fields.choice(QStringLiteral("type"), CampaignTypes);
    fields.flag(QStringLiteral("auto_apply"));
    fields.count(QStringLiteral("priority"), 0);
    fields.count(QStringLiteral("buy_quantity"), 1);
    fields.count(QStringLiteral("get_quantity"), 1);
    fields.amount(QStringLiteral("combo_price"));
    // Both lists are joined so that one lookup checks them together. Lists that were not sent add
    // nothing, so an update that leaves them out does not check the stored ids again.
    QList<qint64> items = fields.ids(QStringLiteral("eligible_item_ids"));
    items += fields.ids(QStringLiteral("reward_item_ids"));
    fields.flag(QStringLiteral("is_active"));
    fields.optionalText(QStringLiteral("valid_from"));
    fields.optionalText(QStringLiteral("valid_until"));
    fields.days(QStringLiteral("days_of_week"));
    fields.optionalText(QStringLiteral("start_time"));
    fields.optionalText(QStringLiteral("end_time"));
    fields.count(QStringLiteral("usage_limit"), 0);
    fields.flag(QStringLiteral("stackable"));
    fields.optionalText(QStringLiteral("description"), RequestFields::LongestNotes);
    // A priority sent as null is stored as 0 instead of null; one that was not sent is left alone.
    if (values.contains(QStringLiteral("priority")) && values.value(QStringLiteral("priority")).isNull())
        values.insert(QStringLiteral("priority"), 0);

    // Judged as the row will be after the write: an update without the list relies on the stored
    // one, while a sent empty list is refused. On create there is no stored list, so the field
    // must be sent.
    const QJsonArray eligible = values.contains(QStringLiteral("eligible_item_ids")) ? values.value(QStringLiteral("eligible_item_ids")).toArray()
                                                                                     : current.value(QStringLiteral("eligible_item_ids")).toArray();
    if (eligible.isEmpty())
        refuse(QStringLiteral("eligible_item_ids"), QStringLiteral("Select at least one eligible item."));
    const QList<qint64> known = m_promotions.branchMenuItems(context.requireTenant(), context.requireBranch(), items);
    // One id that the lookup does not return is enough to refuse the whole write.
    for (const qint64 id : std::as_const(items)) {
        if (!known.contains(id))
            refuse(QStringLiteral("eligible_item_ids"), QStringLiteral("Every campaign item must be on this branch's menu."));
    }
    const QString type = values.contains(QStringLiteral("type")) ? values.value(QStringLiteral("type")).toString()
                                                                  : current.value(QStringLiteral("type")).toString(QStringLiteral("buy_x_get_y"));
    if (type == QLatin1String("combo_fixed_price")) {
        // The price may come from the request or from the stored row, so a campaign can be
        // switched to a combo without sending a price if it already has one. Null means the price
        // was cleared and undefined that there is none; both are refused, but a price of 0 passes.
        const QJsonValue price = values.contains(QStringLiteral("combo_price")) ? values.value(QStringLiteral("combo_price"))
                                                                                : current.value(QStringLiteral("combo_price"));
        if (price.isNull() || price.isUndefined())
            refuse(QStringLiteral("combo_price"), QStringLiteral("A combo needs its price."));
    }
    return values;
}

QJsonObject PromotionController::valuesFor(const PromotionTable &table, const ApiRequest &request, const RequestContext &context,
                                           bool creating, const QJsonObject &current) const
{
    // Tables are compared by address, so callers must pass the PromotionTables objects themselves.
    // A copy of the discounts table would be treated as campaigns.
    return &table == &PromotionTables::discounts ? discountValues(request, creating, current)
                                                 : campaignValues(request, context, creating, current);
}

QJsonObject PromotionController::requireRow(const PromotionTable &table, const ApiRequest &request, const RequestContext &context) const
{
    // The lookup is limited to the caller's tenant and branch. update and remove take their id
    // from the row returned here, because the repository calls they make next receive no tenant or
    // branch.
    const auto row = m_promotions.row(table, context.requireTenant(), context.requireBranch(), request.pathId(QStringLiteral("id")));
    if (!row)
        throw ApiError::invalidField(QStringLiteral("id"), &table == &PromotionTables::discounts ? QStringLiteral("The selected discount is invalid.")
                                                                                               : QStringLiteral("The selected campaign is invalid."));
    return *row;
}

ApiReply PromotionController::list(const PromotionTable &table, const RequestContext &context) const
{
    return ApiReply::ok(m_promotions.rows(table, context.requireTenant(), context.requireBranch()));
}

ApiReply PromotionController::create(const PromotionTable &table, const ApiRequest &request, const RequestContext &context)
{
    // The permission is tested before the body is read, so a caller without it gets no field
    // messages.
    context.requirePermission(ManageOffers);
    const qint64 tenantId = context.requireTenant();
    const qint64 branchId = context.requireBranch();
    // With an empty current row, the checks have nothing stored to fall back on and use their
    // defaults.
    const QJsonObject values = valuesFor(table, request, context, true, {});
    const qint64 id = m_promotions.insert(table, tenantId, branchId, values);
    return ApiReply::created(*m_promotions.row(table, tenantId, branchId, id),
                             &table == &PromotionTables::discounts ? QStringLiteral("Discount created") : QStringLiteral("Campaign created"));
}

ApiReply PromotionController::update(const PromotionTable &table, const ApiRequest &request, const RequestContext &context)
{
    context.requirePermission(ManageOffers);
    const QJsonObject current = requireRow(table, request, context);
    const qint64 id = current.value(QStringLiteral("id")).toInteger();
    // The values are built before the repository is called, so a refused field stops the update.
    // Fields that were not sent are missing from the object passed on.
    m_promotions.update(table, id, valuesFor(table, request, context, false, current));
    return ApiReply::ok(*m_promotions.row(table, context.requireTenant(), context.requireBranch(), id),
                        &table == &PromotionTables::discounts ? QStringLiteral("Discount updated") : QStringLiteral("Campaign updated"));
}

ApiReply PromotionController::remove(const PromotionTable &table, const ApiRequest &request, const RequestContext &context)
{
    context.requirePermission(ManageOffers);
    // requireRow runs first as part of the argument, so an unknown or foreign id throws before
    // anything is removed.
    m_promotions.remove(table, requireRow(table, request, context).value(QStringLiteral("id")).toInteger());
    return ApiReply::ok(QJsonValue::Null,
                        &table == &PromotionTables::discounts ? QStringLiteral("Discount deleted") : QStringLiteral("Campaign deleted"));
}

} // namespace brivanta::server
