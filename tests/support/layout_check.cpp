#include "support/layout_check.h"

#include <algorithm>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QRadioButton>
#include <QScrollBar>
#include <QSet>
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

//! A source file as the reading of frames sees it: comments blanked in
//! `text`, and the insides of quoted texts and characters too in `code`
//! (same offsets, same lines).
struct FrameSource
{
    QString file;
    QString text;
    QString code;
    QList<qsizetype> lineStarts;

    //! The line (from 1) that holds `offset`.
    int lineOf(qsizetype offset) const { return int(std::upper_bound(lineStarts.cbegin(), lineStarts.cend(), offset) - lineStarts.cbegin()); }
    QString where(qsizetype offset) const { return QStringLiteral("%1:%2").arg(file).arg(lineOf(offset)); }
};

FrameSource frameSourceOf(const QString &file, const QString &original)
{
    FrameSource source{file, original, original, {0}};
    enum class In { Code, LineComment, BlockComment, Quoted };
    In in = In::Code;
    QChar quote;
    const auto blankComment = [&source](qsizetype i) {
        source.text[i] = QLatin1Char(' ');
        source.code[i] = QLatin1Char(' ');
    };
    for (qsizetype i = 0; i < original.size(); ++i) {
        const QChar c = original.at(i);
        const QChar next = i + 1 < original.size() ? original.at(i + 1) : QChar();
        if (c == QLatin1Char('\n')) {
            source.lineStarts.append(i + 1);
            if (in == In::LineComment)
                in = In::Code;
            continue;
        }
        switch (in) {
        case In::Code:
            if (c == QLatin1Char('/') && (next == QLatin1Char('/') || next == QLatin1Char('*'))) {
                in = next == QLatin1Char('/') ? In::LineComment : In::BlockComment;
                blankComment(i);
                blankComment(++i);
            } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                in = In::Quoted;
                quote = c;
            }
            break;
        case In::LineComment:
            blankComment(i);
            break;
        case In::BlockComment:
            blankComment(i);
            if (c == QLatin1Char('*') && next == QLatin1Char('/')) {
                blankComment(++i);
                in = In::Code;
            }
            break;
        case In::Quoted:
            if (c == quote) {
                in = In::Code;
                break;
            }
            source.code[i] = QLatin1Char(' ');
            if (c == QLatin1Char('\\') && next != QLatin1Char('\n') && !next.isNull())
                source.code[++i] = QLatin1Char(' ');
            break;
        }
    }
    return source;
}

//! The bracket that closes the one at `open`, or -1.
qsizetype frameBracketClose(const QString &code, qsizetype open)
{
    const QChar opening = code.at(open);
    const QChar closing = opening == QLatin1Char('(') ? QLatin1Char(')') : opening == QLatin1Char('{') ? QLatin1Char('}') : QLatin1Char(']');
    int depth = 0;
    for (qsizetype i = open; i < code.size(); ++i) {
        if (code.at(i) == opening)
            ++depth;
        else if (code.at(i) == closing && --depth == 0)
            return i;
    }
    return -1;
}

//! The "(" of the parameter list that `at` lies in, or -1 when it lies in
//! none (a statement, a member).
qsizetype frameParameterListOf(const QString &code, qsizetype at)
{
    int depth = 0;
    for (qsizetype i = at - 1; i >= 0; --i) {
        const QChar c = code.at(i);
        if (c == QLatin1Char(')') || c == QLatin1Char(']') || c == QLatin1Char('}')) {
            ++depth;
        } else if (c == QLatin1Char('(') || c == QLatin1Char('[') || c == QLatin1Char('{')) {
            if (depth == 0)
                return c == QLatin1Char('(') ? i : -1;
            --depth;
        } else if (depth == 0 && c == QLatin1Char(';')) {
            return -1;
        }
    }
    return -1;
}

