#pragma once

#include <functional>
#include <optional>

#include <QCoroTask>
#include <QList>
#include <QWidget>

#include "core/providers/provider_container.h"
#include "features/pos/models/menu_item.h"
#include "features/promotions/models/promotion_models.h"

class QTabWidget;

namespace brivanta {

class ListPageFrame;
class ToneButton;

// Texts of the campaign cards and details.
namespace OfferText {
//! "Any" for no ids; else each id's menu name (the later item wins for a
//! repeated id), or "#" and the id, joined by ", ".
QString menuItemNames(const QList<qint64> &ids, const QList<MenuItem> &menu);
//! "Any" for none or blank; else the text unchanged.
QString shortTime(const std::optional<QString> &text);
//! "Buy X Get Y" for "buy_x_get_y", "Combo Fixed Price" otherwise.
QString campaignTypeLabel(const QString &type);
} // namespace OfferText

//! The admin page "Offers & Discounts": two tabs (discounts, campaigns) with an
//! add button that follows the selected tab. Cards open the details, the editor
//! or delete after a confirmation. "Refresh" and F5 read the shown tab's list
//! again. Writes queued offline count as saved.
class OffersView : public QWidget
{
    Q_OBJECT
public:
    explicit OffersView(ProviderContainer &container, QWidget *parent = nullptr);

    QTabWidget *tabs() const { return m_tabs; }
    ToneButton *addButton() const { return m_add; }

    QCoro::Task<> showDiscountDialog(std::optional<Discount> existing = std::nullopt);
    QCoro::Task<> showDiscountDetailsDialog(Discount discount);
    QCoro::Task<> showCampaignDialog(std::optional<OfferCampaign> existing = std::nullopt);
    QCoro::Task<> showCampaignDetailsDialog(OfferCampaign campaign);
    QCoro::Task<> deleteDiscount(Discount discount);
    QCoro::Task<> deleteCampaign(OfferCampaign campaign);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void handleTabChanged();
    void refreshShownTab();
    void renderDiscounts();
    void renderCampaigns();
    QWidget *discountCard(const Discount &discount);
    QWidget *campaignCard(const OfferCampaign &campaign);
    template<class T>
    std::function<void(const QString &)> cardActions(T row, QCoro::Task<> (OffersView::*details)(T),
                                                     QCoro::Task<> (OffersView::*edit)(std::optional<T>),
                                                     QCoro::Task<> (OffersView::*remove)(T));
    QCoro::Task<QList<MenuItem>> readMenu();

    ProviderContainer &m_container;
    QTabWidget *m_tabs;
    ToneButton *m_add;
    ListPageFrame *m_discountList;
    ListPageFrame *m_campaignList;
    AsyncValue<QList<Discount>> m_discounts;
    AsyncValue<QList<OfferCampaign>> m_campaigns;
    bool m_mobile = false;
};

} // namespace brivanta
