#include "support/layout_check.h"

#include <algorithm>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTextDocument>
#include <QToolButton>
#include <QWidget>

#include "core/theme/app_theme.h"
#include "core/widgets/tone_widgets.h"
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

//! The text a button shows: its mnemonic marks are not drawn.
QString layoutButtonText(const QAbstractButton *button)
{
    QString text = button->text();
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(QLatin1Char('&')).replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

//! Why a tone button's text does not show whole, or an empty text. It
//! elides a text too long for it, and centres what it draws.
QString layoutToneButtonCut(const ToneButton *button, const QString &text)
{
    QFont font = button->font();
    if (button->look() == ToneButton::Look::Selected)
        font.setBold(true);
    const QFontMetrics metrics(font);
    // Its glyph, when it has one, takes 26 px before the text (as its size hint tells).
    const int glyph = button->sizeHint().width() - QFontMetrics(button->font()).horizontalAdvance(text) - 32 >= 26 ? 26 : 0;
    const int room = button->width() - glyph - 8;
    const QString drawn = metrics.elidedText(text, Qt::ElideRight, room);
    if (drawn.isEmpty() || drawn == QString(LayoutEllipsis))
        return QStringLiteral("elided to nothing: %1 px of width for the text, it needs %2").arg(room).arg(metrics.horizontalAdvance(text));
    const int left = (button->width() - metrics.horizontalAdvance(drawn) - glyph) / 2;
    if (left < 0)
        return QStringLiteral("drawn from x=%1: its start is cut off").arg(left);
    if (metrics.ascent() + metrics.descent() > button->height())
        return QStringLiteral("needs %1 px of height, has %2").arg(metrics.ascent() + metrics.descent()).arg(button->height());
    return {};
}

//! Why the button's text does not show whole, or an empty text. Buttons the
//! style draws neither elide nor wrap: the text must fit the room the style
//! leaves it beside its icon.
QString layoutButtonCut(const QAbstractButton *button)
{
    const QString text = layoutButtonText(button);
    if (text.trimmed().isEmpty())
        return {};
    if (const auto *tone = qobject_cast<const ToneButton *>(button))
        return layoutToneButtonCut(tone, text);
    // Paints itself: on a narrow card it shows its icon alone, by design.
    if (button->inherits("brivanta::MiniActionButton"))
        return {};
    const QStyle *style = button->style();
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    QRect room;
    // A text of several lines is drawn line under line.
    const QStringList lines = text.split(QLatin1Char('\n'));
    int needed = 0;
    for (const QString &line : lines)
        needed = std::max(needed, button->fontMetrics().horizontalAdvance(line));
    if (qobject_cast<const QCheckBox *>(button)) {
        room = style->subElementRect(QStyle::SE_CheckBoxContents, &option, button);
    } else if (qobject_cast<const QRadioButton *>(button)) {
        room = style->subElementRect(QStyle::SE_RadioButtonContents, &option, button);
    } else if (const auto *tool = qobject_cast<const QToolButton *>(button)) {
        if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull())
            return {};
        const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
        room = button->rect().adjusted(frame, frame, -frame, -frame);
        if (tool->toolButtonStyle() == Qt::ToolButtonTextBesideIcon && !tool->icon().isNull())
            needed += tool->iconSize().width() + 4;
    } else {
        room = style->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        if (!button->icon().isNull())
            needed += button->iconSize().width() + 4;
    }
    if (needed > room.width())
        return QStringLiteral("needs %1 px of width, has %2").arg(needed).arg(room.width());
    const QFontMetrics metrics = button->fontMetrics();
    const int tall = int(lines.size() - 1) * metrics.lineSpacing() + metrics.ascent() + metrics.descent();
    if (tall > room.height())
        return QStringLiteral("needs %1 px of height, has %2").arg(tall).arg(room.height());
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

//! Why the drop-down's frame does not show whole, or an empty text: it
//! reaches past the edge of a widget it lies in, up to `root` or to the
//! viewport of an area that scrolls it into sight.
QString layoutComboCut(const QComboBox *combo, const QWidget *root)
{
    for (const QWidget *up = combo->parentWidget(); up; up = up->parentWidget()) {
        // What a scrolling area holds is scrolled into sight.
        if (const auto *area = qobject_cast<const QAbstractScrollArea *>(up->parentWidget()); area && area->viewport() == up)
            break;
        const QRect inside(combo->mapTo(up, QPoint(0, 0)), combo->size());
        if (!up->rect().contains(inside))
            return QStringLiteral("reaches past the edge of %1 (%2 there, it shows %3x%4)")
                .arg(describeWidget(up), layoutRectText(inside))
                .arg(up->width())
                .arg(up->height());
        if (up == root)
            break;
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
        if (const auto *button = qobject_cast<const QAbstractButton *>(widget)) {
            const QString cut = layoutButtonCut(button);
            if (!cut.isEmpty())
                out.append(QStringLiteral("cut text: %1 (%2) %3").arg(describeWidget(button), layoutRectText(button->geometry()), cut));
        }
        if (const auto *combo = qobject_cast<const QComboBox *>(widget); combo && widget != root) {
            const QString cut = layoutComboCut(combo, root);
            if (!cut.isEmpty())
                out.append(QStringLiteral("cut drop-down: %1 %2").arg(describeWidget(combo), cut));
        }
        if (const auto *area = qobject_cast<const QAbstractScrollArea *>(widget)) {
            const QString sideways = layoutSidewaysScroll(area);
            if (!sideways.isEmpty())
                out.append(QStringLiteral("sideways: %1 %2").arg(describeWidget(area), sideways));
        }
    }
    return out;
}

QStringList buttonsOutside(const QWidget *root, const QRect &room, const QList<const QWidget *> &fixed)
{
    QStringList out;
    for (const QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
        if (!layoutShownIn(button, root) || button->geometry().isEmpty())
            continue;
        const QRect at(button->mapToGlobal(QPoint(0, 0)), button->size());
        // What a scrolling area holds shows once scrolled to; the buttons
        // that answer the form must be in sight without it.
        const QAbstractScrollArea *area = nullptr;
        for (const QWidget *up = button->parentWidget(); up && up != root && !area; up = up->parentWidget()) {
            if (const auto *scroll = qobject_cast<const QAbstractScrollArea *>(up); scroll && scroll->viewport()->isAncestorOf(button))
                area = scroll;
        }
        QRect sight = room;
        if (area) {
            if (!fixed.contains(button))
                continue;
            sight &= QRect(area->viewport()->mapToGlobal(QPoint(0, 0)), area->viewport()->size());
        }
        if (!sight.contains(at))
            out.append(QStringLiteral("%1 lies at %2, outside %3 in sight").arg(describeWidget(button), layoutRectText(at), layoutRectText(sight)));
    }
    return out;
}

QString popupOutside(const QWidget *popup, const QWidget *window)
{
    const QRect room(window->mapToGlobal(QPoint(0, 0)), window->size());
    const QRect at = popup->frameGeometry();
    if (room.contains(at))
        return {};
    return QStringLiteral("%1 lies at %2, reaching %3 px past the window (%4)")
        .arg(describeWidget(popup), layoutRectText(at))
        .arg(std::max({room.left() - at.left(), at.right() - room.right(), room.top() - at.top(), at.bottom() - room.bottom()}))
        .arg(layoutRectText(room));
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

QStringList unnamedIconButtons(const QWidget *root)
{
    QStringList out;
    for (const QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
        if (!qobject_cast<const QPushButton *>(button) && !qobject_cast<const QToolButton *>(button))
            continue;
        if (!button->isVisible() || button->objectName().startsWith(QLatin1String("qt_")) || qobject_cast<const QTabBar *>(button->parentWidget()))
            continue;
        const bool glyphOnly = button->font().family() == AppTheme::iconFamily;
        if (!button->text().trimmed().isEmpty() && !glyphOnly)
            continue;
        QStringList missing;
        if (button->toolTip().trimmed().isEmpty())
            missing << QStringLiteral("tooltip");
        if (button->accessibleName().trimmed().isEmpty())
            missing << QStringLiteral("accessible name");
        if (!missing.isEmpty())
            out << QStringLiteral("%1 has no %2").arg(describeWidget(button), missing.join(QStringLiteral(" and no ")));
    }
    return out;
}

} // namespace brivanta::TestSupport
