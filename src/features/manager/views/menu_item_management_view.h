#pragma once

#include <optional>

#include <QCoroTask>
#include <QHash>
#include <QPointer>

#include "features/manager/views/catalogue_page.h"

class QLineEdit;

namespace brivanta {

class MenuItemEditor;
class ToneButton;

//! The branch's menu items as cards (a grid from 850 px, a list below),
//! searched by name and narrowed by a category chip that outlives the page.
//! Users with "manage_menu_items" add, edit and delete them.
class MenuItemManagementView : public CataloguePage
{
    Q_OBJECT
public:
    explicit MenuItemManagementView(ProviderContainer &container, QWidget *parent = nullptr);

    //! Opens the editor (the row to edit, none for a new item) and saves from
    //! it; ends when the editor has closed.
    QCoro::Task<> showMenuItemDialog(std::optional<JsonMap> existing = std::nullopt);
    QCoro::Task<> deleteMenuItem(qint64 id);

    QLineEdit *searchField() const { return m_search; }
    //! The category chips shown ("All" first); empty when the row is hidden.
    QList<ToneButton *> chips() const;
    //! The open editor, if any.
    MenuItemEditor *editor() const;
    bool showsGrid() const { return !m_mobile; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    bool canManageMenuItems() const;
    //! What every card of one render shares, worked out once for the list.
    struct CardLook
    {
        bool manage = false;
        bool mobile = false;
        QHash<qint64, QString> categoryNames;
    };
    void render(ListReach reach);
    void renderChips();
    QWidget *buildItemCard(const JsonMap &row, const CardLook &look);
    QWidget *buildGridItemCard(const JsonMap &row, const CardLook &look);
    QWidget *cardActions(const JsonMap &row, QWidget *card, bool column);

    QString m_searchText;
    QLineEdit *m_search = nullptr;
    QWidget *m_chipHolder = nullptr;
    bool m_mobile = false;
    QPointer<QWidget> m_editor;
};

} // namespace brivanta
