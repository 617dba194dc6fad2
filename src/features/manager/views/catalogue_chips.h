#pragma once

#include <functional>

#include <QList>
#include <QString>

#include "core/widgets/tone.h"

class QBoxLayout;
class QWidget;

namespace brivanta {

class ToneButton;

struct ChipSpec
{
    QString label;
    StatusTone tone = StatusTone::Accent;
};

//! A horizontally scrolling row (44 px high, plus its bar while that shows) of filter chips added to
//! `layout`; a tap calls `onTap` with the chip's index. Chips are named
//! "filterChip" and start unselected.
QList<ToneButton *> addChipRow(QBoxLayout *layout, QWidget *parent, const QList<ChipSpec> &chips, std::function<void(int)> onTap);

//! A selected chip is filled with its tone; the others are outlined in grey.
void setChipSelected(ToneButton *chip, bool selected);
bool chipSelected(const ToneButton *chip);

} // namespace brivanta
