#pragma once

#include <QColor>
#include <QString>

#include "core/utils/money.h"
#include "core/widgets/tone_widgets.h"

class QLabel;

namespace brivanta {

class ElidedLabel;

//! A figure of a back-office page: a rounded tile (at least 160 wide) with the
//! icon in a faint chip of the tile's colour, the value in large heavy type and
//! the label in small muted type under it. Light and dark looks come from the
//! theme when it paints. A figure wider than the tile shows its short form
//! when it has one (an amount in lakhs), else ends in "…".
class StatTile : public CardFrame
{
    Q_OBJECT

public:
    StatTile(const QString &label, const QString &value, QChar icon, const QColor &colour, QWidget *parent = nullptr);

    //! The figure, and what shows instead where it does not fit (none: it is cut).
    void setValue(const QString &value, const QString &shortForm = {});
    //! An amount in rupees: formatRupees with `decimals`, in lakhs or
    //! thousands (compactRupees) where that does not fit.
    void setAmount(double amount, RupeeDecimals decimals = RupeeDecimals::Two);
    //! The whole figure, whatever the width.
    QString value() const;
    //! The figure as drawn at the current width.
    QString shownValue() const;
    QString label() const;

private:
    ElidedLabel *m_value;
    QLabel *m_label;
};

} // namespace brivanta
