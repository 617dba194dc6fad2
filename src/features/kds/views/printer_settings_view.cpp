/*
 * Runs the printer page. Each state of printerServiceProvider arrives in render(), which keeps it
 * in m_state and brings the status, queue, branding, device rows and selectors in line with it;
 * the controls call the service and leave the display to the next state. scanDevices() fills
 * m_devices at the start, on a timer and on request, and renderDevices() makes rows from that list
 * and m_state. applyLayout() moves one set of sections between a wide and a narrow arrangement and
 * renders again, so the widgets must all exist before it first runs.
 */
#include "features/kds/views/printer_settings_view.h"

#include <QCheckBox>
#include <QDebug>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/network/shared_download.h"
#include "core/printer/printer_service.h"
#include "core/printer/printer_timers.h"
#include "core/theme/app_theme.h"
#include "core/utils/async_utils.h"
#include "core/widgets/progress_spinner.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/tone.h"
#include "features/admin/providers/branches_provider.h"
#include "features/kds/views/kitchen_style.h"
#include "shared/widgets/logo_picker_widget.h"
#include "shared/widgets/toggle_switch.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

// The brand name shown when there is neither a branch nor a restaurant name in the printer state.
const QString FallbackName = u"Restaurant"_s;

//! The text form of the failure being handled: "Exception: " and its message
//! (a printer failure already reads so).
QString failureText()
{
    // The prefix is added just once: "timeout" becomes "Exception: timeout", while "Exception:
    // timeout" stays as it is. Call it from inside a catch block, as toggleDevice() does.
    const QString text = currentExceptionText();
    return text.startsWith(u"Exception: "_s) ? text : u"Exception: "_s + text;
}

//! The logo tile shows the brand logo the branding page shows too: one
//! download for both (and within the size a logo preview takes).
QCoro::Task<> printerSettingsShowFetchedLogo(QUrl url, std::function<void(const QImage &)> show)
{
    // The url and the callback are taken by value because the coroutine outlives the call that
    // started it; references could dangle after the first suspension. Without bytes the callback
    // is not called at all, and with bytes it may still get a null image, which the caller has to
    // check.
    QCoro::Task<std::optional<QByteArray>> fetching = SharedDownload::fetch(std::move(url), LogoAvatar::maxLogoBytes);
    const std::optional<QByteArray> bytes = co_await std::move(fetching);
    if (bytes)
        show(LogoAvatar::decodeFetched(*bytes));
}

QChar typeIcon(PrinterConnectionType type)
{
    // Any type other than Bluetooth gets the computer icon.
    return type == PrinterConnectionType::Bluetooth ? KitchenIcons::bluetooth : KitchenIcons::computer;
}

QFrame *card(const QString &name, QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setProperty("radius", 14);
    AppTheme::setSurface(frame, Surface::Card);
    return frame;
}

//! A wrapping label in the UI typeface at the size and weight, in the tone.
QLabel *label(const QString &name, const QString &text, QWidget *parent, int pixelSize, QFont::Weight weight, Tone tone)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setWordWrap(true);
    KitchenStyle::setText(l, pixelSize, weight, tone);
    return l;
}

//! Shows a part of a segmented control as chosen (a raised card with the
//! accent label) or not (a plain label on the control's well).
void showSegmentChosen(QPushButton *part, bool chosen)
{
    // The validity check matters on the first call: an unset property also reads as false, so
    // without it a new part set to "not chosen" would return here and never get its surface and
    // tone. Later calls with the same value skip the restyle, which matters as applyLook() runs on
    // every render.
    if (part->property("chosen").isValid() && part->property("chosen").toBool() == chosen)
        return;
    part->setProperty("chosen", chosen);
    AppTheme::setSurface(part, chosen ? Surface::Card : Surface::IconButton);
    AppTheme::setTone(part, chosen ? Tone::Accent : Tone::Secondary);
    part->update();
}

//! A two-part segmented control; the caller styles and connects the parts.
QWidget *segmented(const QString &name, QPushButton *&left, QPushButton *&right, const QString &leftText, const QString &rightText,
                   QWidget *parent)
{
    auto *box = new QFrame(parent);
    box->setObjectName(name);
    // A well like a field's, the chosen part raised on it.
    box->setProperty("radius", 12);
    AppTheme::setSurface(box, Surface::Field);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(4);
    // left and right are outputs: the caller's pointers are set here and can be used as soon as
    // the call returns. Both parts start unchosen, and applyLook() raises the one that matches the
    // state.
    left = new QPushButton(leftText, box);
    right = new QPushButton(rightText, box);
    for (QPushButton *part : {left, right}) {
        part->setMinimumHeight(40);
        part->setCursor(Qt::PointingHandCursor);
        part->setProperty("radius", 9);
        part->setFont(AppTheme::font(14, QFont::Bold));
        showSegmentChosen(part, false);
        row->addWidget(part, 1);
    }
    return box;
}

//! A pill with a label inside, tinted with its colour.
QLabel *chip(const QString &name, QRgb colour, QWidget *parent)
{
    auto *c = new QLabel(parent);
    c->setObjectName(name);
    c->setFont(AppTheme::font(11, QFont::ExtraBold));
    c->setContentsMargins(10, 3, 10, 3);
    c->setProperty("radius", 10);
    c->setProperty("borderless", true);
    // The same colour goes in twice, once as the tint of the pill and once as the tone of its
    // text. Whoever recolours a chip has to change both, as applyLook() does for the state chip.
    c->setProperty("tint", QColor::fromRgba(colour));
    AppTheme::setSurface(c, Surface::Tinted);
    AppTheme::setToneColor(c, QColor::fromRgba(colour));
    return c;
}

} // namespace

