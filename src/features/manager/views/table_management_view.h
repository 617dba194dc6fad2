#pragma once

#include <optional>

#include <QCoroTask>

#include "features/manager/views/catalogue_page.h"

class QLineEdit;

namespace brivanta {

class ToneButton;

//! The branch's dining tables as cards, searched by number and filtered by
//! status, with a sheet editor (pricing zone included) and a delete. Every
//! change makes the POS floor read its tables again.
class TableManagementView : public CardPage
{
    Q_OBJECT
public:
    explicit TableManagementView(ProviderContainer &container, QWidget *parent = nullptr);

    QCoro::Task<> showTableDialog(std::optional<JsonMap> existing = std::nullopt);
    QCoro::Task<> deleteTable(qint64 id);

    QLineEdit *searchField() const { return m_search; }
    //! The status chip with that label ("All", "Available", ...).
    ToneButton *chip(const QString &label) const;

private:
    void render();
    QWidget *buildTableCard(const JsonMap &row);

    QString m_searchQuery;
    QLineEdit *m_search = nullptr;
    QList<ToneButton *> m_chips;
};

} // namespace brivanta
