/*
 * Turns a printer's byte stream into a list of lines, and those lines into short texts to compare
 * or a picture. Printer::decode is the one parser: it walks the bytes once, keeps the style in
 * m_mode, and gathers characters into runs of one style. Printer::lines and render both work from
 * its result and do not look at the bytes themselves.
 */
#include "support/escpos_decoder.h"

#include <QFont>
#include <QPainter>

namespace brivanta {

namespace EscPosDecoder {

QList<Line> decode(const QByteArray &bytes)
{
    return Printer().decode(bytes);
}

QStringList lines(const QByteArray &bytes)
{
    return Printer().lines(bytes);
}

QList<Line> Printer::decode(const QByteArray &bytes)
{
    QList<Line> out;
    // A reference, so a style set here outlasts the call; the unfinished line below is local and
    // does not.
    Mode &style = m_mode;
    Line current;
    bool started = false;
    // A line feed forces a line out even when nothing was printed, which gives a blank line. The
    // other callers only close text already begun, so a cut right after a line feed adds no blank
    // line.
    auto flush = [&](bool force) {
        if (!started && !force)
            return;
        current.kind = Line::Kind::Text;
        out.append(current);
        current = Line{};
        started = false;
    };
    // The first character fixes the line's alignment, so an alignment command in mid-line takes
    // effect from the next line.
    auto addChar = [&](QChar c) {
        if (!started) {
            current.align = style.align;
            started = true;
        }
        if (current.segments.isEmpty() || current.segments.last().bold != style.bold || current.segments.last().fontB != style.fontB
            || current.segments.last().width != style.width || current.segments.last().height != style.height)
            current.segments.append(Segment{QString(), style.bold, style.fontB, style.width, style.height});
        current.segments.last().text += c;
    };
    // Reads past the end give 0, so a command cut short decodes as if its missing parameters were
    // 0.
    const auto at = [&](qsizetype i) { return i < bytes.size() ? uchar(bytes[i]) : uchar(0); };
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar b = uchar(bytes[i]);
        if (b == 0x0A) {
            flush(true);
        } else if (b == 0x1B && at(i + 1) == 'a') {
            style.align = at(i + 2) == 1 ? 'C' : at(i + 2) == 2 ? 'R' : 'L';
            i += 2;
        } else if (b == 0x1B && at(i + 1) == 'E') {
            style.bold = at(i + 2) != 0;
            i += 2;
        } else if (b == 0x1B && at(i + 1) == 'M') {
            style.fontB = at(i + 2) == 1;
            i += 2;
        } else if (b == 0x1D && at(i + 1) == '!') {
            // The high four bits hold the width less one, the low four the height less one: 0x10
            // gives width 2 and height 1.
            style.width = (at(i + 2) >> 4) + 1;
            style.height = (at(i + 2) & 0x0F) + 1;
            i += 2;
        } else if (b == 0x1B && at(i + 1) == 'd') {
            flush(false);
            Line feed;
            feed.kind = Line::Kind::Feed;
            feed.feedLines = at(i + 2);
            out.append(feed);
            i += 2;
        } else if (b == 0x1D && at(i + 1) == 'V') {
            flush(false);
            Line cut;
            cut.kind = Line::Kind::Cut;
            out.append(cut);
            i += 2;
        } else if (b == 0x1D && at(i + 1) == 'v' && at(i + 2) == '0') {
            flush(false);
            // Sizes come low byte first, the width in bytes of 8 dots: 0x30 0x00 is 48 bytes, so
            // 384 dots.
            const int rowBytes = at(i + 4) | (at(i + 5) << 8);
            const int height = at(i + 6) | (at(i + 7) << 8);
            Line raster;
            raster.kind = Line::Kind::Raster;
            raster.align = style.align;
            raster.raster = QImage(rowBytes * 8, height, QImage::Format_Mono);
            raster.raster.setColor(0, qRgb(255, 255, 255));
            raster.raster.setColor(1, qRgb(0, 0, 0));
            const qsizetype data = i + 8;
            // Copied row by row because QImage pads each scan line to a multiple of 4 bytes, while
            // the data has no padding.
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < rowBytes; ++x)
                    raster.raster.scanLine(y)[x] = at(data + qsizetype(y) * rowBytes + x);
            }
            out.append(raster);
            // Stops on the picture's last byte, as the loop's ++i then moves to the byte after it.
            i = data + qsizetype(rowBytes) * height - 1;
        } else if (b < 0x20 || b == 0x7F) {
            // Only the control byte itself is consumed; what follows reads as plain text, so ESC @
            // comes out as "<0x1b>@".
            const QString shown = QStringLiteral("<0x%1>").arg(b, 2, 16, QLatin1Char('0'));
            for (QChar c : shown)
                addChar(c);
        } else {
            addChar(QChar(b)); // Latin-1
        }
    }
    flush(false);
    return out;
}

