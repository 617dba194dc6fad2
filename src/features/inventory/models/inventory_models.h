#pragma once

#include <optional>
#include <tuple>

#include <QHashFunctions>
#include <QList>
#include <QString>

#include "core/utils/json.h"

namespace brivanta {

// The branch's inventory as the backend sends it (and as the resource cache
// keeps it). Ids and texts marked strict throw JsonError on a value of another
// JSON type, which fails the whole reply; numbers are read leniently
// (AppParser), so a quantity sent as text still reads.

//! One stock item.
struct Ingredient
{
    qint64 id = 0;
    QString name;
    std::optional<QString> sku;
    QString unit = QStringLiteral("pcs");
    double stockQuantity = 0;
    double lowStockThreshold = 0;
    std::optional<double> costPerUnit;
    std::optional<QString> createdAt;

    static Ingredient fromJson(const JsonMap &json);
    bool operator==(const Ingredient &) const = default;
};

//! One open low-stock alert.
struct LowStockAlert
{
    qint64 id = 0;
    std::optional<qint64> ingredientId;
    std::optional<Ingredient> ingredient;
    double currentStock = 0;
    double threshold = 0;
    std::optional<QString> status;
    std::optional<QString> triggeredAt;

    static LowStockAlert fromJson(const JsonMap &json);
};

//! One ingredient line of a recipe: the ingredient's own fields with the
//! amount from its "pivot".
struct RecipeIngredientLink
{
    qint64 id = 0; //!< the ingredient's id
    QString name;
    QString unit = QStringLiteral("pcs");
    double amount = 0;

    static RecipeIngredientLink fromJson(const JsonMap &json);
    bool operator==(const RecipeIngredientLink &) const = default;
};

//! A menu item's ingredient amounts.
struct Recipe
{
    qint64 id = 0;
    std::optional<qint64> menuItemId;
    QString name;
    std::optional<QString> description;
    std::optional<QString> menuItemName;
    QList<RecipeIngredientLink> ingredients;

    static Recipe fromJson(const JsonMap &json);
};

//! One wastage entry.
struct WastageLog
{
    qint64 id = 0;
    qint64 ingredientId = 0;
    QString ingredientName;
    QString unit;
    double quantity = 0;
    double cost = 0; //!< rupees
    QString reason;
    std::optional<QString> notes;
    std::optional<QString> reporterName;
    std::optional<QString> createdAt; //!< ISO-8601 as sent

    static WastageLog fromJson(const JsonMap &json);
};

//! One page of the wastage log (the reply's "data").
struct WastagePageData
{
    QList<WastageLog> logs;
    qint64 currentPage = 0;
    qint64 lastPage = 0;
    qint64 total = 0;
    qint64 from = 0;
    qint64 to = 0;

    static WastagePageData fromJson(const JsonMap &json);
};

//! One of the month's most wasted ingredients.
struct WastageSummaryItem
{
    qint64 ingredientId = 0;
    QString name;
    std::optional<QString> unit;
    double totalQuantity = 0;
    double totalCost = 0;

    static WastageSummaryItem fromJson(const JsonMap &json);
};

//! The current month's wastage.
struct WastageSummary
{
    double monthlyLoss = 0;
    QList<WastageSummaryItem> topItems;

    static WastageSummary fromJson(const JsonMap &json);
};

//! Which page of the wastage log, for which reason (none: every reason).
struct WastageQuery
{
    std::optional<QString> reason;
    qint64 page = 1;

    bool operator==(const WastageQuery &) const = default;
    //! Any order that tells queries apart (the provider family keeps them sorted).
    bool operator<(const WastageQuery &other) const
    {
        return std::tuple(reason.has_value(), reason.value_or(QString()), page)
               < std::tuple(other.reason.has_value(), other.reason.value_or(QString()), other.page);
    }
};

inline size_t qHash(const WastageQuery &query, size_t seed = 0)
{
    return qHashMulti(seed, query.reason.has_value(), query.reason.value_or(QString()), query.page);
}

} // namespace brivanta