//! The name (with its qualifiers) that ends right before `end`, and where
//! it starts.
std::pair<QString, qsizetype> frameNameBefore(const QString &code, qsizetype end)
{
    static const QRegularExpression name(QStringLiteral("((?:\\w+::)*~?\\w+)\\s*$"));
    const qsizetype from = std::max<qsizetype>(0, end - 200);
    const QRegularExpressionMatch match = name.match(QStringView(code).mid(from, end - from));
    if (!match.hasMatch())
        return {QString(), -1};
    return {match.captured(1), from + match.capturedStart(1)};
}

//! Whether the name starting at `nameStart` is called there rather than
//! declared or defined (a type, "*" or "&" before it declares).
bool frameNameIsCalled(const QString &code, qsizetype nameStart)
{
    qsizetype i = nameStart - 1;
    while (i >= 0 && code.at(i).isSpace())
        --i;
    if (i < 0)
        return false;
    const QChar c = code.at(i);
    if (c.isLetterOrNumber() || c == QLatin1Char('_')) {
        qsizetype start = i;
        while (start > 0 && (code.at(start - 1).isLetterOrNumber() || code.at(start - 1) == QLatin1Char('_')))
            --start;
        static const QStringList keywords = {QStringLiteral("return"), QStringLiteral("co_await"), QStringLiteral("co_return"), QStringLiteral("co_yield"),
                                             QStringLiteral("throw"),  QStringLiteral("else"),     QStringLiteral("case"),      QStringLiteral("do")};
        return keywords.contains(code.mid(start, i - start + 1));
    }
    if (c == QLatin1Char('&'))
        return i > 0 && code.at(i - 1) == QLatin1Char('&');
    return c != QLatin1Char('>') && c != QLatin1Char('*');
}

//! A function that opens a frame its caller names.
struct FrameOpener
{
    QString owner; //!< its class; empty for a free function
    QString name;
    bool isStatic = false;
    bool shared = false; //!< the shared form or sheet: its callers declare with declareFrame

    QString what() const { return owner.isEmpty() ? name : owner + QStringLiteral("::") + name; }
};

//! One opening of a frame in a source file.
struct FrameOpening
{
    qsizetype at = 0;
    qsizetype end = 0;
    QString what;
    bool takesName = false; //!< a FrameId("…") handed to it declares it
};

//! Where a class is defined, and what it derives from.
struct FrameClassBody
{
    QString name;
    QString base;
    qsizetype open = 0;
    qsizetype close = 0;
};

//! The classes of the sources read.
struct FrameClasses
{
    QHash<QString, QList<FrameClassBody>> in; //!< by file
    QHash<QString, QString> baseOf;
    //! Declared "class" (a "struct" is a plain aggregate, whatever its name).
    QSet<QString> classes;
    //! Qt's dialogs and menus, and the classes derived from one.
    QSet<QString> frames;
};

//! The opening and closing braces of the body that follows the parameter
//! list opened at `listOpen`; -1s for a declaration without a body.
std::pair<qsizetype, qsizetype> frameBodyAfter(const QString &code, qsizetype listOpen)
{
    static const QRegularExpression toBody(QStringLiteral("^\\s*(?:(?:const|override|final|noexcept|mutable)\\b\\s*)*\\{"));
    const qsizetype listClose = frameBracketClose(code, listOpen);
    if (listClose < 0)
        return {-1, -1};
    const QRegularExpressionMatch match = toBody.match(QStringView(code).mid(listClose + 1, 200));
    if (!match.hasMatch())
        return {-1, -1};
    const qsizetype open = listClose + 1 + match.capturedEnd(0) - 1;
    return {open, frameBracketClose(code, open)};
}

QList<FrameSource> frameSourcesUnder(const QString &root, QStringList &faults)
{
    const QDir dir(root);
    QList<FrameSource> sources;
    QDirIterator files(root, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            faults.append(QStringLiteral("%1: unreadable").arg(dir.relativeFilePath(path)));
            continue;
        }
        sources.append(frameSourceOf(dir.relativeFilePath(path), QString::fromUtf8(file.readAll())));
    }
    std::sort(sources.begin(), sources.end(), [](const FrameSource &a, const FrameSource &b) { return a.file < b.file; });
    return sources;
}