PrinterSettingsView::PrinterSettingsView(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
{
    setObjectName(u"printerSettingsView"_s);
    setProperty("pageTitle", u"Printer"_s);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Title bar.
    auto *bar = new QFrame(this);
    bar->setObjectName(u"printerBar"_s);
    AppTheme::setSurface(bar, Surface::AppBar);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(20, 12, 12, 12);
    barRow->addWidget(label(u"printerTitle"_s, u"Printer Settings"_s, bar, 20, QFont::ExtraBold, Tone::Primary), 1);
    m_refresh = kitchenIconButton(u"printerRefresh"_s, KitchenIcons::refresh, QString(), bar);
    // A click during a running scan starts no second one, because scanDevices() returns at once
    // then.
    connect(m_refresh, &QToolButton::clicked, this, [this] { runLogged(u"Printer Scan"_s, scanDevices()); });
    barRow->addWidget(m_refresh);
    root->addWidget(bar);

    // Branding card (read only).
    m_brandingCard = card(u"printerBrandingCard"_s, this);
    auto *branding = new QHBoxLayout(m_brandingCard);
    branding->setContentsMargins(14, 14, 14, 14);
    branding->setSpacing(12);
    m_logoTile = new QLabel(m_brandingCard);
    m_logoTile->setObjectName(u"printerLogoTile"_s);
    m_logoTile->setFixedSize(54, 54);
    m_logoTile->setAlignment(Qt::AlignCenter);
    m_logoTile->setFont(AppTheme::font(26, QFont::Black));
    m_logoTile->setProperty("tint", AppTheme::accent());
    // loadLogo() clips the logo to a corner radius of 12 as well; the two numbers must change
    // together, or the picture no longer fits the corners of the tile.
    m_logoTile->setProperty("radius", 12);
    m_logoTile->setProperty("borderless", true);
    m_logoTile->setProperty("wash", static_cast<int>(Wash::Medium));
    AppTheme::setSurface(m_logoTile, Surface::Tinted);
    AppTheme::setTone(m_logoTile, Tone::Accent);
    branding->addWidget(m_logoTile, 0, Qt::AlignTop);
    auto *brandText = new QVBoxLayout;
    brandText->setSpacing(2);
    brandText->addWidget(label(u"printerBrandingTitle"_s, u"Receipt Branding"_s, m_brandingCard, 15, QFont::ExtraBold, Tone::Primary));
    // Created empty; renderBranding() writes the name.
    m_brandName = label(u"printerBrandName"_s, QString(), m_brandingCard, 14, QFont::DemiBold, Tone::Primary);
    brandText->addWidget(m_brandName);
    brandText->addWidget(label(u"printerBrandingHint"_s, u"Logo follows Brand Customization. Update it there."_s, m_brandingCard, 12, QFont::Normal,
                                 Tone::Secondary));
    branding->addLayout(brandText, 1);

    // Connection type.
    m_typeSelector = segmented(u"printerTypeSelector"_s, m_bluetooth, m_system, u"Bluetooth"_s, u"System"_s, this);
    m_bluetooth->setObjectName(u"printerTypeBluetooth"_s);
    m_system->setObjectName(u"printerTypeSystem"_s);
    connect(m_bluetooth, &QPushButton::clicked, this, [this] { selectType(PrinterConnectionType::Bluetooth); });
    connect(m_system, &QPushButton::clicked, this, [this] { selectType(PrinterConnectionType::Usb); });

    // Status card.
    m_statusCard = card(u"printerStatusCard"_s, this);
    auto *status = new QVBoxLayout(m_statusCard);
    status->setContentsMargins(14, 14, 14, 14);
    status->setSpacing(10);
    auto *statusTop = new QHBoxLayout;
    statusTop->setSpacing(12);
    auto *badge = new QFrame(m_statusCard);
    // applyLook() finds the badge by this object name to tint it and uses the result directly, so
    // the name has to change in both places.
    badge->setObjectName(u"printerStatusBadge"_s);
    badge->setFixedSize(44, 44);
    badge->setProperty("radius", -1);
    AppTheme::setSurface(badge, Surface::Solid);
    auto *badgeLayout = new QHBoxLayout(badge);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    m_statusBadgeIcon = KitchenStyle::iconLabel(KitchenIcons::computer, 22, badge);
    m_statusBadgeIcon->setObjectName(u"printerStatusIcon"_s);
    // The icon and the spinner share the badge, and render() shows one of them at a time. Both
    // visible would sit side by side in the 44 px circle.
    m_statusSpinner = new ProgressSpinner(20, badge, AppTheme::onFill());
    badgeLayout->addWidget(m_statusBadgeIcon, 0, Qt::AlignCenter);
    badgeLayout->addWidget(m_statusSpinner, 0, Qt::AlignCenter);
    statusTop->addWidget(badge, 0, Qt::AlignTop);
    auto *statusText = new QVBoxLayout;
    statusText->setSpacing(2);
    m_statusTitle = label(u"printerStatusTitle"_s, QString(), m_statusCard, 16, QFont::ExtraBold, Tone::Primary);
    m_statusLine = label(u"printerStatusLine"_s, QString(), m_statusCard, 12, QFont::Normal, Tone::Secondary);
    statusText->addWidget(m_statusTitle);
    statusText->addWidget(m_statusLine);
    statusTop->addLayout(statusText, 1);
    status->addLayout(statusTop);
    m_chips = new QWidget(m_statusCard);
    auto *chips = new QHBoxLayout(m_chips);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(6);
    m_stateChip = chip(u"printerStateChip"_s, ThemeColors::deepAmber, m_chips);
    m_printingChip = chip(u"printerPrintingChip"_s, ThemeColors::blue, m_chips);
    // This text is fixed and render() only shows or hides the chip, whereas the other two chips
    // get a new text with each state.
    m_printingChip->setText(u"Printing queue"_s);
    m_queuedChip = chip(u"printerQueuedChip"_s, ThemeColors::violet, m_chips);
    chips->addWidget(m_stateChip);
    chips->addWidget(m_printingChip);
    chips->addWidget(m_queuedChip);
    chips->addStretch(1);
    status->addWidget(m_chips);
    m_lastPrint = label(u"printerLastPrint"_s, QString(), m_statusCard, 12, QFont::Normal, Tone::Secondary);
    status->addWidget(m_lastPrint);
    m_reconnect = new QPushButton(u"Reconnect Now"_s, m_statusCard);
    m_reconnect->setObjectName(u"printerReconnect"_s);
    m_reconnect->setMinimumHeight(40);
    m_reconnect->setCursor(Qt::PointingHandCursor);
    // The amber is the one applyLook() gives the card when there is no connection and no reconnect
    // attempt, the one state in which render() shows this button.
    m_reconnect->setProperty("tint", QColor::fromRgba(ThemeColors::deepAmber));
    m_reconnect->setProperty("radius", 10);
    AppTheme::setSurface(m_reconnect, Surface::Outlined);
    m_reconnect->setFont(AppTheme::font(14, QFont::Bold));
    AppTheme::setToneColor(m_reconnect, QColor::fromRgba(ThemeColors::deepAmber));
    connect(m_reconnect, &QPushButton::clicked, this, [this] {
        runLogged(u"Printer Reconnect"_s, m_container.notifier(printerServiceProvider)->triggerReconnect());
    });
    status->addWidget(m_reconnect);

    // Print queue card.
    m_queueCard = card(u"printerQueueCard"_s, this);
    // This tint is fixed, unlike the one of the status card, which follows the connection.
    m_queueCard->setProperty("tint", withOpacity(QColor::fromRgba(ThemeColors::blue), 0.4));
    auto *queue = new QVBoxLayout(m_queueCard);
    queue->setContentsMargins(14, 14, 14, 14);
    queue->setSpacing(8);
    queue->addWidget(label(u"printerQueueTitle"_s, u"Print queue"_s, m_queueCard, 15, QFont::ExtraBold, Tone::Primary));
    m_queueLine = label(u"printerQueueLine"_s, QString(), m_queueCard, 12, QFont::Normal, Tone::Secondary);
    queue->addWidget(m_queueLine);
    m_queueButton = new BusyButton(u"printerQueueButton"_s, KitchenIcons::print, 44, QFont::Bold, m_queueCard);
    m_queueButton->setFill(QColor::fromRgba(ThemeColors::blue));
    connect(m_queueButton, &QPushButton::clicked, this, [this] {
        // render() enables the button only with a connection and at least one waiting job, so the
        // handler does not check either again.
        runLogged(u"Printer Retry"_s, m_container.notifier(printerServiceProvider)->retryQueuedPrints());
    });
    queue->addWidget(m_queueButton);
    // A job set aside leaves its message here until someone has seen it.
    auto *errorRow = new QHBoxLayout;
    errorRow->setSpacing(8);
    m_queueError = label(u"printerQueueError"_s, QString(), m_queueCard, 11, QFont::Normal, Tone::Danger);
    m_queueError->setWordWrap(true);
    errorRow->addWidget(m_queueError, 1);
    m_queueErrorDismiss = new QPushButton(u"Dismiss"_s, m_queueCard);
    m_queueErrorDismiss->setObjectName(u"printerQueueErrorDismiss"_s);
    m_queueErrorDismiss->setCursor(Qt::PointingHandCursor);
    m_queueErrorDismiss->setToolTip(u"Dismiss this message"_s);
    AppTheme::setSurface(m_queueErrorDismiss, Surface::Outlined);
    // The message is not cleared here; it goes away once a state without lastPrintError reaches
    // render().
    connect(m_queueErrorDismiss, &QPushButton::clicked, this, [this] { m_container.notifier(printerServiceProvider)->acknowledgePrintError(); });
    errorRow->addWidget(m_queueErrorDismiss, 0, Qt::AlignTop);
    queue->addLayout(errorRow);

    // Paper width.
    m_widthSelector = segmented(u"printerWidthSelector"_s, m_width58, m_width80, u"58mm"_s, u"80mm"_s, this);
    m_width58->setObjectName(u"printerWidth58"_s);
    m_width80->setObjectName(u"printerWidth80"_s);
    // The click does not move the raised segment. That happens in applyLook() when the state
    // carries the new width, so the selector shows what the service holds and not what was
    // pressed.
    connect(m_width58, &QPushButton::clicked, this, [this] {
        runLogged(u"Printer Width"_s, m_container.notifier(printerServiceProvider)->setPrinterWidth(PrinterWidth::Mm58));
    });
    connect(m_width80, &QPushButton::clicked, this, [this] {
        runLogged(u"Printer Width"_s, m_container.notifier(printerServiceProvider)->setPrinterWidth(PrinterWidth::Mm80));
    });

    // Automatic kitchen tickets.
    m_autoPrintCard = card(u"printerAutoPrintCard"_s, this);
    auto *autoRow = new QHBoxLayout(m_autoPrintCard);
    autoRow->setContentsMargins(14, 12, 14, 12);
    auto *autoText = new QVBoxLayout;
    autoText->setSpacing(2);
    autoText->addWidget(label(u"printerAutoPrintTitle"_s, u"Auto-Print KOT"_s, m_autoPrintCard, 15, QFont::ExtraBold, Tone::Primary));
    autoText->addWidget(label(u"printerAutoPrintLine"_s, u"Automatically print kitchen tickets for new orders"_s, m_autoPrintCard, 12,
                                QFont::Normal, Tone::Secondary));
    autoRow->addLayout(autoText, 1);
    m_autoPrint = new ToggleSwitch(m_autoPrintCard);
    m_autoPrint->setObjectName(u"printerAutoPrintSwitch"_s);
    m_autoPrint->setAccessibleName(u"Auto-Print KOT"_s);
    m_autoPrint->setCursor(Qt::PointingHandCursor);
    // clicked() is used and not toggled(), because render() calls setChecked() on every state.
    // toggled() would fire for that too and send the service's own value back to it; clicked()
    // comes from the user alone.
    connect(m_autoPrint, &QCheckBox::clicked, this, [this](bool on) {
        runLogged(u"Auto-Print KOT"_s, m_container.notifier(printerServiceProvider)->setAutoPrintKOT(on));
    });
    autoRow->addWidget(m_autoPrint);

    // Devices.
    m_deviceHeaderRow = new QWidget(this);
    auto *deviceHeader = new QHBoxLayout(m_deviceHeaderRow);
    deviceHeader->setContentsMargins(20, 14, 20, 6);
    m_deviceHeader = label(u"printerDeviceHeader"_s, QString(), m_deviceHeaderRow, 11, QFont::ExtraBold, Tone::Secondary);
    // label() has already set the font, so the letter spacing is added to a copy of it and put
    // back. Setting it earlier would be undone by label().
    QFont spaced = m_deviceHeader->font();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    m_deviceHeader->setFont(spaced);
    m_scanSpinner = new ProgressSpinner(14, m_deviceHeaderRow);
    deviceHeader->addWidget(m_deviceHeader, 1);
    deviceHeader->addWidget(m_scanSpinner);
    m_deviceScroll = new QScrollArea(this);
    // The content follows the width of the viewport, so the rows fill the column and their labels
    // wrap.
    m_deviceScroll->setWidgetResizable(true);
    m_deviceScroll->setFrameShape(QFrame::NoFrame);
    auto *deviceContent = new QWidget(m_deviceScroll);
    m_deviceLayout = new QVBoxLayout(deviceContent);
    m_deviceLayout->setContentsMargins(16, 6, 16, 16);
    m_deviceLayout->setSpacing(8);
    m_deviceScroll->setWidget(deviceContent);
    // A child of the scroll content but not yet in its layout: renderDevices() adds it when the
    // list is empty. It is made once and reused, while the device rows are rebuilt.
    m_emptyState = new QWidget(deviceContent);
    auto *empty = new QVBoxLayout(m_emptyState);
    empty->setContentsMargins(0, 32, 0, 32);
    empty->setSpacing(8);
    QLabel *searchIcon = KitchenStyle::iconLabel(KitchenIcons::search, 64, m_emptyState);
    searchIcon->setObjectName(u"printerEmptyIcon"_s);
    AppTheme::setTone(searchIcon, Tone::Secondary);
    m_emptyTitle = label(u"printerEmptyTitle"_s, QString(), m_emptyState, 15, QFont::ExtraBold, Tone::Primary);
    m_emptyHint = label(u"printerEmptyHint"_s, QString(), m_emptyState, 12, QFont::Normal, Tone::Secondary);
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    m_emptyHint->setAlignment(Qt::AlignCenter);
    empty->addWidget(searchIcon, 0, Qt::AlignHCenter);
    empty->addWidget(m_emptyTitle);
    empty->addWidget(m_emptyHint);

    // Test page.
    m_testPage = new QPushButton(u"PRINT TEST PAGE"_s, this);
    m_testPage->setObjectName(u"printerTestPage"_s);
    m_testPage->setFixedHeight(56);
    m_testPage->setCursor(Qt::PointingHandCursor);
    AppTheme::setSurface(m_testPage, Surface::AccentButton);
    m_testPage->setFont(AppTheme::font(15, QFont::ExtraBold));
    connect(m_testPage, &QPushButton::clicked, this, [this] {
        const std::shared_ptr<const Branch> branch = m_container.read(currentBranchProvider);
        // Without a current branch the name stays unset, and the service receives an empty
        // optional rather than an empty string.
        std::optional<QString> name;
        if (branch)
            name = branch->name;
        runLogged(u"Printer Test Page"_s, m_container.notifier(printerServiceProvider)->printTestReceipt(name));
    });

    // The two arrangements; the sections move between them.
    m_wide = new QWidget(this);
    auto *wide = new QHBoxLayout(m_wide);
    wide->setContentsMargins(0, 0, 0, 0);
    wide->setSpacing(0);
    m_leftScroll = new QScrollArea(m_wide);
    m_leftScroll->setWidgetResizable(true);
    m_leftScroll->setFrameShape(QFrame::NoFrame);
    // applyLayout() and resizeEvent() set the width of this column, so it scrolls up and down
    // only.
    m_leftScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *left = new QWidget(m_leftScroll);
    m_leftColumn = new QVBoxLayout(left);
    m_leftColumn->setContentsMargins(16, 16, 16, 16);
    m_leftColumn->setSpacing(12);
    m_leftScroll->setWidget(left);
    wide->addWidget(m_leftScroll);
    m_vline = new QFrame(m_wide);
    m_vline->setObjectName(u"printerDividerLine"_s);
    m_vline->setFixedWidth(1);
    AppTheme::setSurface(m_vline, Surface::Divider);
    wide->addWidget(m_vline);
    m_rightColumn = new QWidget(m_wide);
    auto *right = new QVBoxLayout(m_rightColumn);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    wide->addWidget(m_rightColumn, 1);
    root->addWidget(m_wide, 1);

    // Both arrangements sit in the root layout with the same stretch. applyLayout() shows one and
    // hides the other, so the visible one takes all the space below the bar.
    m_narrowColumn = new QWidget(this);
    m_narrowLayout = new QVBoxLayout(m_narrowColumn);
    m_narrowLayout->setContentsMargins(16, 12, 16, 12);
    m_narrowLayout->setSpacing(10);
    m_divider = new QFrame(m_narrowColumn);
    m_divider->setObjectName(u"printerDividerLine"_s);
    m_divider->setFixedHeight(1);
    AppTheme::setSurface(m_divider, Surface::Divider);
    root->addWidget(m_narrowColumn, 1);

    // Set before the first applyLayout(), which reads it. From then on resizeEvent() compares with
    // it to notice a switch of arrangement.
    m_narrow = Responsive::isMobile(this);
    applyLayout();
    // A new printer state redraws the whole page. A new branch affects only the name and the logo
    // tile, so the second watch skips the rest.
    container.watch(printerServiceProvider, this, [this](const PrinterState &state) { render(state); });
    container.watch(currentBranchProvider, this, [this](const std::shared_ptr<const Branch> &) { renderBranding(); });

    // One scan after the first frame, then one every 3 seconds while the page lives.
    QTimer::singleShot(0, this, [this] {
        runLogged(u"Printer Scan"_s, scanDevices());
        // The timer's callback holds a guarded pointer and not this, so a tick that arrives after
        // the page is gone does nothing.
        QPointer<PrinterSettingsView> page(this);
        // A tick that falls into a scan still under way ends at the guard in scanDevices(), so
        // slow scans do not pile up.
        m_rescanTimer = m_container.read(printerTimerSourceProvider)->start(rescanInterval, true, [page] {
            if (page)
                runLogged(u"Printer Scan"_s, page->scanDevices());
        });
    });
}

PrinterSettingsView::~PrinterSettingsView() = default;

QString PrinterSettingsView::formatHealthTimestamp(const QDateTime &moment)
{
    // Converted to local time first, as the date can differ too near midnight. Month, day, hour
    // and minute are padded to two digits: the third month at 7:05 gives "03" and "07:05".
    const QDateTime local = moment.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    return u"%1-%2-%3 %4:%5"_s.arg(d.year())
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'));
}

bool PrinterSettingsView::isConnectedDevice(const PrinterState &state, const PrinterDevice &device)
{
    // The flag and the device are both required. The flag alone gives nothing to compare with, and
    // a device kept in the state while isConnected is false does not count as connected.
    if (!state.isConnected || !state.connectedDevice)
        return false;
    return state.connectedDevice->name == device.name || state.connectedDevice->address == device.address;
}

QStringList PrinterSettingsView::statusChips() const
{
    QStringList out;
    // isHidden() asks about the chip itself, so the result is right even when the page or a parent
    // is not on screen. The order is that of the row: state, printing, queued.
    for (const QLabel *c : {m_stateChip, m_printingChip, m_queuedChip}) {
        if (!c->isHidden())
            out.append(c->text());
    }
    return out;
}

QCoro::Task<> PrinterSettingsView::scanDevices()
{
    // One scan at a time. The flag is checked and set before the first suspension, so two calls in
    // a row cannot both get through.
    if (m_scanInProgress)
        co_return;
    // The page may be destroyed while the scan waits. After the co_await no member may be touched
    // before this pointer has been checked.
    QPointer<PrinterSettingsView> self(this);
    m_scanInProgress = true;
    // The old rows go away at once, so no device from the last scan can be tapped while the new
    // one runs; the empty state is shown in the meantime.
    m_devices.clear();
    renderDevices();
    // Held in a local so that the service stays alive for the whole wait, even if the page does
    // not.
    std::shared_ptr<PrinterService> printer = m_container.notifier(printerServiceProvider);
    QList<PrinterDevice> found;
    try {
        found = co_await printer->getDevices();
    } catch (...) {
        // Without this reset a single failed scan would block all later ones. The failure is
        // passed on to whoever started the scan, and the list stays empty until the next success.
        if (self)
            m_scanInProgress = false;
        throw;
    }
    if (!self)
        co_return;
    m_devices = found;
    m_scanInProgress = false;
    // Counts finished scans only: one that failed, or that was turned away by the guard, does not
    // get here.
    ++m_completedScans;
    renderDevices();
}

void PrinterSettingsView::selectType(PrinterConnectionType type)
{
    // The segments are left as they are here; they change when a state with the new type reaches
    // applyLook().
    m_container.notifier(printerServiceProvider)->setSelectedType(type);
    runLogged(u"Printer Scan"_s, scanDevices());
}

void PrinterSettingsView::onDeviceTapped(int index)
{
    // The list is emptied at the start of each scan, so an index from an earlier list may no
    // longer exist and is ignored.
    if (index < 0 || index >= m_devices.size())
        return;
    // A copy, because a scan can clear m_devices while the connection is still being made. Whether
    // the tap connects or disconnects is decided now, from the current state, and not after the
    // wait.
    const PrinterDevice device = m_devices.at(index);
    runLogged(u"Printer Connect"_s, toggleDevice(device, isConnectedDevice(m_state, device)));
}

QCoro::Task<> PrinterSettingsView::toggleDevice(PrinterDevice device, bool connected)
{
    // Guards the snack bar at the end, since the page can be closed before the printer answers.
    QPointer<PrinterSettingsView> self(this);
    std::shared_ptr<PrinterService> printer = m_container.notifier(printerServiceProvider);
    if (connected) {
        // Disconnecting shows no message of its own; the change is seen through the state. A
        // failure leaves this coroutine and goes to its caller, unlike a failed connection, which
        // is caught below.
        co_await printer->disconnect();
        co_return;
    }
    QString message;
    try {
        // Both the call and the wait are inside the try, so a failure at either point ends up in
        // the message.
        QCoro::Task<> connecting = printer->connect(device);
        co_await std::move(connecting);
        message = u"Connected to "_s + device.name;
    } catch (...) {
        message = u"Failed to connect: "_s + failureText();
    }
    // The message is shown only while the page exists, but the attempt to connect runs to its end
    // either way.
    if (self)
        SnackBar::show(this, message, SnackKind::Plain);
}

void PrinterSettingsView::render(const PrinterState &state)
{
    // This comes first because renderBranding(), renderDevices() and applyLook() read m_state and
    // not the parameter. applyLayout() passes m_state itself, which makes this a harmless
    // self-assignment.
    m_state = state;
    const bool connected = state.isConnected;
    // A connection outranks a reconnect attempt: with both flags set the page shows "Connected".
    // The rest of the method therefore deals with three exclusive cases.
    const bool reconnecting = !connected && state.isAutoReconnecting;

    m_refresh->setEnabled(!state.isScanning);
    m_scanSpinner->setVisible(state.isScanning);

    // Status card.
    m_statusSpinner->setVisible(reconnecting);
    m_statusBadgeIcon->setVisible(!reconnecting);
    if (connected) {
        // A state can be connected without naming a device; it then gets the computer icon and an
        // empty name after "Active: ".
        const PrinterConnectionType type = state.connectedDevice ? state.connectedDevice->type : PrinterConnectionType::Usb;
        m_statusBadgeIcon->setText(QString(typeIcon(type)));
        m_statusTitle->setText(u"Printer Connected"_s);
        m_statusLine->setText(u"Active: "_s + (state.connectedDevice ? state.connectedDevice->name : QString()));
        m_stateChip->setText(u"Connected"_s);
    } else if (reconnecting) {
        // The badge icon is not updated in this case, because the spinner stands in its place.
        // Both other cases set it again.
        m_statusTitle->setText(u"Reconnecting…"_s);
        m_statusLine->setText(u"Searching for the last used printer…"_s);
        m_stateChip->setText(u"Reconnecting"_s);
    } else {
        m_statusBadgeIcon->setText(QString(state.selectedType == PrinterConnectionType::Usb ? KitchenIcons::printDisabled
                                                                                             : KitchenIcons::bluetoothDisabled));
        m_statusTitle->setText(u"No Printer Connected"_s);
        m_statusLine->setText(u"Select a system printer installed on this computer"_s);
        m_stateChip->setText(u"Disconnected"_s);
    }
    m_printingChip->setVisible(state.isProcessingPrintQueue);
    m_queuedChip->setVisible(state.pendingPrintJobs > 0);
    m_queuedChip->setText(u"%1 queued"_s.arg(state.pendingPrintJobs));
    // The visibility and the text depend on the same optional, which must hold a value before it
    // is read.
    m_lastPrint->setVisible(state.lastSuccessfulPrintAt.has_value());
    if (state.lastSuccessfulPrintAt)
        m_lastPrint->setText(u"Last print: "_s + formatHealthTimestamp(*state.lastSuccessfulPrintAt));
    m_reconnect->setVisible(!connected && !reconnecting);

    // Queue card.
    m_queueCard->setVisible(state.pendingPrintJobs > 0 || state.lastPrintError.has_value());
    m_queueLine->setText(connected ? u"Queued jobs will print now"_s : u"Jobs will print automatically after reconnect"_s);
    if (connected) {
        // One job gives "Retry 1 queued job" and three give "Retry 3 queued jobs". With none it
        // reads "Retry 0 queued jobs", and the button is disabled below.
        m_queueButton->setLabel(u"Retry %1 queued job%2"_s.arg(state.pendingPrintJobs).arg(state.pendingPrintJobs == 1 ? QString() : u"s"_s));
    } else {
        m_queueButton->setLabel(u"Reconnect printer to flush queue"_s);
    }
    m_queueButton->setEnabled(connected && state.pendingPrintJobs > 0);
    // Shows the spinner only. Whether the button can be pressed depends on the line above, not on
    // the queue being processed.
    m_queueButton->setBusy(state.isProcessingPrintQueue);
    m_queueError->setVisible(state.lastPrintError.has_value());
    m_queueError->setText(state.lastPrintError.value_or(QString()));
    m_queueErrorDismiss->setVisible(state.lastPrintError.has_value());

    // Selectors, switch, header and test page.
    m_autoPrint->setChecked(state.autoPrintKOT);
    m_deviceHeader->setText(u"AVAILABLE %1 DEVICES"_s.arg(printerConnectionTypeName(state.selectedType).toUpper()));
    m_testPage->setVisible(connected);

    // The rows are rebuilt on each state as well as after a scan, because the mark of the device
    // in use and the wording of the empty state come from the state.
    renderBranding();
    renderDevices();
    applyLook();
}

void PrinterSettingsView::renderBranding()
{
    const std::shared_ptr<const Branch> branch = m_container.read(currentBranchProvider);
    // The branch comes first, then the restaurant name of the printer state, then the fixed name.
    QString name = FallbackName;
    QString fallback = FallbackName;
    if (branch) {
        name = branch->name;
        fallback = branch->name;
    } else if (m_state.restaurantName) {
        name = *m_state.restaurantName;
    }
    m_brandName->setText(name);
    const QString path = m_state.restaurantLogoPath.value_or(QString()).trimmed();
    if (path.isEmpty()) {
        // Clearing the path also discards a download still under way, since its callback compares
        // the path it was started for with this one.
        m_logoPath.clear();
        // The order counts: a QLabel shows either a picture or a text, and setting the picture
        // drops the text. The letter has to come last.
        m_logoTile->setPixmap(QPixmap());
        // A branch called " blue fig" gives "B". A name made only of spaces leaves nothing after
        // trimming and gets "R".
        const QString letter = fallback.trimmed().left(1).toUpper();
        m_logoTile->setText(letter.isEmpty() ? u"R"_s : letter);
        return;
    }
    // Every render comes through here, so an unchanged path must not load the logo again.
    if (path != m_logoPath)
        loadLogo(path);
}

void PrinterSettingsView::loadLogo(const QString &path)
{
    // Stored before loading starts, for two reasons: renders during a download do not start
    // another one, and the callback can tell whether its logo is still the wanted one.
    m_logoPath = path;
    m_logoTile->setText(QString());
    m_logoTile->setPixmap(QPixmap());
    // Captures this without a guard, so it may run only while the page exists. The local path
    // calls it directly, and the download checks a guarded pointer first.
    auto show = [this](const QImage &image) {
        // Cropped to cover the rounded tile.
        const QSize size = m_logoTile->size() * m_logoTile->devicePixelRatioF();
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), 12 * m_logoTile->devicePixelRatioF(), 12 * m_logoTile->devicePixelRatioF());
        painter.setClipPath(clip);
        // The image is scaled until it covers the tile, then centred. For a target of 108 x 108,
        // an image of 200 x 100 becomes 216 x 108 and is drawn at x = (108 - 216) / 2 = -54, which
        // cuts 54 px off each side.
        const QImage scaled = image.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        painter.drawImage(QPointF((size.width() - scaled.width()) / 2.0, (size.height() - scaled.height()) / 2.0), scaled);
        painter.end();
        // Set only after painting. Set earlier, the painter would work in logical units and the
        // sizes above, already in device pixels, would be scaled twice.
        pixmap.setDevicePixelRatio(m_logoTile->devicePixelRatioF());
        m_logoTile->setPixmap(pixmap);
    };
    // Paths with one of these prefixes are downloaded; anything else is opened as a local file.
    if (path.startsWith(u"http://"_s) || path.startsWith(u"https://"_s)) {
        const QPointer<PrinterSettingsView> self(this);
        runLogged(u"Printer Logo"_s, printerSettingsShowFetchedLogo(QUrl(path), [self, path, show](const QImage &image) {
                      // The pointer is checked first, as the other test and show() both use the
                      // page. The path test drops an answer that arrives after the logo was
                      // changed or removed.
                      if (self && self->m_logoPath == path && !image.isNull())
                          show(image);
                  }));
        return;
    }
    const QImage image(path);
    // An unreadable file is reported once and not on every render, because m_logoPath already
    // holds this path.
    if (image.isNull()) {
        qDebug().noquote() << u"Logo image load error: %1 — path: %2"_s.arg(QFile::exists(path) ? u"unreadable image"_s : u"file not found"_s, path);
        return;
    }
    show(image);
}

