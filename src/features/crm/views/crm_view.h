#pragma once

#include <QPointer>
#include <QWidget>

#include "core/providers/provider_container.h"
#include "features/crm/models/customer_models.h"

class QComboBox;
class QGridLayout;
class QBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace brivanta {

class FilledField;
class ListPageFrame;
class StatTile;

//! The back-office page "Customers & CRM": one page of customers for the search,
//! points band and sort chosen, the totals above it and a pager below; adds
//! customers and opens a customer's details sheet. Every change of search,
//! band or sort goes back to page 1.
class CRMView : public QWidget
{
    Q_OBJECT

public:
    //! How long typing in the search must pause before the page searches.
    static constexpr int SearchPause = 250;

    explicit CRMView(ProviderContainer &container, QWidget *parent = nullptr);

    //! The query the page shows now.
    CustomerQuery query() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildFilters();
    void setQuery(const std::function<void(CRMView &)> &change, bool backToFirstPage = true);
    void watchQuery();
    void render(const AsyncValue<CustomerListResponse> &value);
    void renderPage(const CustomerListResponse &page);
    void layOutTiles();
    //! The three drop-downs of the filters side by side where they fit,
    //! else one under the other.
    void layOutChoices();
    void reload();
    void showCreateCustomerDialog();
    QCoro::Task<> createCustomer();
    void showCustomerDetails(const CustomerSummary &customer);

    ProviderContainer &m_container;
    QString m_search;
    QString m_pointsFilter = QStringLiteral("all");
    CustomerSortField m_sortField = CustomerSortField::totalSpent;
    CustomerSortDirection m_sortDirection = CustomerSortDirection::desc;
    qint64 m_page = 1;
    qint64 m_pageSize = 10;

    QPointer<QObject> m_watch;
    QWidget *m_filters = nullptr;
    QPushButton *m_filterToggle = nullptr;
    FilledField *m_searchField = nullptr;
    ListPageFrame *m_list = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
    QGridLayout *m_tiles = nullptr;
    QGridLayout *m_choices = nullptr;
    QList<QWidget *> m_choiceBoxes;
    QList<StatTile *> m_statTiles;
    QVBoxLayout *m_cards = nullptr;
    QList<QWidget *> m_customerCards; //!< the cards shown, kept for the next answer
    qint64 m_shownPage = 0;           //!< the page number the cards show
    QPointer<QWidget> m_emptyBox;
    QLabel *m_pagerText = nullptr;
    QPushButton *m_previous = nullptr;
    QPushButton *m_next = nullptr;
    QBoxLayout *m_header = nullptr;
};

} // namespace brivanta
