#pragma once

#include <QCoroTask>
#include <QWidget>

#include "core/providers/provider_container.h"
#include "features/pos/models/pricing_zone.h"

namespace brivanta {

class ListPageFrame;

//! The admin page "Pricing Zones": the branch's zones as cards (two columns
//! from 850 px, one below), each with its markup label, edited in the zone
//! dialog and deleted after a confirmation. "Refresh" and F5 read the zones
//! again. Writes queued offline count as saved; failures show their text in a
//! snack bar.
class PricingZonesView : public QWidget
{
    Q_OBJECT
public:
    explicit PricingZonesView(ProviderContainer &container, QWidget *parent = nullptr);

    //! Opens the zone dialog (a new zone without `existing`); completes when it
    //! closed. The list is read again after a save.
    QCoro::Task<> showZoneDialog(std::optional<PricingZone> existing = std::nullopt);
    //! Asks "Delete Zone" and deletes the zone when confirmed.
    QCoro::Task<> deleteZone(PricingZone zone);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void render();
    QWidget *zoneCard(const PricingZone &zone);

    ProviderContainer &m_container;
    ListPageFrame *m_list;
    AsyncValue<QList<PricingZone>> m_zones;
    bool m_mobile = false;
};

} // namespace brivanta