FrameClasses frameClassesOf(const QList<FrameSource> &sources)
{
    static const QRegularExpression head(
        QStringLiteral("\\b(enum\\s+)?(class|struct)\\s+(\\w+)\\s*(?:final\\s*)?(?::\\s*(?:public|protected|private)?\\s*(?:\\w+::)*(\\w+)[^{;]*)?\\{"));
    FrameClasses out;
    for (const FrameSource &source : sources) {
        for (auto matches = head.globalMatch(source.code); matches.hasNext();) {
            const QRegularExpressionMatch match = matches.next();
            if (match.capturedLength(1) > 0)
                continue;
            const qsizetype open = match.capturedEnd(0) - 1;
            out.in[source.file].append({match.captured(3), match.captured(4), open, frameBracketClose(source.code, open)});
            out.baseOf.insert(match.captured(3), match.captured(4));
            if (match.captured(2) == QLatin1String("class"))
                out.classes.insert(match.captured(3));
        }
    }
    const QStringList qtFrames = {QStringLiteral("QDialog"),      QStringLiteral("QMenu"),          QStringLiteral("QFileDialog"),
                                  QStringLiteral("QColorDialog"), QStringLiteral("QFontDialog"),    QStringLiteral("QInputDialog"),
                                  QStringLiteral("QMessageBox"),  QStringLiteral("QProgressDialog"), QStringLiteral("QWizard"),
                                  QStringLiteral("QErrorMessage")};
    out.frames = QSet<QString>(qtFrames.cbegin(), qtFrames.cend());
    for (auto it = out.baseOf.cbegin(); it != out.baseOf.cend(); ++it) {
        QString base = it.value();
        for (int depth = 0; depth < 8 && !base.isEmpty(); ++depth, base = out.baseOf.value(base)) {
            if (qtFrames.contains(base)) {
                out.frames.insert(it.key());
                break;
            }
        }
    }
    return out;
}

//! The functions that open a frame their caller names: the shared form and
//! sheet, and every function with a parameter that carries a frame's name
//! (a FrameId, or a request holding one). The bodies of their definitions,
//! where what is opened is named by the caller, go to `namedByCaller`.
QHash<QString, FrameOpener> frameOpenersOf(const QList<FrameSource> &sources, const FrameClasses &classes,
                                           QHash<QString, QList<std::pair<qsizetype, qsizetype>>> &namedByCaller)
{
    static const QRegularExpression idMember(QStringLiteral("\\bFrameId\\s+\\w+\\s*[;={]"));
    QStringList carriers = {QStringLiteral("FrameId")};
    for (const FrameSource &source : sources) {
        for (const FrameClassBody &body : classes.in.value(source.file)) {
            if (body.close > body.open && idMember.match(QStringView(source.code).mid(body.open, body.close - body.open)).hasMatch())
                carriers.append(body.name);
        }
    }
    QHash<QString, FrameOpener> openers = {
        {QStringLiteral("ModalForm::open"), {QStringLiteral("ModalForm"), QStringLiteral("open"), true, true}},
        {QStringLiteral("BottomSheet::open"), {QStringLiteral("BottomSheet"), QStringLiteral("open"), true, true}},
    };
    const QRegularExpression carrierParameter(QStringLiteral("\\b(?:%1)\\b\\s*[&*]?\\s*\\w+\\s*(?=[,)=])").arg(carriers.join(QLatin1Char('|'))));
    static const QRegularExpression staticWord(QStringLiteral("\\bstatic\\b"));
    static const QStringList notFunctions = {QStringLiteral("if"),    QStringLiteral("for"),    QStringLiteral("while"),  QStringLiteral("switch"),
                                             QStringLiteral("catch"), QStringLiteral("return"), QStringLiteral("sizeof"), QStringLiteral("decltype"),
                                             QStringLiteral("declareFrame")};
    for (const FrameSource &source : sources) {
        for (auto matches = carrierParameter.globalMatch(source.code); matches.hasNext();) {
            const qsizetype listOpen = frameParameterListOf(source.code, matches.next().capturedStart(0));
            if (listOpen < 0)
                continue;
            const auto [qualified, nameStart] = frameNameBefore(source.code, listOpen);
            const QString name = qualified.section(QStringLiteral("::"), -1);
            if (qualified.isEmpty() || notFunctions.contains(name))
                continue;
            FrameOpener opener{QString(), name};
            const QString qualifier = qualified.section(QStringLiteral("::"), -2, -2);
            if (!qualifier.isEmpty() && classes.baseOf.contains(qualifier)) {
                opener.owner = qualifier;
            } else if (qualifier.isEmpty()) {
                // Declared in a class: a member, static or not.
                for (const FrameClassBody &body : classes.in.value(source.file)) {
                    if (body.open < listOpen && listOpen < body.close)
                        opener.owner = body.name;
                }
                qsizetype statement = nameStart;
                while (statement > 0 && !QStringLiteral(";{}").contains(source.code.at(statement - 1)))
                    --statement;
                opener.isStatic = staticWord.match(QStringView(source.code).mid(statement, nameStart - statement)).hasMatch();
            }
            FrameOpener &known = openers[opener.what()];
            known.owner = opener.owner;
            known.name = name;
            known.isStatic = known.isStatic || opener.isStatic;
            if (const auto body = frameBodyAfter(source.code, listOpen); body.first >= 0)
                namedByCaller[source.file].append(body);
        }
    }
    return openers;
}

