#include "features/pos/models/menu_search_index.h"

namespace brivanta {

MenuSearchIndex::MenuSearchIndex(QList<MenuItem> items)
    : m_items(std::move(items))
{
    m_keys.reserve(m_items.size());
    for (const MenuItem &item : std::as_const(m_items))
        m_keys.append(item.name.toLower());
}

QList<qsizetype> MenuSearchIndex::search(const QString &query, qint64 categoryId) const
{
    const QString needle = query.toLower();
    QList<qsizetype> hits;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (categoryId != 0 && m_items[i].categoryId != categoryId)
            continue;
        if (needle.isEmpty() || m_keys[i].contains(needle))
            hits.append(i);
    }
    return hits;
}

QList<MenuItem> MenuSearchIndex::itemsMatching(const QString &query, qint64 categoryId) const
{
    QList<MenuItem> matching;
    for (const qsizetype i : search(query, categoryId))
        matching.append(m_items[i]);
    return matching;
}

} // namespace brivanta
