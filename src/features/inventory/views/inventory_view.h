#pragma once

#include <optional>

#include <QCoroTask>

#include "features/inventory/models/inventory_models.h"
#include "shared/widgets/list_page_frame.h"

class QVBoxLayout;

namespace brivanta {

class ProviderContainer;

//! The branch's ingredients: counts, low-stock marking and stock value, and
//! the dialogs that add, edit, restock and delete them. Failures show as plain
//! messages; successes (also writes saved offline) say nothing.
class InventoryView : public ListPageFrame
{
    Q_OBJECT
public:
    explicit InventoryView(ProviderContainer &container, QWidget *parent = nullptr);

    QCoro::Task<> showIngredientDialog(std::optional<Ingredient> existing = std::nullopt);
    QCoro::Task<> showRestockDialog(Ingredient ingredient);
    QCoro::Task<> confirmDelete(Ingredient ingredient);

    //! The card's stock line: stock, unit, and " · LOW STOCK" when low.
    static QString stockLine(const Ingredient &ingredient);

private:
    void render();
    QWidget *ingredientCard(const Ingredient &ingredient);

    ProviderContainer &m_c;
    QVBoxLayout *m_rows = nullptr;
};

} // namespace brivanta