//! How a call of `opener` reads: on an object for a member, else by its
//! (qualified) name.
QRegularExpression frameCallOf(const FrameOpener &opener)
{
    const QString name = QRegularExpression::escape(opener.name);
    if (!opener.owner.isEmpty() && !opener.isStatic)
        return QRegularExpression(QStringLiteral("(?:->|\\.)\\s*%1\\s*\\(").arg(name));
    if (!opener.owner.isEmpty())
        return QRegularExpression(QStringLiteral("\\b%1::%2\\s*\\(").arg(QRegularExpression::escape(opener.owner), name));
    return QRegularExpression(QStringLiteral("\\b%1\\s*\\(").arg(name));
}

//! The openings of frames in `source` that it must declare itself: none in
//! the shared form's and sheet's own bodies, and in the bodies of functions
//! whose callers name what they open (`namedByCaller`) none that hand the
//! name on to the next such function.
QList<FrameOpening> frameOpeningsIn(const FrameSource &source, const QList<std::pair<FrameOpener, QRegularExpression>> &openers, const QSet<QString> &frameClasses,
                                    const QList<std::pair<qsizetype, qsizetype>> &namedByCaller)
{
    static const QRegularExpression newFrame(QStringLiteral("\\bnew\\s+(?:\\w+::)*(\\w+)"));
    static const QRegularExpression madeFrame(QStringLiteral("\\bmake_(?:unique|shared)\\s*<\\s*(?:\\w+::)*(\\w+)\\s*>"));
    static const QRegularExpression stackFrame(QStringLiteral("\\b(\\w+)\\s+\\w+\\s*[({;]"));
    static const QRegularExpression askedFrame(QStringLiteral(
        "\\b(QFileDialog|QColorDialog|QFontDialog|QInputDialog|QMessageBox)::(get\\w+|information|warning|critical|question|about)\\s*\\("));
    static const QRegularExpression flaggedWindow(QStringLiteral("\\bQt::(Popup|Tool|ToolTip|Sheet|Drawer)\\b"));
    const QString &code = source.code;
    const auto callEnd = [&code](qsizetype open) { return std::max(open, frameBracketClose(code, open)); };
    QList<FrameOpening> openings;
    QList<std::pair<qsizetype, qsizetype>> sharedBodies;
    for (const auto &[opener, call] : openers) {
        const bool onObject = !opener.owner.isEmpty() && !opener.isStatic;
        for (auto matches = call.globalMatch(code); matches.hasNext();) {
            const QRegularExpressionMatch match = matches.next();
            const qsizetype open = match.capturedEnd(0) - 1;
            if (onObject) {
                openings.append({match.capturedStart(0), callEnd(open), opener.what(), !opener.shared});
                continue;
            }
            const qsizetype nameStart = frameNameBefore(code, open).second;
            if (opener.owner.isEmpty()) {
                // A member of that name called on an object is another function.
                qsizetype before = nameStart - 1;
                while (before >= 0 && code.at(before).isSpace())
                    --before;
                if (before >= 0 && (code.at(before) == QLatin1Char('.') || (code.at(before) == QLatin1Char('>') && before > 0 && code.at(before - 1) == QLatin1Char('-'))))
                    continue;
            }
            if (frameNameIsCalled(code, nameStart))
                openings.append({nameStart, callEnd(open), opener.what(), !opener.shared});
            else if (const auto body = frameBodyAfter(code, open); opener.shared && body.first >= 0)
                sharedBodies.append(body);
        }
    }
    for (const QRegularExpression *made : {&newFrame, &madeFrame, &stackFrame}) {
        for (auto matches = made->globalMatch(code); matches.hasNext();) {
            const QRegularExpressionMatch match = matches.next();
            if (!frameClasses.contains(match.captured(1)))
                continue;
            // Up to the end of what it is made with, when it is made with something.
            qsizetype open = match.capturedEnd(0);
            if (code.at(open - 1) == QLatin1Char('(')) {
                --open;
            } else {
                while (open < code.size() && code.at(open).isSpace())
                    ++open;
            }
            const qsizetype end = open < code.size() && code.at(open) == QLatin1Char('(') ? callEnd(open) : match.capturedEnd(0);
            openings.append({match.capturedStart(0), end, match.captured(1), false});
        }
    }
    for (auto matches = askedFrame.globalMatch(code); matches.hasNext();) {
        const QRegularExpressionMatch match = matches.next();
        openings.append({match.capturedStart(0), callEnd(match.capturedEnd(0) - 1), match.captured(1) + QStringLiteral("::") + match.captured(2), false});
    }
    for (auto matches = flaggedWindow.globalMatch(code); matches.hasNext();) {
        const QRegularExpressionMatch match = matches.next();
        openings.append({match.capturedStart(0), match.capturedEnd(0), match.captured(0) + QStringLiteral(" window"), false});
    }
    // A call of a function several classes have (a picker and its
    // implementation) is one opening.
    std::sort(openings.begin(), openings.end(), [](const FrameOpening &a, const FrameOpening &b) { return a.at < b.at || (a.at == b.at && a.what < b.what); });
    openings.erase(std::unique(openings.begin(), openings.end(), [](const FrameOpening &a, const FrameOpening &b) { return a.at == b.at; }), openings.end());
    const auto inside = [](const QList<std::pair<qsizetype, qsizetype>> &bodies, qsizetype at) {
        return std::any_of(bodies.cbegin(), bodies.cend(), [at](const auto &body) { return body.first < at && at < body.second; });
    };
    openings.erase(std::remove_if(openings.begin(), openings.end(),
                                  [&](const FrameOpening &opening) {
                                      return inside(sharedBodies, opening.at) || (opening.takesName && inside(namedByCaller, opening.at));
                                  }),
                   openings.end());
    return openings;
}

