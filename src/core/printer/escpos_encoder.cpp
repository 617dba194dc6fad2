/*
 * Builds a receipt as one growing byte array of ESC/POS commands. Text and rows share two steps:
 * applyStyle writes the commands for whatever differs from m_current, then appendText turns the
 * characters into single bytes. A row is first cut into character spans, each cell is wrapped to
 * its span, and the cells are then printed line by line with spaces as padding. Pictures become a
 * raster command that needs no encoder state, so it can be built apart and added later. Output
 * follows call order, and the style one call leaves is the starting point of the next.
 */
#include "core/printer/escpos_encoder.h"

#include <cmath>
#include <utility>

#include <QImage>

namespace brivanta {

namespace {

constexpr char ESC = 0x1B;
constexpr char GS = 0x1D;
constexpr char LF = 0x0A;

//! Splits the text into lines of at most `width` characters, breaking at
//! spaces where it can and inside a word only when the word alone is longer.
QStringList wrapText(const QString &text, int width)
{
    QStringList lines;
    // A text that fits keeps its own spacing (indents such as "  180.00").
    if (width <= 0 || text.size() <= width)
        return {text};
    // Fills each line greedily. With width 5, "ab cdefghij" gives "ab cd", "efghi" and "j": the
    // long word first uses the room left after "ab", then is cut into full lines.
    QString current;
    const QStringList words = text.split(QLatin1Char(' '));
    for (QString word : words) {
        while (word.size() > width) {
            if (!current.isEmpty()) {
                const int room = width - current.size() - 1;
                if (room > 0) {
                    current += QLatin1Char(' ') + word.left(room);
                    word = word.mid(room);
                }
                lines.append(current);
                current.clear();
                continue;
            }
            lines.append(word.left(width));
            word = word.mid(width);
        }
        // Two spaces in a row produce an empty word. After other text it adds one space if that
        // fits; at the start of a line it vanishes, so a wrapped text loses its indent.
        if (current.isEmpty())
            current = word;
        else if (current.size() + 1 + word.size() <= width)
            current += QLatin1Char(' ') + word;
        else {
            lines.append(current);
            current = word;
        }
    }
    // Added even when empty, so the result holds at least one line.
    lines.append(current);
    return lines;
}

//! Calls put(c) for each Latin-1 byte the text prints as (printableText's
//! rules); text already made printable passes through unchanged.
template<class Put>
void forEachEscPosByte(QStringView text, Put put)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        // A surrogate pair is two units but one character, so it prints a single "?". A lone
        // surrogate falls through to the branch above 0xFF and prints one as well.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            put('?');
        } else if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0)) {
            put(' ');
        } else if (u == 0x2019 || u == 0x00B4) {
            // The replacements must be tested before the last two branches: 0x00B4 and 0x00BB lie
            // inside Latin-1 and would pass unchanged, while 0x2019 would become "?".
            put('\'');
        } else if (u == 0x00BB) {
            put('"');
        } else if (u == 0x00A0) {
            put(' ');
        } else if (u == 0x2022) {
            put('.');
        } else if (u == 0x20B9) {
            // Three bytes is the longest output for one character; appendText sizes its buffer by
            // it, so a longer replacement needs that factor raised too.
            put('R');
            put('s');
            put('.');
        } else if (u > 0xFF) {
            put('?');
        } else {
            put(char(u));
        }
    }
}

} // namespace

int escPosLuminance(int red, int green, int blue)
{
    // The weights add up to 1, so the result stays within 0 to 255. Pure green gives 149.685,
    // rounded to 150, and prints black; yellow gives 226 and prints white.
    return int(std::lround(0.299 * red + 0.587 * green + 0.114 * blue));
}

EscPosPaper paperSize(PrinterWidth width)
{
    if (width == PrinterWidth::Mm80)
        return EscPosPaper{.charsFontA = 48, .charsFontB = 64, .dots = 576};
    return EscPosPaper{.charsFontA = 32, .charsFontB = 42, .dots = 384};
}

