#include "shared/widgets/elided_label.h"

#include <QFontMetrics>
#include <QPainter>

namespace brivanta {

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {0, QLabel::minimumSizeHint().height()};
}

QString ElidedLabel::shownText() const
{
    const int width = contentsRect().width();
    const QFontMetrics metrics = fontMetrics();
    const QString whole = metrics.elidedText(text(), Qt::ElideRight, width);
    if (m_shortForm.isEmpty() || whole == text())
        return whole;
    return metrics.elidedText(m_shortForm, Qt::ElideRight, width);
}

void ElidedLabel::setShortForm(const QString &shortForm)
{
    if (m_shortForm == shortForm)
        return;
    m_shortForm = shortForm;
    update();
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.setFont(font());
    painter.drawText(contentsRect(), int(alignment() | Qt::AlignVCenter), shownText());
}

} // namespace brivanta
