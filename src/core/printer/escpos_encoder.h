#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include "core/printer/printer_state.h"

class QImage;

namespace brivanta {

// An ESC/POS command generator of our own. It emits only these commands:
//   ESC a n   alignment (0 left, 1 centre, 2 right)
//   ESC E n   bold on/off
//   ESC M n   font (0 = A, 1 = B)
//   GS ! n    size: (width - 1) << 4 | (height - 1)
//   ESC d n   print and feed n lines
//   GS V 0    full cut (1D 56 30)
//   GS v 0    raster image: 1D 76 30 00 xL xH yL yH, then ceil(width / 8)
//             bytes per row, most significant bit first, 1 = black
// Style commands are sent only when the style differs from the printer's
// current one. A printer keeps its style from whatever it printed last (the
// end of another document, a send cut short), so a document's encoder starts
// with the style unknown and its first text selects the whole style. Nothing
// begins with a reset or a code-page command, so the Latin-1 bytes print in
// the printer's own default code page.
//
// Text from outside never reaches the printer as commands: every control
// character is replaced by a space before encoding, and only the generator
// writes command bytes.

enum class EscPosAlign { Left, Centre, Right };
enum class EscPosFont { A, B };

struct EscPosStyle
{
    bool bold = false;
    EscPosAlign align = EscPosAlign::Left;
    int height = 1; //!< 1 to 8
    int width = 1;  //!< 1 to 8
    EscPosFont font = EscPosFont::A;

    bool operator==(const EscPosStyle &) const = default;
};

//! The styles the documents use.
namespace ReceiptStyles {
inline constexpr EscPosStyle plain{};
inline constexpr EscPosStyle title{.bold = true, .align = EscPosAlign::Centre, .height = 2, .width = 2};
inline constexpr EscPosStyle boldLeft{.bold = true};
inline constexpr EscPosStyle boldRight{.bold = true, .align = EscPosAlign::Right};
inline constexpr EscPosStyle boldCentre{.bold = true, .align = EscPosAlign::Centre};
inline constexpr EscPosStyle right{.align = EscPosAlign::Right};
inline constexpr EscPosStyle centre{.align = EscPosAlign::Centre};
inline constexpr EscPosStyle smallLeft{.font = EscPosFont::B};
inline constexpr EscPosStyle smallCentre{.align = EscPosAlign::Centre, .font = EscPosFont::B};
inline constexpr EscPosStyle quantity{.bold = true, .height = 2};
} // namespace ReceiptStyles

//! One column of a row: `units` twelfths of the line.
struct EscPosColumn
{
    QString text;
    int units = 12;
    EscPosStyle style;
};

//! Characters per line and dots per line of a paper width.
struct EscPosPaper
{
    int charsFontA = 32;
    int charsFontB = 42;
    int dots = 384;
};

//! The paper of a width: 58 mm holds 32 / 42 characters (384 dots), 80 mm
//! 48 / 64 characters (576 dots).
EscPosPaper paperSize(PrinterWidth width);

//! The columns of a row, pinned once per paper: a column of u units starting
//! after c units spans the characters floor(chars * c / 12) up to
//! floor(chars * (c + u) / 12). Every column but the last keeps its final
//! character blank as the gap at its right edge, so neighbours never touch.
struct EscPosColumnSpan
{
    int start = 0;     //!< first character of the column
    int width = 0;     //!< characters the column spans
    int textWidth = 0; //!< characters its text may use (width minus the gap)
};
//! Throws EscPosError when the units do not add up to 12 or one is below 1.
QList<EscPosColumnSpan> columnSpans(int charsPerLine, const QList<int> &units);

//! 0.299 R + 0.587 G + 0.114 B, rounded to the nearest integer.
int escPosLuminance(int red, int green, int blue);
//! A pixel prints white when its luminance is above 170.
inline bool escPosPrintsWhite(int red, int green, int blue) { return escPosLuminance(red, green, blue) > 170; }

class EscPosError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class EscPosEncoder
{
public:
    //! How the printer's style stands when the encoder starts.
    enum class StartStyle {
        Default, //!< the printer is known to be in the default style: only changes are sent
        Unknown, //!< a document: the first style is selected in full
    };

    explicit EscPosEncoder(PrinterWidth width, StartStyle start = StartStyle::Default);

    const EscPosPaper &paper() const { return m_paper; }
    //! Characters per line in the style's font and width multiplier.
    int charsPerLine(const EscPosStyle &style) const;

    //! The text in the style, then a line break. The printer wraps a text
    //! longer than the line.
    void text(const QString &text, const EscPosStyle &style = {});
    //! Columns side by side; a text that does not fit its column continues on
    //! the following lines within the same column. Throws EscPosError when the
    //! units do not add up to 12.
    void row(const QList<EscPosColumn> &columns);
    //! One full line of "-".
    void hr();
    //! ESC d n: print and feed n lines.
    void feed(int lines);
    //! Five empty lines, then GS V 0.
    void cut();
    //! The image as black and white (luminance above 170 is white, 0.299 R +
    //! 0.587 G + 0.114 B rounded; transparency counts as white), centred, in
    //! normal density. Rows are padded with white to whole bytes.
    void image(const QImage &image);
    //! A raster command made by rasterCommand, centred.
    void raster(const QByteArray &command);
    //! The GS v 0 command that prints the image as image() does; empty for a
    //! null image. Made once, it can be printed on any number of documents.
    static QByteArray rasterCommand(const QImage &image);

    const QByteArray &bytes() const { return m_bytes; }

    //! The text as the printer gets it, before the Latin-1 bytes: control
    //! characters become spaces; "’" and "´" an apostrophe, "»" a straight
    //! double quote, the no-break space a space, "•" a full stop, "₹" "Rs.";
    //! any other character outside Latin-1 "?".
    static QString printableText(const QString &text);

private:
    void applyStyle(const EscPosStyle &style);
    void appendText(QStringView text);

    EscPosPaper m_paper;
    EscPosStyle m_current;
    bool m_styleKnown = true; //!< false until the first style is selected in full
    QByteArray m_bytes;
};

} // namespace brivanta