//! The openings in `source` without a declaration beside them, one line a
//! fault. Each declaration (a line with declareFrame, or with a FrameId
//! for an opening that takes one) serves one opening: first those in the
//! opening's own lines, then the nearest within two lines of it.
QStringList undeclaredFrameOpenings(const FrameSource &source, const QList<FrameOpening> &openings)
{
    static const QRegularExpression declaring(QStringLiteral("\\bdeclareFrame\\s*\\("));
    static const QRegularExpression naming(QStringLiteral("\\bFrameId\\s*\\("));
    QSet<int> declareLines;
    QSet<int> nameLines;
    for (auto matches = declaring.globalMatch(source.code); matches.hasNext();)
        declareLines.insert(source.lineOf(matches.next().capturedStart(0)));
    for (auto matches = naming.globalMatch(source.code); matches.hasNext();)
        nameLines.insert(source.lineOf(matches.next().capturedStart(0)));
    QSet<int> used;
    const auto pair = [&](const FrameOpening &opening, bool ownLinesOnly) {
        const int first = source.lineOf(opening.at);
        const int last = source.lineOf(opening.end);
        QList<int> near;
        for (int line = first; line <= last; ++line)
            near.append(line);
        if (!ownLinesOnly)
            near << last + 1 << first - 1 << last + 2 << first - 2;
        const auto declared = std::find_if(near.cbegin(), near.cend(), [&](int line) {
            return !used.contains(line) && (declareLines.contains(line) || (opening.takesName && nameLines.contains(line)));
        });
        if (declared == near.cend())
            return false;
        used.insert(*declared);
        return true;
    };
    QList<FrameOpening> unpaired;
    for (const FrameOpening &opening : openings) {
        if (!pair(opening, true))
            unpaired.append(opening);
    }
    QStringList faults;
    for (const FrameOpening &opening : std::as_const(unpaired)) {
        if (!pair(opening, false))
            faults.append(QStringLiteral("%1: %2 opens a frame it does not declare").arg(source.where(opening.at), opening.what));
    }
    return faults;
}

