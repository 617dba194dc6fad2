#pragma once

#include <QColor>
#include <QString>

#include "core/widgets/tone_widgets.h"

class QLabel;

namespace brivanta {

//! A figure of a back-office page: a rounded tile (at least 160 wide) with the
//! icon in a faint chip of the tile's colour, the value in large heavy type and
//! the label in small muted type under it. Light and dark looks come from the
//! theme when it paints.
class StatTile : public CardFrame
{
    Q_OBJECT

public:
    StatTile(const QString &label, const QString &value, QChar icon, const QColor &colour, QWidget *parent = nullptr);

    void setValue(const QString &value);
    QString value() const;
    QString label() const;

private:
    QLabel *m_value;
    QLabel *m_label;
};

} // namespace brivanta
