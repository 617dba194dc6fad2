#pragma once

#include <memory>

#include <QList>
#include <QString>
#include <QStringList>

#include "features/pos/models/menu_item.h"

namespace brivanta {

//! The menu grid's search over one menu. Every item's name is lower-cased once,
//! when the index is built (off the UI thread, see menuSearchIndexProvider), so
//! a keystroke only lower-cases the query and compares texts. Copies share one
//! menu; the last copy of a large one lets it go on a worker thread, so the UI
//! thread that replaces the index does not spend a frame freeing the old menu.
class MenuSearchIndex
{
public:
    MenuSearchIndex() = default;
    explicit MenuSearchIndex(QList<MenuItem> items);

    const QList<MenuItem> &items() const;

    //! Positions in items(), in menu order, of the items of the category (0:
    //! every category) whose name, lower-cased, contains the query, lower-cased,
    //! as typed (not trimmed). An empty query keeps every item of the category.
    QList<qsizetype> search(const QString &query, qint64 categoryId = 0) const;
    //! The items at those positions.
    QList<MenuItem> itemsMatching(const QString &query, qint64 categoryId = 0) const;

    bool operator==(const MenuSearchIndex &other) const { return items() == other.items(); }

private:
    struct Menu
    {
        QList<MenuItem> items;
        QStringList keys;
    };
    std::shared_ptr<const Menu> m_menu;
};

} // namespace brivanta
