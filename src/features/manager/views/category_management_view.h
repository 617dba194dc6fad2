#pragma once

#include <optional>

#include <QCoroTask>

#include "features/manager/views/catalogue_page.h"

namespace brivanta {

//! The branch's menu categories as cards, with their add, edit and delete
//! actions. After every change it makes the POS menu read its categories and
//! items again.
class CategoryManagementView : public CardPage
{
    Q_OBJECT
public:
    explicit CategoryManagementView(ProviderContainer &container, QWidget *parent = nullptr);

    //! Opens the add (no row) or edit dialog; ends when the dialog has.
    QCoro::Task<> showCategoryDialog(std::optional<JsonMap> existing = std::nullopt);
    //! Asks, then deletes; ends when the delete has.
    QCoro::Task<> deleteCategory(qint64 id);

private:
    void render();
    QWidget *buildCard(const JsonMap &row);
    void invalidateLists();
};

} // namespace brivanta
