#pragma once

#include <optional>

#include <QCoroTask>

#include "features/inventory/models/inventory_models.h"
#include "shared/widgets/list_page_frame.h"

class QVBoxLayout;

namespace brivanta {

class ProviderContainer;

//! The branch's recipes: counters, one card per recipe with its ingredient
//! amounts, and the editor that creates and edits them.
class RecipesView : public ListPageFrame
{
    Q_OBJECT
public:
    explicit RecipesView(ProviderContainer &container, QWidget *parent = nullptr);

    //! The editor (create mode without a recipe); ends when it closed.
    QCoro::Task<> openRecipeEditor(std::optional<Recipe> recipe = std::nullopt);
    QCoro::Task<> confirmDelete(Recipe recipe);

    //! A line's chip: "Onion: 2.0 pcs".
    static QString lineChip(const RecipeIngredientLink &line);

private:
    void render();
    QWidget *recipeCard(const Recipe &recipe);

    ProviderContainer &m_c;
    QVBoxLayout *m_rows = nullptr;
};

} // namespace brivanta
