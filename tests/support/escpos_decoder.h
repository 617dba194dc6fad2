#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

namespace brivanta {

// Reads ESC/POS bytes back as the paper would show them, for layout tests and
// pictures of receipts. It knows exactly the commands the encoder emits; any
// other control byte shows as "<0xNN>" so a stray command cannot hide.
namespace EscPosDecoder {

struct Segment
{
    QString text;
    bool bold = false;
    bool fontB = false;
    int width = 1;
    int height = 1;
};

struct Line
{
    enum class Kind { Text, Feed, Cut, Raster };
    Kind kind = Kind::Text;
    char align = 'L'; //!< L, C or R
    QList<Segment> segments;
    int feedLines = 0;
    QImage raster; //!< 1 bit per dot, black = 1
};

//! What a printer keeps between the commands it is sent, and between one
//! document and the next: nothing resets it but a power cycle.
struct Mode
{
    char align = 'L';
    bool bold = false;
    bool fontB = false;
    int width = 1;
    int height = 1;
};

//! One printer fed document after document: each decodes in the mode the
//! ones before it left behind, as paper shows it.
class Printer
{
public:
    QList<Line> decode(const QByteArray &bytes);
    //! As EscPosDecoder::lines.
    QStringList lines(const QByteArray &bytes);
    const Mode &mode() const { return m_mode; }

private:
    Mode m_mode;
};

//! The document on a printer just switched on.
QList<Line> decode(const QByteArray &bytes);

//! One text per line: text lines as "<align> <text>" with styled runs written
//! "<tags:text>" (b bold, s small font B, HxW size), an empty text line as "",
//! "<feed n>", "<cut>", "<raster WxH>". Trailing blanks are dropped.
QStringList lines(const QByteArray &bytes);

//! A picture of the printed paper: dots wide, fonts A 12 × 24 and B 9 × 17.
QImage render(const QByteArray &bytes, int dots);

} // namespace EscPosDecoder

} // namespace brivanta
