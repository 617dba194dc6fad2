/*
 * Builds a sideways-scrolling strip of filter buttons and switches single buttons between a grey
 * outline and a filled look. Each button carries its own tone as a dynamic property, so the later
 * switch needs the button alone and not the list it was built from. A tap only reports an index;
 * marking a chip as selected is left to the caller.
 */
#include "features/manager/views/catalogue_chips.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QScrollArea>

#include "core/theme/app_theme.h"
#include "core/widgets/tone_widgets.h"
#include "shared/widgets/sideways_strip.h"

namespace brivanta {

QList<ToneButton *> addChipRow(QBoxLayout *layout, QWidget *parent, const QList<ChipSpec> &chips, std::function<void(int)> onTap)
{
    auto *area = new QScrollArea(parent);
    area->setObjectName(QStringLiteral("chipRow"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    fitSidewaysStrip(area, 44);
    auto *strip = new QWidget;
    strip->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(8);
    QList<ToneButton *> out;
    for (int i = 0; i < chips.size(); ++i) {
        auto *chip = new ToneButton(chips.at(i).label, StatusTone::Muted, ToneButton::Look::Outlined, strip);
        chip->setObjectName(QStringLiteral("filterChip"));
        chip->setProperty("chipTone", static_cast<int>(chips.at(i).tone));
        chip->setRadius(18);
        chip->setMinimumHeight(36);
        chip->setFont(AppTheme::font(13, QFont::DemiBold));
        // The index is captured by value, so each chip reports its own place: the third chip calls
        // onTap(2).
        QObject::connect(chip, &QPushButton::clicked, strip, [onTap, i] { onTap(i); });
        row->addWidget(chip);
        out.append(chip);
    }
    row->addStretch(1);
    // The strip has its layout by now, which QScrollArea needs before it takes the widget over.
    area->setWidget(strip);
    layout->addWidget(area);
    return out;
}

void setChipSelected(ToneButton *chip, bool selected)
{
    chip->setProperty("chipSelected", selected);
    chip->setTone(selected ? static_cast<StatusTone>(chip->property("chipTone").toInt()) : StatusTone::Muted);
    chip->setLook(selected ? ToneButton::Look::Filled : ToneButton::Look::Outlined);
}

bool chipSelected(const ToneButton *chip)
{
    // A chip that was never marked has no such property, and the invalid variant reads as false.
    return chip->property("chipSelected").toBool();
}

} // namespace brivanta
