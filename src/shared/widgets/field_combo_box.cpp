/*
 * Paints a QComboBox as a form field and leaves choosing, the popup and the signals to the base
 * class. The constructor sets the surface, radius and height; paintEvent has the style draw the
 * background, then draws the text and chevron over it. The two focus handlers record the state in
 * a property and ask for a repaint, in which the chevron takes its focus colour.
 */
#include "shared/widgets/field_combo_box.h"

#include <QPainter>
#include <QStyleOption>

#include "core/theme/app_theme.h"

namespace brivanta {

namespace {
constexpr QChar FieldComboChevron{0xE5CF}; // expand_more
constexpr int FieldComboPadding = 14;
constexpr int FieldComboChevronSize = 20;
} // namespace

FieldComboBox::FieldComboBox(QWidget *parent)
    : QComboBox(parent)
{
    AppTheme::setSurface(this, Surface::Field);
    setProperty("radius", 12);
    setMinimumHeight(46);
    setCursor(Qt::PointingHandCursor);
}

void FieldComboBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);

    // In a field 200 px wide, inner runs from x 14 to 185, the chevron starts at 165 and the text
    // area ends at 157, so long text is elided before it reaches the chevron.
    const QRect inner = rect().adjusted(FieldComboPadding, 0, -FieldComboPadding, 0);
    const QRect chevron(inner.right() - FieldComboChevronSize, inner.top(), FieldComboChevronSize, inner.height());
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    // An index of -1 means nothing is chosen, and the placeholder is drawn in its own colour.
    const bool chosen = currentIndex() >= 0;
    painter.setFont(font());
    painter.setPen(palette().color(group, chosen ? QPalette::Text : QPalette::PlaceholderText));
    const QRect textArea = inner.adjusted(0, 0, -(FieldComboChevronSize + 8), 0);
    const QString text = chosen ? currentText() : placeholderText();
    painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text, Qt::ElideRight, textArea.width()));
    painter.setFont(AppTheme::iconFont(FieldComboChevronSize));
    painter.setPen(hasFocus() ? AppTheme::accent() : palette().color(group, QPalette::PlaceholderText));
    painter.drawText(chevron, Qt::AlignCenter, QString(FieldComboChevron));
}

void FieldComboBox::focusInEvent(QFocusEvent *event)
{
    QComboBox::focusInEvent(event);
    setProperty("focused", true);
    update();
}

void FieldComboBox::focusOutEvent(QFocusEvent *event)
{
    QComboBox::focusOutEvent(event);
    setProperty("focused", false);
    update();
}

} // namespace brivanta