QStringList Printer::lines(const QByteArray &bytes)
{
    QStringList out;
    for (const Line &line : decode(bytes)) {
        switch (line.kind) {
        case Line::Kind::Feed:
            out.append(QStringLiteral("<feed %1>").arg(line.feedLines));
            continue;
        case Line::Kind::Cut:
            out.append(QStringLiteral("<cut>"));
            continue;
        case Line::Kind::Raster:
            out.append(QStringLiteral("%1 <raster %2x%3>").arg(QChar::fromLatin1(line.align)).arg(line.raster.width()).arg(line.raster.height()));
            continue;
        case Line::Kind::Text:
            break;
        }
        QString text;
        for (const Segment &segment : line.segments) {
            QString tags;
            if (segment.bold)
                tags += QLatin1Char('b');
            if (segment.fontB)
                tags += QLatin1Char('s');
            // Height comes first: double width alone reads "1x2".
            if (segment.width > 1 || segment.height > 1)
                tags += QStringLiteral("%1x%2").arg(segment.height).arg(segment.width);
            // Blanks look the same in any style.
            if (tags.isEmpty() || segment.text.trimmed().isEmpty()) {
                text += segment.text;
                continue;
            }
            const QString body = segment.text;
            // Trailing blanks go outside the tag, where the chop below can reach them: bold "Total
            // " becomes "<b:Total>" plus two blanks.
            const qsizetype end = body.size() - [&] {
                qsizetype n = 0;
                while (n < body.size() && body.at(body.size() - 1 - n) == QLatin1Char(' '))
                    ++n;
                return n;
            }();
            text += QStringLiteral("<%1:%2>").arg(tags, body.left(end)) + body.mid(end);
        }
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        out.append(text.isEmpty() ? QString() : QChar::fromLatin1(line.align) + QLatin1Char(' ') + text);
    }
    return out;
}

QImage render(const QByteArray &bytes, int dots)
{
    const QList<Line> decoded = decode(bytes);
    // 16 is a margin of 8 dots above and below; the image needs its height before anything is
    // drawn.
    int height = 16;
    for (const Line &line : decoded) {
        if (line.kind == Line::Kind::Raster)
            height += line.raster.height();
        else if (line.kind == Line::Kind::Feed)
            height += 24 * line.feedLines;
        else if (line.kind == Line::Kind::Cut)
            height += 16;
        else {
            int lineHeight = 24;
            for (const Segment &s : line.segments)
                lineHeight = std::max(lineHeight, (s.fontB ? 17 : 24) * s.height);
            height += lineHeight;
        }
    }
    QImage paper(dots + 16, height, QImage::Format_RGB32);
    paper.fill(Qt::white);
    QPainter painter(&paper);
    painter.setPen(Qt::black);
    int y = 8;
    for (const Line &line : decoded) {
        if (line.kind == Line::Kind::Raster) {
            const int x = line.align == 'C' ? (dots - line.raster.width()) / 2 : line.align == 'R' ? dots - line.raster.width() : 0;
            painter.drawImage(8 + x, y, line.raster);
            y += line.raster.height();
            continue;
        }
        if (line.kind == Line::Kind::Feed) {
            y += 24 * line.feedLines;
            continue;
        }
        if (line.kind == Line::Kind::Cut) {
            painter.setPen(QPen(Qt::gray, 1, Qt::DashLine));
            painter.drawLine(0, y + 8, paper.width(), y + 8);
            painter.setPen(Qt::black);
            y += 16;
            continue;
        }
        int lineHeight = 24;
        int lineWidth = 0;
        for (const Segment &s : line.segments) {
            lineHeight = std::max(lineHeight, (s.fontB ? 17 : 24) * s.height);
            lineWidth += int(s.text.size()) * (s.fontB ? 9 : 12) * s.width;
        }
        int x = line.align == 'C' ? (dots - lineWidth) / 2 : line.align == 'R' ? dots - lineWidth : 0;
        // Text wider than the paper would start left of it: 40 characters of font A on 384 dots
        // give (384 - 480) / 2 = -48, so it starts at 0.
        x = std::max(0, x);
        for (const Segment &s : line.segments) {
            QFont font(QStringLiteral("monospace"));
            font.setStyleHint(QFont::Monospace);
            font.setPixelSize((s.fontB ? 15 : 20) * s.height);
            font.setBold(s.bold);
            // The pixel size already scales the glyph both ways by height, so the stretch corrects
            // its width: 50 for double height alone, 200 for double width alone.
            font.setStretch(100 * s.width / s.height);
            painter.setFont(font);
            const int charWidth = (s.fontB ? 9 : 12) * s.width;
            for (QChar c : s.text) {
                // Wraps by character at the right edge and goes on from the left whatever the
                // alignment: 384 dots hold 32 characters of font A.
                if (x + charWidth > dots) {
                    x = 0;
                    y += lineHeight;
                }
                // Bottom alignment puts small and tall characters of one line on a common lower
                // edge.
                painter.drawText(QRect(8 + x, y, charWidth, lineHeight), Qt::AlignHCenter | Qt::AlignBottom, QString(c));
                x += charWidth;
            }
        }
        y += lineHeight;
    }
    return paper;
}

} // namespace EscPosDecoder

} // namespace brivanta