void PrinterSettingsView::renderDevices()
{
    // Deleted later and not at once: if a tap on a row leads here, its button is still emitting
    // clicked() and must outlive this call.
    for (QPushButton *button : std::as_const(m_deviceButtons))
        button->deleteLater();
    m_deviceButtons.clear();
    m_connectedMarks.clear();
    // Deleting a layout item does not delete the widget it holds. This clears the stretch and the
    // entries of the old rows, while m_emptyState survives and can be added again.
    while (m_deviceLayout->count() > 0)
        delete m_deviceLayout->takeAt(0);

    const bool bluetooth = m_state.selectedType == PrinterConnectionType::Bluetooth;
    m_emptyTitle->setText(u"No %1 printers found"_s.arg(printerConnectionTypeName(m_state.selectedType)));
    m_emptyHint->setText(bluetooth ? u"Make sure your printer is paired\nwith this device in Android settings."_s
                                   : u"Plug in your USB printer using an OTG adapter\nand click refresh."_s);
    m_emptyState->setVisible(m_devices.isEmpty());
    if (m_devices.isEmpty()) {
        // Added again each time, since the loop above has taken it out of the layout. The stretch
        // after it keeps it at the top.
        m_deviceLayout->addWidget(m_emptyState);
        m_emptyState->show();
        m_deviceLayout->addStretch(1);
        return;
    }
    for (int i = 0; i < m_devices.size(); ++i) {
        const PrinterDevice &device = m_devices.at(i);
        const bool connected = isConnectedDevice(m_state, device);
        auto *button = new QPushButton(m_deviceLayout->parentWidget());
        button->setObjectName(connected ? u"printerDeviceConnected"_s : u"printerDevice"_s);
        // The printer in use is outlined in the accent.
        button->setProperty("radius", 12);
        // These properties are set before setSurface(), and the row is never restyled for a change
        // of connection: renderDevices() makes a new one instead.
        button->setProperty("selected", connected);
        button->setProperty("borderWidth", connected ? 2 : 1);
        AppTheme::setSurface(button, Surface::Tile);
        button->setCursor(Qt::PointingHandCursor);
        button->setMinimumHeight(64);
        auto *row = new QHBoxLayout(button);
        row->setContentsMargins(12, 8, 12, 8);
        row->setSpacing(12);
        QLabel *icon = KitchenStyle::iconLabel(typeIcon(device.type), 20, button);
        icon->setObjectName(u"printerDeviceIcon"_s);
        icon->setFixedSize(40, 40);
        icon->setProperty("radius", -1);
        if (connected) {
            icon->setProperty("tint", AppTheme::accent());
            icon->setProperty("borderless", true);
        }
        AppTheme::setSurface(icon, connected ? Surface::Tinted : Surface::Subtle);
        AppTheme::setTone(icon, connected ? Tone::Accent : Tone::Secondary);
        auto *text = new QVBoxLayout;
        text->setSpacing(2);
        QLabel *name = label(u"printerDeviceName"_s, device.name, button, 14, QFont::ExtraBold, Tone::Primary);
        // A device without an address shows its name on the second line too.
        QLabel *address = label(u"printerDeviceAddress"_s, device.address.value_or(device.name), button, 12, QFont::Normal, Tone::Secondary);
        text->addWidget(name);
        text->addWidget(address);
        QLabel *mark = KitchenStyle::iconLabel(connected ? KitchenIcons::checkCircle : KitchenIcons::circle, 22, button);
        mark->setObjectName(connected ? u"printerDeviceMarkOn"_s : u"printerDeviceMark"_s);
        if (connected)
            AppTheme::setToneColor(mark, QColor::fromRgba(ThemeColors::green));
        else
            AppTheme::setTone(mark, Tone::Secondary);
        // The labels cover most of the row, so they pass mouse events on and a tap anywhere
        // reaches the button.
        for (QWidget *w : {static_cast<QWidget *>(icon), static_cast<QWidget *>(name), static_cast<QWidget *>(address), static_cast<QWidget *>(mark)})
            w->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(icon);
        row->addLayout(text, 1);
        row->addWidget(mark);
        // The row remembers a position and not a device. That holds because scanDevices() calls
        // renderDevices() after each change to m_devices, so a row's index fits the list it was
        // built from.
        connect(button, &QPushButton::clicked, this, [this, i] { onDeviceTapped(i); });
        m_deviceLayout->addWidget(button);
        button->show();
        // The two lists grow together, so entry i of each belongs to device i.
        m_deviceButtons.append(button);
        m_connectedMarks.append(connected);
    }
    m_deviceLayout->addStretch(1);
}

