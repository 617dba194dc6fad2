/*
 * Draws the card of a QR code and the small chips at its foot, and works out how many columns of
 * cards fit a width. QrCodeCard lays out its labels and chips once, in its constructor, from a
 * copy of the code, so a changed code needs a new card. The chips paint themselves and pass clicks
 * to the callbacks given to the card. Their size hint and their painting use the same pixel
 * figures and must change together.
 */
#include "features/qrcodes/views/qr_code_cards.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "core/theme/app_theme.h"
#include "core/widgets/tone.h"
#include "shared/widgets/elided_label.h"

namespace brivanta {

namespace {

const QColor ActiveGreen = QColor::fromRgba(ThemeColors::emerald);

QColor chipColour(bool destructive)
{
    return destructive ? toneColor(StatusTone::Danger) : toneColor(StatusTone::Accent);
}

} // namespace

int qrGridColumns(double availableWidth)
{
    // A width of 500 gives 500 / 200 = 2 columns, 760 gives 760 / 250 = 3, and 1300 gives 5, cut
    // to 4. A width below 200 gives 0, which the clamp lifts to 1.
    const int columns = int(std::floor(availableWidth / (availableWidth > 500 ? 250.0 : 200.0)));
    return std::clamp(columns, 1, 4);
}

MiniActionButton::MiniActionButton(const QString &label, QChar icon, bool isDestructive, std::function<void()> onTap, QWidget *parent)
    : QPushButton(label, parent)
    , m_icon(icon)
    , m_destructive(isDestructive)
{
    setCursor(Qt::PointingHandCursor);
    setFont(AppTheme::font(11, QFont::Bold));
    // An empty callback is accepted here and makes the click do nothing.
    connect(this, &QPushButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
}

QSize MiniActionButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Left pad 10, glyph 14, gap 6, label, right pad 10: a label 40 wide gives 80. paintEvent()
    // compares the real width with this sum to choose its layout.
    return {10 + 14 + 6 + metrics.horizontalAdvance(text()) + 10, std::max(14, metrics.height()) + 16};
}

QSize MiniActionButton::minimumSizeHint() const
{
    // Narrow cards keep the icon; the label gives way first.
    return {10 + 14 + 10, sizeHint().height()};
}

void MiniActionButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = AppTheme::legible(chipColour(m_destructive), AppTheme::cardColor(), 3.0);
    QColor wash = colour;
    wash.setAlphaF(underMouse() ? 0.16 : 0.08);
    p.setPen(Qt::NoPen);
    p.setBrush(wash);
    p.drawRoundedRect(rect(), 10, 10);
    p.setPen(colour);
    p.setFont(AppTheme::iconFont(14));
    // Below the full hint the label would not fit, so the glyph is centred alone: with a hint of
    // 80, a chip 79 wide already drops its label.
    if (width() < sizeHint().width()) {
        p.drawText(rect(), Qt::AlignCenter, QString(m_icon));
        return;
    }
    QRect inner = rect().adjusted(10, 0, -10, 0);
    p.drawText(QRect(inner.left(), inner.top(), 14, inner.height()), Qt::AlignCenter, QString(m_icon));
    p.setFont(font());
    // The label starts 20 into the inner area: 14 for the glyph plus the gap of 6 counted in
    // sizeHint().
    p.drawText(inner.adjusted(20, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
}

QrCodeCard::QrCodeCard(const QRCode &code, std::function<void(const QRCode &)> onPreview, std::function<void(const QRCode &)> onDelete,
                       std::function<void(std::optional<QString>)> onOpenLink, QWidget *parent)
    : CardFrame(parent, 24)
    , m_code(code)
{
    setObjectName(QStringLiteral("qrCodeCard"));
    setBorder({}, 2);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);

    auto *top = new QHBoxLayout;
    auto *chip = new GlyphLabel(QrGlyph::qrCode, 22, StatusTone::Accent, this);
    chip->setFixedSize(40, 40);
    chip->setAlignment(Qt::AlignCenter);
    AppTheme::setSurface(chip, Surface::IconTile);
    top->addWidget(chip);
    top->addStretch();
    auto *badge = new QLabel(code.isActive ? QStringLiteral("Active") : QStringLiteral("Inactive"), this);
    badge->setObjectName(QStringLiteral("qrStatus"));
    badge->setFont(AppTheme::font(10, QFont::Bold));
    badge->setContentsMargins(8, 3, 8, 3);
    badge->setProperty("tint", code.isActive ? ActiveGreen : toneColor(StatusTone::Muted));
    AppTheme::setSurface(badge, Surface::Tinted);
    AppTheme::setToneColor(badge, code.isActive ? ActiveGreen : toneColor(StatusTone::Muted));
    top->addWidget(badge, 0, Qt::AlignTop);
    layout->addLayout(top);

    auto *table = new QLabel(QStringLiteral("Table ") + code.tableNumber, this);
    table->setObjectName(QStringLiteral("qrTable"));
    table->setFont(AppTheme::font(18, QFont::Black));
    AppTheme::setTone(table, Tone::Default);
    layout->addWidget(table);

    const QString linkText = code.qrUrl ? *code.qrUrl : QStringLiteral("No link");
    auto *link = new ElidedLabel(linkText, this);
    link->setObjectName(QStringLiteral("qrLink"));
    link->setToolTip(linkText);
    link->setMinimumWidth(10);
    AppTheme::setTone(link, Tone::Secondary);
    layout->addWidget(link);
    layout->addStretch();

    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    // The three chips each capture their own copy of the code and call the card's callback without
    // testing it, so all three functions must be callable.
    auto *preview = new MiniActionButton(QStringLiteral("Preview"), QrGlyph::preview, false, [onPreview, code] { onPreview(code); }, this);
    preview->setObjectName(QStringLiteral("previewChip"));
    // A code made offline has no image until the backend made it.
    preview->setVisible(code.id > 0 && !code.uuid.isEmpty());
    // The optional is passed on as it is, so a code without a link sends an empty one, not the "No
    // link" text shown above.
    auto *open = new MiniActionButton(QStringLiteral("Open"), QrGlyph::openLink, false, [onOpenLink, code] { onOpenLink(code.qrUrl); }, this);
    open->setObjectName(QStringLiteral("openChip"));
    auto *remove = new MiniActionButton(QStringLiteral("Delete"), QrGlyph::remove, true, [onDelete, code] { onDelete(code); }, this);
    remove->setObjectName(QStringLiteral("deleteChip"));
    actions->addWidget(preview);
    actions->addWidget(open);
    actions->addWidget(remove);
    actions->addStretch();
    layout->addLayout(actions);
}

} // namespace brivanta
