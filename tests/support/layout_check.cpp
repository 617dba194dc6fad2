#include "support/layout_check.h"

#include <algorithm>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QLayout>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QWidget>

#include "shared/widgets/elided_label.h"

namespace brivanta::TestSupport {

namespace {

const QChar LayoutEllipsis(0x2026);

bool layoutShownIn(const QWidget *widget, const QWidget *root)
{
    return widget->isVisible() && widget->isVisibleTo(root) && !widget->isWindow();
}

QString layoutRectText(const QRect &rect)
{
    return QStringLiteral("%1x%2 at %3,%4").arg(rect.width()).arg(rect.height()).arg(rect.x()).arg(rect.y());
}

//! Widgets placed over the others of their parent on purpose, each for a
//! reason of its own:
//! - a scroll area's viewport, bars and corner are Qt's own parts, laid out
//!   by the area (what the viewport holds is checked);
//! - a snack bar, the drawer's scrim, a bottom sheet and a floating action
//!   button lie over the page they belong to, by design.
bool layoutOverlaysByDesign(const QWidget *widget)
{
    const QWidget *parent = widget->parentWidget();
    if (qobject_cast<const QAbstractScrollArea *>(parent))
        return true;
    if (widget->inherits("brivanta::BottomSheet"))
        return true;
    static const QStringList overlayNames = {QStringLiteral("snackBar"), QStringLiteral("drawerScrim")};
    if (overlayNames.contains(widget->objectName()))
        return true;
    return widget->property("floating").toBool();
}

QString layoutPlainText(const QLabel *label)
{
    const QString text = label->text();
    if (label->textFormat() == Qt::PlainText || (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(text)))
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

//! Why the label's text does not show whole, or an empty text.
QString layoutLabelCut(const QLabel *label)
{
    if (!label->pixmap().isNull() || label->movie())
        return {};
    // Cuts its line with "…" at any width (a tone label when it does not
    // wrap); its height still has to hold it.
    const bool elides = qobject_cast<const ElidedLabel *>(label) || (label->inherits("brivanta::ToneLabel") && !label->wordWrap());
    const QString text = layoutPlainText(label);
    if (text.trimmed().isEmpty())
        return {};
    const QFontMetrics metrics(label->font());
    QRect room = label->contentsRect();
    const int margin = label->margin();
    room.adjust(margin, margin, -margin, -margin);
    if (label->indent() > 0) {
        if (label->alignment() & Qt::AlignLeft)
            room.setLeft(room.left() + label->indent());
        else if (label->alignment() & Qt::AlignRight)
            room.setRight(room.right() - label->indent());
    }
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (label->wordWrap() && !elides) {
        for (const QString &word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
            if (metrics.horizontalAdvance(word) > room.width() && !word.endsWith(LayoutEllipsis))
                return QStringLiteral("the word \"%1\" needs %2 px of %3").arg(word).arg(metrics.horizontalAdvance(word)).arg(room.width());
        }
        const int needed = label->heightForWidth(label->width());
        if (needed > label->height())
            return QStringLiteral("its lines need %1 px of height, it has %2").arg(needed).arg(label->height());
        return {};
    }
    for (const QString &line : lines) {
        if (elides || line.endsWith(LayoutEllipsis))
            continue;
        const int needed = metrics.horizontalAdvance(line);
        if (needed > room.width())
            return QStringLiteral("needs %1 px of width, has %2").arg(needed).arg(room.width());
    }
    // A line's ink is the font's ascent and descent; its leading may be cut.
    const int needed = int(lines.size() - 1) * metrics.lineSpacing() + metrics.ascent() + metrics.descent();
    if (needed > room.height())
        return QStringLiteral("needs %1 px of height, has %2").arg(needed).arg(room.height());
    return {};
}

//! Why the area scrolls sideways, or an empty text.
QString layoutSidewaysScroll(const QAbstractScrollArea *area)
{
    // A strip that never scrolls up and down (a row of chips, scrolled by
    // its bar, the wheel or a swipe) scrolls sideways by design.
    if (area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff)
        return {};
    const QScrollBar *bar = area->horizontalScrollBar();
    if (bar && bar->isVisible() && bar->maximum() > 0)
        return QStringLiteral("shows a horizontal scroll bar (%1 px more than its %2 px viewport)").arg(bar->maximum()).arg(area->viewport()->width());
    if (const auto *scroll = qobject_cast<const QScrollArea *>(area); scroll && scroll->widget() && scroll->widget()->isVisible()) {
        const int over = scroll->widget()->width() - scroll->viewport()->width();
        if (over > 0 && scroll->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff)
            return QStringLiteral("holds content %1 px wider than its %2 px viewport, cut off: %3")
                .arg(over)
                .arg(scroll->viewport()->width())
                .arg(widestMinimumChain(scroll->widget(), scroll->viewport()->width()));
    }
    return {};
}

} // namespace

QString describeWidget(const QWidget *widget)
{
    QString out = QString::fromLatin1(widget->metaObject()->className()).remove(QStringLiteral("brivanta::"));
    if (!widget->objectName().isEmpty())
        out += QLatin1Char('#') + widget->objectName();
    QString text;
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        text = layoutPlainText(label);
    else if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        text = button->text();
    text = text.simplified();
    if (!text.isEmpty())
        out += QStringLiteral(" \"%1\"").arg(text.size() > 40 ? text.left(39) + LayoutEllipsis : text);
    // The nearest named ancestors say where it sits.
    QStringList where;
    for (const QWidget *up = widget->parentWidget(); up && where.size() < 3; up = up->parentWidget()) {
        if (!up->objectName().isEmpty() && !up->objectName().startsWith(QLatin1String("qt_")))
            where.prepend(up->objectName());
    }
    if (!where.isEmpty())
        out += QStringLiteral(" in ") + where.join(QLatin1Char('/'));
    return out;
}

QStringList layoutFaults(const QWidget *root)
{
    QStringList out;
    QList<const QWidget *> widgets{root};
    for (const QWidget *child : root->findChildren<QWidget *>()) {
        if (layoutShownIn(child, root))
            widgets.append(child);
    }
    for (const QWidget *widget : std::as_const(widgets)) {
        // Siblings that overlap.
        QList<const QWidget *> children;
        for (const QObject *object : widget->children()) {
            const auto *child = qobject_cast<const QWidget *>(object);
            if (child && layoutShownIn(child, root) && !child->geometry().isEmpty() && !layoutOverlaysByDesign(child))
                children.append(child);
        }
        for (qsizetype i = 0; i < children.size(); ++i) {
            for (qsizetype j = i + 1; j < children.size(); ++j) {
                const QRect a = children.at(i)->geometry();
                const QRect b = children.at(j)->geometry();
                if (a.intersects(b)) {
                    out.append(QStringLiteral("overlap: %1 (%2) and %3 (%4)")
                                   .arg(describeWidget(children.at(i)), layoutRectText(a), describeWidget(children.at(j)), layoutRectText(b)));
                }
            }
        }
        if (const auto *label = qobject_cast<const QLabel *>(widget)) {
            const QString cut = layoutLabelCut(label);
            if (!cut.isEmpty())
                out.append(QStringLiteral("cut text: %1 (%2) %3").arg(describeWidget(label), layoutRectText(label->geometry()), cut));
        }
        if (const auto *area = qobject_cast<const QAbstractScrollArea *>(widget)) {
            const QString sideways = layoutSidewaysScroll(area);
            if (!sideways.isEmpty())
                out.append(QStringLiteral("sideways: %1 %2").arg(describeWidget(area), sideways));
        }
    }
    return out;
}

QString widestMinimumChain(const QWidget *root, int width)
{
    QStringList chain;
    const QWidget *at = root;
    while (at) {
        const int atMinimum = at->minimumSizeHint().expandedTo(at->minimumSize()).width();
        chain.append(QStringLiteral("%1 (min %2)").arg(describeWidget(at)).arg(atMinimum));
        const QWidget *widest = nullptr;
        int widestMinimum = 0;
        for (const QObject *object : at->children()) {
            const auto *child = qobject_cast<const QWidget *>(object);
            if (!child || child->isWindow() || !child->isVisibleTo(root))
                continue;
            const int minimum = child->minimumSizeHint().expandedTo(child->minimumSize()).width();
            if (minimum > widestMinimum) {
                widestMinimum = minimum;
                widest = child;
            }
        }
        // Down to the last widget that alone asks for more than the width, or
        // for most of what its parent asks (the rest being margins); where
        // several share the width, the widest of them.
        if (widestMinimum > width || widestMinimum >= atMinimum - 60) {
            at = widest;
            continue;
        }
        // Where several share the width: the widest items of its layout (a
        // row of widgets counts as one).
        QList<QPair<int, QString>> parts;
        if (const QLayout *layout = at->layout()) {
            for (int i = 0; i < layout->count(); ++i) {
                QLayoutItem *item = layout->itemAt(i);
                if (item->isEmpty())
                    continue;
                QString what;
                if (item->widget()) {
                    what = describeWidget(item->widget());
                } else if (const QLayout *row = item->layout()) {
                    QStringList inside;
                    for (int j = 0; j < row->count() && inside.size() < 4; ++j) {
                        if (QWidget *w = row->itemAt(j)->widget(); w && !w->isHidden())
                            inside.append(describeWidget(w));
                    }
                    what = QStringLiteral("a row of %1").arg(inside.join(QStringLiteral(" + ")));
                }
                if (!what.isEmpty())
                    parts.append({item->minimumSize().width(), what});
            }
        }
        std::sort(parts.begin(), parts.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        QStringList shares;
        for (qsizetype i = 0; i < std::min<qsizetype>(parts.size(), 3); ++i)
            shares.append(QStringLiteral("%1 (min %2)").arg(parts.at(i).second).arg(parts.at(i).first));
        if (!shares.isEmpty())
            chain.append(QStringLiteral("[%1]").arg(shares.join(QStringLiteral(", "))));
        at = nullptr;
    }
    return chain.join(QStringLiteral(" > "));
}

} // namespace brivanta::TestSupport