QList<EscPosColumnSpan> columnSpans(int charsPerLine, const QList<int> &units)
{
    int total = 0;
    for (int u : units) {
        if (u < 1)
            throw EscPosError("a column needs at least one unit");
        total += u;
    }
    // An empty list also ends here, since its total is 0.
    if (total != 12)
        throw EscPosError("the columns of a row must add up to 12 units");
    QList<EscPosColumnSpan> spans;
    int before = 0;
    for (qsizetype i = 0; i < units.size(); ++i) {
        // Both edges come from the running sum, so rounding never builds up and each column starts
        // where the previous one ends. With 32 characters, units 5, 5, 2 give the edges 0, 13, 26,
        // 32 and text widths 12, 12, 6.
        const int start = charsPerLine * before / 12;
        before += units[i];
        const int end = charsPerLine * before / 12;
        const bool last = i + 1 == units.size();
        spans.append(EscPosColumnSpan{.start = start, .width = end - start, .textWidth = std::max(1, end - start - (last ? 0 : 1))});
    }
    return spans;
}

EscPosEncoder::EscPosEncoder(PrinterWidth width, StartStyle start)
    : m_paper(paperSize(width))
    , m_styleKnown(start == StartStyle::Default)
{
}

int EscPosEncoder::charsPerLine(const EscPosStyle &style) const
{
    const int chars = style.font == EscPosFont::B ? m_paper.charsFontB : m_paper.charsFontA;
    return chars / std::max(1, style.width);
}

QString EscPosEncoder::printableText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    forEachEscPosByte(text, [&out](char c) { out += QLatin1Char(c); });
    return out;
}

void EscPosEncoder::applyStyle(const EscPosStyle &style)
{
    // Reads the old flag and sets it in one step. With an unknown start the first call writes all
    // four commands, even where the style equals m_current.
    const bool all = !std::exchange(m_styleKnown, true);
    if (all || style.align != m_current.align) {
        m_bytes += ESC;
        m_bytes += 'a';
        m_bytes += char(style.align == EscPosAlign::Left ? 0 : style.align == EscPosAlign::Centre ? 1 : 2);
    }
    if (all || style.bold != m_current.bold) {
        m_bytes += ESC;
        m_bytes += 'E';
        m_bytes += char(style.bold ? 1 : 0);
    }
    if (all || style.font != m_current.font) {
        m_bytes += ESC;
        m_bytes += 'M';
        m_bytes += char(style.font == EscPosFont::B ? 1 : 0);
    }
    if (all || style.width != m_current.width || style.height != m_current.height) {
        const int w = std::clamp(style.width, 1, 8) - 1;
        const int h = std::clamp(style.height, 1, 8) - 1;
        m_bytes += GS;
        m_bytes += '!';
        // Double width and double height give (1 << 4) | 1, the byte 0x11.
        m_bytes += char((w << 4) | h);
    }
    m_current = style;
}

void EscPosEncoder::appendText(QStringView text)
{
    // Straight into the document: a receipt is hundreds of these.
    const qsizetype start = m_bytes.size();
    // The worst case is reserved first, because appendText writes through a raw pointer that a
    // later resize could leave dangling. "₹5" reserves 6 bytes, writes "Rs.5" and is cut back to
    // 4.
    m_bytes.resize(start + 3 * text.size()); // "₹" takes three bytes, anything else one
    char *out = m_bytes.data() + start;
    forEachEscPosByte(text, [&out](char c) { *out++ = c; });
    m_bytes.truncate(out - m_bytes.constData());
}

void EscPosEncoder::text(const QString &text, const EscPosStyle &style)
{
    applyStyle(style);
    appendText(text);
    m_bytes += LF;
}