void PrinterSettingsView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const bool narrow = Responsive::isMobile(this);
    // Sections are moved only when the arrangement really changes; other resizes leave them in
    // place and just set the column width below.
    if (narrow != m_narrow) {
        m_narrow = narrow;
        applyLayout();
    }
    // The left column takes 38 % of the page, rounded down: 380 px of 1000, and 379 px of 999.
    m_leftScroll->setFixedWidth(int(width() * 0.38));
}

void PrinterSettingsView::applyLayout()
{
    // The order here is the order on screen, from top to bottom, in both arrangements.
    QWidget *sections[] = {m_brandingCard, m_typeSelector, m_statusCard, m_queueCard, m_widthSelector, m_autoPrintCard};
    if (m_narrow) {
        // Adding a widget to a layout takes it out of the layout it was in and gives it the new
        // parent, so nothing has to be removed first.
        for (QWidget *section : sections)
            m_narrowLayout->addWidget(section);
        m_narrowLayout->addWidget(m_divider);
        m_narrowLayout->addWidget(m_deviceHeaderRow);
        // The device list alone has a stretch, so it takes the height the sections leave and
        // scrolls within it, and the test button stays below it.
        m_narrowLayout->addWidget(m_deviceScroll, 1);
        m_narrowLayout->addWidget(m_testPage);
        // The narrow column already has side margins of 16, so the header and the list need little
        // or none of their own. The wide branch puts back the values set in the constructor.
        m_deviceHeaderRow->layout()->setContentsMargins(4, 4, 4, 0);
        m_deviceLayout->setContentsMargins(0, 4, 0, 4);
    } else {
        for (QWidget *section : sections)
            m_leftColumn->addWidget(section);
        // The test button belongs to the settings on the left here, while in the narrow
        // arrangement it follows the device list.
        m_leftColumn->addWidget(m_testPage);
        m_leftColumn->addStretch(1);
        m_rightColumn->layout()->addWidget(m_deviceHeaderRow);
        m_rightColumn->layout()->addWidget(m_deviceScroll);
        m_deviceHeaderRow->layout()->setContentsMargins(20, 14, 20, 6);
        m_deviceLayout->setContentsMargins(16, 6, 16, 16);
    }
    // The divider never leaves the narrow column; it separates the settings from the devices
    // there, as the vertical line does in the wide arrangement.
    m_divider->setVisible(m_narrow);
    m_narrowColumn->setVisible(m_narrow);
    m_wide->setVisible(!m_narrow);
    m_leftScroll->setFixedWidth(int(width() * 0.38));
    // Sections keep the visibility the state gave them.
    render(m_state);
}

