/*
 * Small factory functions for widgets the CRM pages reuse: avatars, icon buttons, empty-state
 * boxes and caption-over-value pairs. Each one builds its widget under the parent passed in, so
 * Qt's parent ownership frees it, and styling goes through AppTheme. A caption-over-value pair can
 * change later: setLabelledValue() refits the bold label whenever its text changes, and
 * labelledValue() uses the same path for the first value.
 */
#include "features/crm/views/guest_widgets.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "core/theme/app_theme.h"

using namespace Qt::StringLiterals;

namespace brivanta {

QLabel *GuestWidgets::avatar(const QString &letter, int size, QWidget *parent)
{
    auto *label = new QLabel(letter, parent);
    label->setObjectName(u"avatar"_s);
    label->setFixedSize(size, size);
    label->setAlignment(Qt::AlignCenter);
    // The letter scales with the circle in integer arithmetic: a 40 px avatar gets size 16, a 38
    // px one 15 (76 / 5 rounded down).
    label->setFont(AppTheme::font(size * 2 / 5, QFont::Bold));
    label->setProperty("radius", -1);
    AppTheme::setSurface(label, Surface::Avatar);
    return label;
}

QPushButton *GuestWidgets::iconButton(QChar glyph, const QString &tooltip, QWidget *parent)
{
    auto *button = new QPushButton(QString(glyph), parent);
    button->setToolTip(tooltip);
    button->setFont(AppTheme::iconFont(22));
    button->setFixedSize(40, 40);
    button->setCursor(Qt::PointingHandCursor);
    AppTheme::setSurface(button, Surface::IconButton);
    return button;
}

QWidget *GuestWidgets::emptyBox(QChar glyph, const QString &title, const QString &line, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(u"emptyState"_s);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(16, 40, 16, 40);
    column->setSpacing(8);
    auto *icon = new QLabel(QString(glyph), box);
    icon->setFont(AppTheme::iconFont(56));
    icon->setAlignment(Qt::AlignCenter);
    AppTheme::setTone(icon, Tone::Secondary);
    column->addWidget(icon);
    auto *heading = new QLabel(title, box);
    heading->setAlignment(Qt::AlignCenter);
    heading->setFont(AppTheme::font(16, QFont::Bold));
    column->addWidget(heading);
    // An empty line adds no label at all, so the column gets no extra spacing below the title.
    if (!line.isEmpty()) {
        auto *text = new QLabel(line, box);
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        AppTheme::setTone(text, Tone::Secondary);
        column->addWidget(text);
    }
    return box;
}

QWidget *GuestWidgets::labelledValue(const QString &label, const QString &value, const QString &name, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto *caption = new QLabel(label, box);
    AppTheme::setTextRole(caption, u"caption"_s);
    auto *shown = new QLabel(box);
    shown->setObjectName(name);
    shown->setFont(AppTheme::font(14, QFont::Bold));
    // With the Ignored policy the layout disregards the text's own width, so the minimum set in
    // setLabelledValue() is what holds the label open.
    shown->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setLabelledValue(shown, value);
    column->addWidget(caption);
    column->addWidget(shown);
    return box;
}

void GuestWidgets::setLabelledValue(QLabel *shown, const QString &value)
{
    shown->setText(value);
    // A long value (a phone) may be cut rather than widen the card.
    shown->setMinimumWidth(0);
    // Short values stay fully visible and long ones stop claiming room at 120 px: a hint of 90
    // gives a minimum of 90, a hint of 300 gives 120.
    shown->setMinimumWidth(std::min(shown->sizeHint().width(), 120));
}

} // namespace brivanta
