#pragma once

#include <functional>
#include <optional>

#include <QPushButton>
#include <QWidget>

#include "core/widgets/tone_widgets.h"
#include "features/qrcodes/models/qr_code_models.h"

class QLabel;

namespace brivanta {

class ProviderContainer;

namespace QrGlyph {
constexpr QChar qrCode{0xEF6B};    // qr_code_2
constexpr QChar add{0xE145};       // add
constexpr QChar autoMode{0xE663};  // auto_awesome_motion
constexpr QChar share{0xE80D};     // share
constexpr QChar preview{0xE8F4};   // visibility
constexpr QChar openLink{0xE89E};  // open_in_new
constexpr QChar remove{0xE872};    // delete
constexpr QChar copy{0xE14D};      // content_copy
constexpr QChar menu{0xE561};      // restaurant_menu
constexpr QChar bell{0xE7F4};      // notifications
constexpr QChar timer{0xE425};     // timer
constexpr QChar check{0xE5CA};     // check
constexpr QChar doneAll{0xE877};   // done_all
constexpr QChar active{0xE86C};    // check_circle
constexpr QChar empty{0xE14B};     // block
} // namespace QrGlyph

//! A small tappable chip: glyph and label in indigo, or red when destructive,
//! on a faint wash of that colour, the icon alone when it is too narrow for
//! the label. Always enabled.
class MiniActionButton : public QPushButton
{
    Q_OBJECT
public:
    MiniActionButton(const QString &label, QChar icon, bool isDestructive, std::function<void()> onTap, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QChar m_icon;
    bool m_destructive;
};

//! One code of the grid: its status, table, link and the Preview, Open and
//! Delete chips ("previewChip", only for a code the backend made; "openChip",
//! "deleteChip"). Named "qrCodeCard"; "qrTable", "qrLink", "qrStatus".
class QrCodeCard : public CardFrame
{
    Q_OBJECT
public:
    QrCodeCard(const QRCode &code, std::function<void(const QRCode &)> onPreview, std::function<void(const QRCode &)> onDelete,
               std::function<void(std::optional<QString>)> onOpenLink, QWidget *parent = nullptr);
    const QRCode &code() const { return m_code; }

private:
    QRCode m_code;
};

//! The columns of the code grid for the width inside the list: a width above
//! 500 holds a column per 250, else per 200; at least 1, at most 4.
int qrGridColumns(double availableWidth);

} // namespace brivanta
