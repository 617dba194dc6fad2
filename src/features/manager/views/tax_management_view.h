#pragma once

#include <optional>

#include <QCoroTask>

#include "features/manager/views/catalogue_page.h"

namespace brivanta {

//! The tenant's tax rules with their rate, kind and flags; created, edited and
//! deleted through a dialog. Every change makes the cart's quote be worked out
//! again.
class TaxManagementView : public CardPage
{
    Q_OBJECT
public:
    explicit TaxManagementView(ProviderContainer &container, QWidget *parent = nullptr);

    QCoro::Task<> showTaxDialog(std::optional<JsonMap> existing = std::nullopt);
    QCoro::Task<> deleteTax(qint64 id);

    //! The subtitle of a rule's card: the rate as received, "%" for a
    //! percentage, " • ", then "Inclusive" or "Exclusive".
    static QString subtitle(const JsonMap &row);

private:
    void render();
    QWidget *buildTaxCard(const JsonMap &row);
};

} // namespace brivanta
