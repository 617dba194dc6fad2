#pragma once

#include <optional>

#include <QHash>
#include <QWidget>

#include "core/providers/provider_container.h"
#include "features/pos/models/menu_item.h"

class QLabel;
class QVBoxLayout;

namespace brivanta {

class ToneButton;

namespace CustomizeTexts {
inline const QString title = QStringLiteral("Customize");
inline const QString chooseVariation = QStringLiteral("Choose Variation");
inline const QString addonsSection = QStringLiteral("Add-ons & Extras");
inline const QString required = QStringLiteral("REQUIRED");
inline const QString estimatedTotal = QStringLiteral("Estimated Total");
inline const QString cancel = QStringLiteral("Cancel");
inline const QString addToOrder = QStringLiteral("Add to Order");
} // namespace CustomizeTexts

//! The choices for one unit of a menu item: a variation (the first one at
//! the start) and add-on quantities (their defaults at the start), kept
//! within each add-on's limits; "Add to Order" adds one unit to the cart.
class CustomizeItemSheet : public QWidget
{
    Q_OBJECT
public:
    CustomizeItemSheet(ProviderContainer &container, MenuItem item, QWidget *parent = nullptr);

    const std::optional<MenuItemVariation> &selectedVariation() const { return m_selectedVariation; }
    int addonQuantity(qint64 addonId) const { return m_addonQuantities.value(addonId); }
    //! One unit: the variation's price (else the item's) plus the available
    //! add-ons' effective prices times their quantities.
    double estimatedUnitPrice() const;

    void selectVariation(int index);
    void stepAddon(qint64 addonId, int delta);
    //! Adds the line and closes the sheet.
    void confirm();

Q_SIGNALS:
    void finished();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void render();

    ProviderContainer &m_container;
    MenuItem m_item;
    std::optional<MenuItemVariation> m_selectedVariation;
    QHash<qint64, int> m_addonQuantities;
    QVBoxLayout *m_sections = nullptr;
    QLabel *m_estimate = nullptr;
};

//! Opens the sheet for the item over the window of `anchor` (at most 540 px
//! wide from 850 px windows). Returns the sheet's content.
CustomizeItemSheet *showCustomizeSheet(ProviderContainer &container, QWidget *anchor, const MenuItem &item);

} // namespace brivanta
