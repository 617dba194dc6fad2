/*
 * Builds and queries a lower-cased name index over one immutable menu. The constructor fills the
 * items and a parallel list of keys, so position i means the same item in both, and search returns
 * such positions for itemsMatching to turn into items.
 */
#include "features/pos/models/menu_search_index.h"

#include <QThreadPool>

namespace brivanta {

namespace {

// Below this a menu is freed where it is dropped: the hop would cost more.
constexpr qsizetype FreedOnWorkerFrom = 1000;

} // namespace

MenuSearchIndex::MenuSearchIndex(QList<MenuItem> items)
{
    auto menu = std::make_unique<Menu>();
    menu->items = std::move(items);
    menu->keys.reserve(menu->items.size());
    for (const MenuItem &item : std::as_const(menu->items))
        menu->keys.append(item.name.toLower());
    // Measured once here and captured by the deleter, which then needs no look at the menu to
    // choose where to free it.
    const bool large = menu->items.size() >= FreedOnWorkerFrom;
    m_menu = std::shared_ptr<const Menu>(menu.release(), [large](const Menu *dropped) {
        if (large)
            QThreadPool::globalInstance()->start([dropped] { delete dropped; });
        else
            delete dropped;
    });
}

const QList<MenuItem> &MenuSearchIndex::items() const
{
    // A default-built index has no menu; the static list gives callers a reference that outlives
    // the call.
    static const QList<MenuItem> none;
    return m_menu ? m_menu->items : none;
}

QList<qsizetype> MenuSearchIndex::search(const QString &query, qint64 categoryId) const
{
    QList<qsizetype> hits;
    if (!m_menu)
        return hits;
    const QString needle = query.toLower();
    const QList<MenuItem> &items = m_menu->items;
    const QStringList &keys = m_menu->keys;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (categoryId != 0 && items[i].categoryId != categoryId)
            continue;
        if (needle.isEmpty() || keys[i].contains(needle))
            hits.append(i);
    }
    return hits;
}

QList<MenuItem> MenuSearchIndex::itemsMatching(const QString &query, qint64 categoryId) const
{
    QList<MenuItem> matching;
    for (const qsizetype i : search(query, categoryId))
        matching.append(items()[i]);
    return matching;
}

} // namespace brivanta