void PrinterSettingsView::applyLook()
{
    // The colour of the connection's state; the theme makes the mode's fills
    // and legible text of it.
    const bool connected = m_state.isConnected;
    const bool reconnecting = !connected && m_state.isAutoReconnecting;
    const QColor state = QColor::fromRgba(connected ? ThemeColors::green : reconnecting ? ThemeColors::blue : ThemeColors::deepAmber);
    // The card keeps its tint at 45 % opacity, so only the rgb parts are compared. Comparing whole
    // colours would find a difference each time and restyle the card's tree on every render.
    if (m_statusCard->property("tint").value<QColor>().rgb() != state.rgb()) {
        m_statusCard->setProperty("tint", withOpacity(state, 0.45));
        // The badge and the state chip take the full colour, and only the card a faded one. All
        // the properties are set before restyleTree(), so that one pass picks them up together.
        m_statusCard->findChild<QFrame *>(u"printerStatusBadge"_s)->setProperty("tint", state);
        m_stateChip->setProperty("tint", state);
        AppTheme::setToneColor(m_stateChip, state);
        AppTheme::restyleTree(m_statusCard);
    }
    // Each pair is set from the state on every render; showSegmentChosen() ignores the parts that
    // stay the same.
    showSegmentChosen(m_bluetooth, m_state.selectedType == PrinterConnectionType::Bluetooth);
    showSegmentChosen(m_system, m_state.selectedType != PrinterConnectionType::Bluetooth);
    showSegmentChosen(m_width58, m_state.printerWidth == PrinterWidth::Mm58);
    showSegmentChosen(m_width80, m_state.printerWidth == PrinterWidth::Mm80);
}

} // namespace brivanta