void EscPosEncoder::row(const QList<EscPosColumn> &columns)
{
    QList<int> units;
    for (const EscPosColumn &column : columns)
        units.append(column.units);
    const QList<EscPosColumnSpan> spans = columnSpans(m_paper.charsFontA, units);

    QList<QStringList> wrapped;
    qsizetype lineCount = 1;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const int fit = std::max(1, spans[i].textWidth / std::max(1, columns[i].style.width));
        // Converted before wrapping, so "₹" is measured as the three characters it prints. A
        // double-width style halves the fit: 12 places hold 6 characters.
        wrapped.append(wrapText(printableText(columns[i].text), fit));
        lineCount = std::max(lineCount, wrapped.last().size());
    }
    for (qsizetype line = 0; line < lineCount; ++line) {
        for (qsizetype i = 0; i < columns.size(); ++i) {
            EscPosStyle style = columns[i].style;
            // Columns are placed by padding, so the line itself stays left-aligned.
            style.align = EscPosAlign::Left;
            applyStyle(style);
            // A column that has run out of lines still prints its padding; without it the columns
            // to its right would slide left.
            const QString piece = line < wrapped[i].size() ? wrapped[i][line] : QString();
            const int fit = std::max(1, spans[i].textWidth / std::max(1, style.width));
            const int gap = (spans[i].width - spans[i].textWidth) / std::max(1, style.width);
            // The column's own alignment, by padding within its width.
            const int room = std::max(0, fit - int(piece.size()));
            // With 12 places for text in a span of 13, a right-aligned "180.00" gets 6 spaces
            // before it and 1 after as the gap. When centring leaves an odd room, the extra space
            // goes after the text.
            const int before = columns[i].style.align == EscPosAlign::Right ? room : columns[i].style.align == EscPosAlign::Centre ? room / 2 : 0;
            m_bytes.append(before, ' ');
            appendText(piece);
            m_bytes.append(room - before + gap, ' ');
        }
        m_bytes += LF;
    }
}

void EscPosEncoder::hr()
{
    text(QString(m_paper.charsFontA, QLatin1Char('-')), ReceiptStyles::plain);
}

void EscPosEncoder::feed(int lines)
{
    m_bytes += ESC;
    m_bytes += 'd';
    // The count travels in one byte, hence the clamp to 255.
    m_bytes += char(std::clamp(lines, 0, 255));
}

void EscPosEncoder::cut()
{
    m_bytes += QByteArray(5, LF);
    m_bytes += GS;
    m_bytes += 'V';
    m_bytes += '0';
}

void EscPosEncoder::image(const QImage &source)
{
    raster(rasterCommand(source));
}

void EscPosEncoder::raster(const QByteArray &command)
{
    if (command.isEmpty())
        return;
    // Copies the current style so that only the alignment changes. The centring stays in
    // m_current, and the next left-aligned text switches it back.
    EscPosStyle style = m_current;
    style.align = EscPosAlign::Centre;
    applyStyle(style);
    m_bytes += command;
}

QByteArray EscPosEncoder::rasterCommand(const QImage &source)
{
    if (source.isNull())
        return {};
    // The loop below reads each row as QRgb values, which needs this 32-bit format; its colours
    // are not premultiplied by alpha, as the blend expects.
    const QImage img = source.convertToFormat(QImage::Format_ARGB32);
    const int width = img.width();
    const int height = img.height();
    const int bytesPerRow = (width + 7) / 8;
    QByteArray command;
    command.reserve(8 + qsizetype(bytesPerRow) * height);
    command += GS;
    command += 'v';
    command += '0';
    command += char(0);
    // Sizes go low byte first: a height of 300 is 0x012C, sent as 2C 01. The width is counted in
    // bytes, so 100 dots are sent as 13.
    command += char(bytesPerRow & 0xFF);
    command += char((bytesPerRow >> 8) & 0xFF);
    command += char(height & 0xFF);
    command += char((height >> 8) & 0xFF);
    // Starts all white, so only black dots are set and the padding bits at the end of a row stay
    // white.
    QByteArray data(qsizetype(bytesPerRow) * height, char(0));
    for (int y = 0; y < height; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        char *row = data.data() + qsizetype(y) * bytesPerRow;
        for (int x = 0; x < width; ++x) {
            const QRgb px = line[x];
            const int a = qAlpha(px);
            // Transparency is paper: blend over white before the threshold.
            const int r = (qRed(px) * a + 255 * (255 - a)) / 255;
            const int g = (qGreen(px) * a + 255 * (255 - a)) / 255;
            const int b = (qBlue(px) * a + 255 * (255 - a)) / 255;
            // The leftmost dot is the highest bit: x = 10 sets 0x20 in byte 1.
            if (!escPosPrintsWhite(r, g, b))
                row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
        }
    }
    command += data;
    return command;
}

} // namespace brivanta