//! The frames `source` names (FrameId("…")) into `out`, and a fault for a
//! name that is no literal or not of the form "area.frame".
void frameNamesIn(const FrameSource &source, FrameDeclarations &out)
{
    static const QRegularExpression naming(QStringLiteral("\\bFrameId\\s*\\("));
    static const QRegularExpression literalName(QStringLiteral("FrameId\\s*\\(\\s*\"([^\"\\\\]*)\"\\s*\\)"));
    static const QRegularExpression wellFormed(QStringLiteral("^[a-z][A-Za-z0-9]*(\\.[a-z][A-Za-z0-9]*)+$"));
    static const QRegularExpression definesFrameId(QStringLiteral("\\bclass\\s+FrameId\\b"));
    if (definesFrameId.match(source.code).hasMatch())
        return;
    for (auto matches = naming.globalMatch(source.code); matches.hasNext();) {
        const qsizetype at = matches.next().capturedStart(0);
        const QRegularExpressionMatch literal = literalName.match(source.text, at, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
        if (!literal.hasMatch())
            out.faults.append(QStringLiteral("%1: a frame named by no literal").arg(source.where(at)));
        else if (!wellFormed.match(literal.captured(1)).hasMatch())
            out.faults.append(QStringLiteral("%1: \"%2\" is no frame name (area.frame)").arg(source.where(at), literal.captured(1)));
        else
            out.declared[literal.captured(1)].append(source.where(at));
    }
}

} // namespace

FrameDeclarations readFrameDeclarations(const QString &root)
{
    FrameDeclarations out;
    const QList<FrameSource> sources = frameSourcesUnder(root, out.faults);
    const FrameClasses classes = frameClassesOf(sources);
    static const QRegularExpression frameLike(QStringLiteral("(Dialog|Sheet|Menu|Picker|PickerWidget|Popup)$"));
    for (const QString &name : classes.classes) {
        if (frameLike.match(name).hasMatch() && !classes.frames.contains(name))
            out.frameLikeClasses.append(name);
    }
    std::sort(out.frameLikeClasses.begin(), out.frameLikeClasses.end());
    QHash<QString, QList<std::pair<qsizetype, qsizetype>>> namedByCaller;
    QList<std::pair<FrameOpener, QRegularExpression>> openers;
    for (const FrameOpener &opener : frameOpenersOf(sources, classes, namedByCaller))
        openers.append({opener, frameCallOf(opener)});
    for (const FrameSource &source : sources) {
        const QList<FrameOpening> openings = frameOpeningsIn(source, openers, classes.frames, namedByCaller.value(source.file));
        out.faults.append(undeclaredFrameOpenings(source, openings));
        frameNamesIn(source, out);
    }
    return out;
}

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
