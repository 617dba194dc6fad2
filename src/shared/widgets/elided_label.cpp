/*
 * Draws a label's text fitted to its current width, on one line or wrapped up to a limit.
 * paintEvent draws what shownText returns, and with several lines both shownText and
 * heightForWidth go through linesAt, so the height asked for matches the lines painted.
 */
#include "shared/widgets/elided_label.h"

#include <algorithm>

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

namespace brivanta {

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize ElidedLabel::minimumSizeHint() const
{
    // A minimum width of 0 lets a layout shrink the label below its text.
    return {0, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::setLineLimit(int lines)
{
    m_lineLimit = std::max(1, lines);
    updateGeometry();
    update();
}

bool ElidedLabel::hasHeightForWidth() const
{
    return m_lineLimit > 1;
}

int ElidedLabel::heightForWidth(int width) const
{
    if (m_lineLimit == 1)
        return QLabel::heightForWidth(width);
    const QMargins margins = contentsMargins();
    const int lines = std::max<int>(1, int(linesAt(width - margins.left() - margins.right()).size()));
    // Three lines at a spacing of 18 with no margins give 54.
    return lines * fontMetrics().lineSpacing() + margins.top() + margins.bottom();
}

QSize ElidedLabel::sizeHint() const
{
    const QSize hint = QLabel::sizeHint();
    if (m_lineLimit == 1)
        return hint;
    return {hint.width(), heightForWidth(width() > 0 ? width() : hint.width())};
}

QStringList ElidedLabel::linesAt(int width) const
{
    const QString whole = text();
    if (width <= 0 || whole.isEmpty())
        return {whole};
    QTextLayout layout(whole, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere); // a word wider than the label breaks too
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // With a limit of 2, the second line starts with one line stored and takes everything
        // left; simplified() turns line breaks in that rest into spaces.
        if (lines.size() + 1 == m_lineLimit) {
            // The last line allowed takes the rest of the text, cut to fit.
            lines.append(fontMetrics().elidedText(whole.mid(line.textStart()).simplified(), Qt::ElideRight, width));
            break;
        }
        lines.append(whole.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

QString ElidedLabel::shownText() const
{
    const int width = contentsRect().width();
    if (m_lineLimit > 1)
        return linesAt(width).join(QLatin1Char('\n'));
    const QFontMetrics metrics = fontMetrics();
    const QString whole = metrics.elidedText(text(), Qt::ElideRight, width);
    // The short form steps in once the whole text has been cut.
    if (m_shortForm.isEmpty() || whole == text())
        return whole;
    return metrics.elidedText(m_shortForm, Qt::ElideRight, width);
}

void ElidedLabel::setShortForm(const QString &shortForm)
{
    if (m_shortForm == shortForm)
        return;
    m_shortForm = shortForm;
    // A repaint is enough, as no size hint depends on the short form.
    update();
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.setFont(font());
    if (m_lineLimit > 1) {
        painter.drawText(contentsRect(), int(alignment() | Qt::AlignTop), shownText());
        return;
    }
    painter.drawText(contentsRect(), int(alignment() | Qt::AlignVCenter), shownText());
}

} // namespace brivanta
