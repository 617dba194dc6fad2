#pragma once

#include <optional>

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>

#include "features/manager/views/catalogue_page.h"

class QLineEdit;

namespace brivanta {

class MenuItemEditor;
class ToneButton;

//! The branch's menu items as cards (a grid from 850 px, a list below),
//! searched by name and narrowed by a category chip that outlives the page.
//! Users with "manage_menu_items" add, edit and delete them.
class MenuItemManagementView : public CardPage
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
    //! Reads what search and the category filter look at from each row of a
    //! new list once, so a keystroke filters plain values, not every row's
    //! fields again.
    void indexRows(const QList<JsonMap> &rows);
    void renderChips();
    QWidget *buildItemCard(const JsonMap &row, const CardLook &look);
    QWidget *buildGridItemCard(const JsonMap &row, const CardLook &look);
    QWidget *cardActions(const JsonMap &row, QWidget *card, bool column);

    //! The list last indexed and, per row, its name lower-cased and its
    //! category id (none when the row names no category).
    struct RowKeys
    {
        QString lowerName;
        std::optional<qint64> categoryId;
    };
    QList<JsonMap> m_rows;
    QList<RowKeys> m_rowKeys;
    QString m_searchText;
    QLineEdit *m_search = nullptr;
    QWidget *m_chipHolder = nullptr;
    bool m_mobile = false;
    QPointer<QWidget> m_editor;
};

} // namespace brivanta
