#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QStringList>

#include "features/inventory/models/inventory_models.h"
#include "shared/widgets/list_page_frame.h"

class QComboBox;
class QToolButton;
class QVBoxLayout;

namespace brivanta {

class ProviderContainer;

//! The wastage log: this month's loss with its costliest ingredients, one page
//! of entries filtered by reason, and the dialog that logs an entry. Deleting
//! an entry puts its quantity back into stock.
class WastageView : public ListPageFrame
{
    Q_OBJECT
public:
    explicit WastageView(ProviderContainer &container, QWidget *parent = nullptr);

    //! The wastage reasons, in the order offered.
    static const QStringList &reasons();
    //! The page and reason shown now.
    WastageQuery query() const;
    //! Sets the filter ("all" or a reason); the log starts again at page 1.
    void setReasonFilter(const QString &reason);
    void setPage(qint64 page);
    bool filtersShown() const { return m_showFilters; }
    void toggleFilters();

    QCoro::Task<> openWastageDialog();
    QCoro::Task<> confirmDelete(WastageLog log);

    //! The log card's line under the name: the reason, and " • " with the date.
    static QString reasonLine(const WastageLog &log);
    //! "Showing from-to of total".
    static QString footerText(const WastagePageData &page);

private:
    void watchQuery();
    void refresh();
    void invalidateAfterChange();
    void render();
    QWidget *summaryCard();
    QWidget *logCard(const WastageLog &log);
    QWidget *paginationFooter(const WastagePageData &page);

    ProviderContainer &m_c;
    QString m_reasonFilter = QStringLiteral("all");
    qint64 m_page = 1;
    bool m_showFilters = false;
    QWidget *m_filtersCard = nullptr;
    QComboBox *m_filter = nullptr;
    QToolButton *m_filterButton = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QPointer<QObject> m_watch;
};

} // namespace brivanta
