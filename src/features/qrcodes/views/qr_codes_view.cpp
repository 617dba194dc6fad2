/*
 * Builds the QR codes page: a header of actions over two tabs, the first of which draws its
 * figures and cards from qrCodesProvider. The longer actions are coroutines started through
 * runLogged(). Those that change codes call the service and then invalidate the provider, and the
 * watch set up in the constructor redraws the page, so they do not edit m_codes themselves. The
 * page can be destroyed while a coroutine waits, so it is held through a QPointer and tested after
 * the wait before it is used. The container is held by reference and must outlive these
 * coroutines.
 */
#include "features/qrcodes/views/qr_codes_view.h"

#include <algorithm>

#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/network/api_client.h"
#include "core/platform/clipboard.h"
#include "core/platform/link_launcher.h"
#include "core/providers/provider_container.h"
#include "core/theme/app_theme.h"
#include "core/utils/app_parser.h"
#include "core/utils/async_utils.h"
#include "core/widgets/confirm_dialog.h"
#include "core/widgets/progress_spinner.h"
#include "core/widgets/tone_widgets.h"
#include "core/network/api_error_message.h"
#include "features/manager/providers/managed_tables_service.h"
#include "features/qrcodes/providers/qr_code_export.h"
#include "features/qrcodes/providers/qr_codes_service.h"
#include "features/qrcodes/providers/qr_image_fetch.h"
#include "features/qrcodes/views/qr_code_cards.h"
#include "features/qrcodes/views/waiter_calls_tab.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/list_page_frame.h"
#include "shared/widgets/modal_form.h"
#include "shared/widgets/page_messages.h"
#include "shared/widgets/page_tabs.h"
#include "shared/widgets/responsive_grid.h"
#include "shared/widgets/share_files_dialog.h"
#include "shared/widgets/stat_tile.h"
#include "shared/widgets/field_combo_box.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace QrTexts {
const QString title = u"QR Codes"_s;
const QString generated = u"QR code generated successfully."_s;
const QString bulkGenerated = u"QR codes generated successfully."_s;
const QString noActive = u"No active QR codes available to export."_s;
const QString linkCopied = u"Menu link copied."_s;
const QString shareAll = u"Brivanta QR codes"_s;
const QString allTaken = u"All current tables already have active QR codes."_s;
//! Names the codes an export left out (a long table number cut short) and why.
QString notExported(const QList<QRCode> &codes, const QString &reason)
{
    QStringList tables;
    for (const QRCode &code : codes) {
        // A number of up to 24 characters stays whole. One of 30 becomes its first 23 plus the
        // ellipsis, 24 in all, so a long number cannot push the reason out of the message.
        const QString number = code.tableNumber.size() > 24 ? code.tableNumber.left(23) + u"…"_s : code.tableNumber;
        tables << u"Table "_s + number;
    }
    // Both values go in with one arg() call, which fills the places in a single pass. With two
    // chained calls, a table number holding "%2" would be taken for a place to fill.
    return u"Not exported: %1. %2"_s.arg(tables.join(u", "_s), reason);
}
} // namespace QrTexts

namespace {

//! The widest the preview gets, and what it leaves of the window beside it.
constexpr int QrPreviewWidth = 420;
// Taken off twice, once for each side: a window 400 wide leaves 400 - 32 = 368 for the dialog,
// while one 1000 wide leaves 968 and QrPreviewWidth decides.
constexpr int QrPreviewWindowMargin = 16;
const QColor QrIndigo = QColor::fromRgba(ThemeColors::indigo);
const QColor QrGreen = QColor::fromRgba(ThemeColors::emerald);

//! A code can be previewed and exported once the backend gave it a uuid
//! (a code made offline has none until it synced).
bool isSynced(const QRCode &code)
{
    return code.id > 0 && !code.uuid.isEmpty();
}

// Lays the spinner over the left end of the button, where the glyph otherwise stands. It starts
// hidden; setBulkGenerating() and setExporting() show it and blank the glyph at the same time, so
// the two do not overlap.
void putSpinner(ToneButton *button, ProgressSpinner *spinner)
{
    auto *layout = new QHBoxLayout(button);
    layout->setContentsMargins(12, 0, 0, 0);
    layout->addWidget(spinner, 0, Qt::AlignVCenter | Qt::AlignLeft);
    layout->addStretch();
    spinner->hide();
}

// A free function that needs the container but not the page, so the list is still refreshed when
// the page closes during the request. If generateQR() throws, the invalidate is skipped and the
// exception goes on to whoever awaits this task.
QCoro::Task<> generateAndRefresh(ProviderContainer &container, qint64 tableId, QString tableNumber)
{
    auto service = container.read(qrCodesServiceProvider);
    QCoro::Task<> generating = service->generateQR(tableId, tableNumber);
    co_await std::move(generating);
    container.invalidate(qrCodesProvider);
}

//! The code's image, its table and its link, with Copy Link, Open Menu and
//! Export. Named "qrPreviewDialog"; "qrImage", "previewTable", "previewLink",
//! "copyLinkButton", "openMenuButton", "exportButton".
class PreviewDialog : public QDialog
{
public:
    // Builds the whole dialog from the download and starts loading the picture last. The dialog is
    // a child of the page and deletes itself on close, so callers must not keep a plain pointer to
    // it.
    PreviewDialog(QRCodesView *page, ProviderContainer &container, const QRCode &code, const QRCodeDownload &download)
        : QDialog(page)
    {
        setObjectName(u"qrPreviewDialog"_s);
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(u"Table "_s + download.tableNumber);
        // Inside the window it opens over, less a margin on each side.
        const int widest = std::min(QrPreviewWidth, page->window()->width() - 2 * QrPreviewWindowMargin);
        setMaximumWidth(widest);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->setSpacing(14);
        auto *title = new QLabel(u"Table "_s + download.tableNumber, this);
        title->setObjectName(u"previewTable"_s);
        title->setFont(AppTheme::font(20, QFont::Black));
        AppTheme::setTone(title, Tone::Default);
        title->setAlignment(Qt::AlignCenter);
        layout->addWidget(title);
        auto *image = new QLabel(this);
        image->setObjectName(u"qrImage"_s);
        image->setFixedSize(260, 260);
        image->setAlignment(Qt::AlignCenter);
        // The picture is stretched to the fixed 260 by 260 label, whatever size the backend drew
        // it in.
        image->setScaledContents(true);
        AppTheme::setSurface(image, Surface::Tile);
        layout->addWidget(image, 0, Qt::AlignHCenter);
        // A link is one long word: it breaks anywhere, over a few lines at
        // most (Copy Link takes it whole).
        auto *link = new ElidedLabel(download.url, this);
        link->setObjectName(u"previewLink"_s);
        link->setFont(AppTheme::font(12, QFont::DemiBold));
        link->setLineLimit(3);
        link->setAlignment(Qt::AlignCenter);
        link->setToolTip(download.url);
        AppTheme::setTone(link, Tone::Secondary);
        layout->addWidget(link);

        auto *buttons = new QGridLayout;
        buttons->setSpacing(10);
        auto *copy = new ToneButton(u"Copy Link"_s, StatusTone::Accent, ToneButton::Look::Outlined, this);
        copy->setObjectName(u"copyLinkButton"_s);
        copy->setGlyph(QrGlyph::copy);
        auto *open = new ToneButton(u"Open Menu"_s, StatusTone::Accent, ToneButton::Look::Outlined, this);
        open->setObjectName(u"openMenuButton"_s);
        open->setGlyph(QrGlyph::openLink);
        auto *exporting = new ToneButton(u"Export"_s, StatusTone::Accent, ToneButton::Look::Filled, this);
        exporting->setObjectName(u"exportButton"_s);
        exporting->setGlyph(QrGlyph::share);
        // One row where the three fit beside each other, else Export under
        // the other two, as wide as both.
        int row = 0;
        for (QWidget *button : {static_cast<QWidget *>(copy), static_cast<QWidget *>(open), static_cast<QWidget *>(exporting)}) {
            // The style can change fonts and padding when a widget is polished, which normally
            // happens at first show. Without this the size hints summed here could be too small,
            // and the row would be judged to fit when it does not.
            button->ensurePolished();
            row += button->sizeHint().width();
        }
        const QMargins margins = layout->contentsMargins();
        // Hints of 100, 110 and 90 with two gaps of 10 need 320. At the full width of 420 there
        // are 420 - 48 = 372 to use, so they share a row; in a window 360 wide, 328 - 48 = 280 is
        // too little and Export moves down.
        if (row + 2 * buttons->horizontalSpacing() <= widest - margins.left() - margins.right()) {
            buttons->addWidget(copy, 0, 0);
            buttons->addWidget(open, 0, 1);
            buttons->addWidget(exporting, 0, 2);
        } else {
            buttons->addWidget(copy, 0, 0);
            buttons->addWidget(open, 0, 1);
            buttons->addWidget(exporting, 1, 0, 1, 2);
        }
        layout->addLayout(buttons);

        // The button handlers close the dialog first and then use the page. Closing only schedules
        // the deletion, so their captured values stay valid to the end of the handler, and the
        // QPointer tells whether the page still exists.
        const QPointer<QRCodesView> owner = page;
        const QString url = download.url;
        auto clipboard = container.read(clipboardProvider);
        connect(copy, &QPushButton::clicked, this, [this, owner, url, clipboard] {
            clipboard->setText(url);
            close();
            if (owner)
                PageMessages::plain(owner, QrTexts::linkCopied);
        });
        connect(open, &QPushButton::clicked, this, [this, owner, url] {
            close();
            if (owner)
                owner->openMenuLink(url);
        });
        // The export runs as a coroutine of the page, not of the dialog, so it goes on after the
        // dialog has closed. It works from the handler's own copy of the code.
        connect(exporting, &QPushButton::clicked, this, [this, owner, code] {
            close();
            if (owner)
                runLogged(u"Export QR"_s, owner->shareQr(code));
        });
        // Two addresses are in play: the picture comes from qrDataUrl, while the label, Copy Link
        // and Open Menu use url. The load starts once the "qrImage" label exists, because
        // loadImage() looks it up by name.
        runLogged(u"QR Image"_s, loadImage(this, container.read(ApiClient::provider), download.qrDataUrl));
    }

private:
    // Static, so that nothing here reaches the dialog except through the QPointer. When the fetch
    // throws, the exception goes to the runLogged() call that started it and the label simply
    // stays without a picture.
    static QCoro::Task<> loadImage(QDialog *dialog, std::shared_ptr<ApiClient> api, QString address)
    {
        QPointer<QDialog> self = dialog;
        // A local of the coroutine, so the object and its share of the ApiClient last until the
        // reply has come, even if the dialog is closed meanwhile.
        QrImageFetch fetch(std::move(api));
        QCoro::Task<QByteArray> fetching = fetch.fetch(address);
        const QByteArray png = co_await std::move(fetching);
        // The dialog may have been closed and deleted during the download.
        if (!self)
            co_return;
        QPixmap pixmap;
        // Naming the format keeps the decoder to PNG, in line with the signature test in fetch().
        // Data that starts like a PNG but cannot be decoded leaves the pixmap null.
        pixmap.loadFromData(png, "PNG");
        if (auto *image = self->findChild<QLabel *>(u"qrImage"_s))
            image->setPixmap(pixmap);
    }
};

} // namespace

QRCodesView::QRCodesView(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
{
    setObjectName(u"qrCodesView"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildHeader(layout);
    m_tabs = new PageTabs(this);
    m_tabs->setObjectName(u"qrTabs"_s);
    m_tabs->addTab(buildQrTab(), u"QR Codes"_s);
    m_tabs->addTab(new WaiterCallsTab(container, this), u"Waiter Calls"_s);
    layout->addWidget(m_tabs, 1);

    // Set up last, because the handler uses the actions, figures, grid and list frame that
    // buildHeader() and buildQrTab() create.
    container.watch(qrCodesProvider, this, [this](const AsyncValue<QList<QRCode>> &value) {
        // Hidden until there is data: Export All works from m_codes, which is filled below in this
        // same handler.
        m_actions->setVisible(value.hasData());
        const ListState state = listStateOf(value, value.hasData() && value.data->isEmpty());
        // In the other states m_codes and the cards are left as they were; only the list frame is
        // told of the new state. An empty list goes through renderCodes() too, since that is what
        // shows the empty look and sets the figures to 0.
        if (state == ListState::Data || state == ListState::Empty) {
            m_codes = value.data.value_or(QList<QRCode>());
            renderCodes();
        }
        m_qrList->showList(state, u"Failed to load"_s);
    });
}

// Creates the title, the three action buttons and their spinners without giving them a place in a
// grid. placeHeader() does that, here for the first time and again when the width calls for
// another arrangement.
void QRCodesView::buildHeader(QVBoxLayout *layout)
{
    m_header = new QWidget(this);
    m_header->setObjectName(u"qrHeader"_s);
    AppTheme::setSurface(m_header, Surface::AppBar);
    auto *grid = new QGridLayout(m_header);
    grid->setContentsMargins(20, 14, 20, 14);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    m_title = new QLabel(QrTexts::title, m_header);
    m_title->setFont(AppTheme::font(20, QFont::Black));

    m_actions = new QWidget(m_header);
    m_actions->setObjectName(u"qrActions"_s);
    // Installed on m_actions by its constructor and left empty here; placeHeader() gets it back
    // through m_actions->layout() and relies on it being a grid.
    new QGridLayout(m_actions);
    m_generateButton = new ToneButton(u"Generate"_s, StatusTone::Accent, ToneButton::Look::Outlined, m_actions);
    m_generateButton->setObjectName(u"generateButton"_s);
    m_generateButton->setGlyph(QrGlyph::add);
    connect(m_generateButton, &QPushButton::clicked, this, [this] { runLogged(u"Generate QR"_s, openGenerateDialog()); });
    m_bulkButton = new ToneButton(u"Bulk Generate"_s, StatusTone::Accent, ToneButton::Look::Outlined, m_actions);
    m_bulkButton->setObjectName(u"bulkGenerateButton"_s);
    m_bulkButton->setGlyph(QrGlyph::autoMode);
    m_bulkSpinner = new ProgressSpinner(14, m_bulkButton);
    m_bulkSpinner->setObjectName(u"bulkSpinner"_s);
    putSpinner(m_bulkButton, m_bulkSpinner);
    connect(m_bulkButton, &QPushButton::clicked, this, [this] { runLogged(u"Bulk Generate QR"_s, bulkGenerate()); });
    m_exportButton = new ToneButton(u"Export All"_s, StatusTone::Accent, ToneButton::Look::Filled, m_actions);
    m_exportButton->setObjectName(u"exportAllButton"_s);
    m_exportButton->setGlyph(QrGlyph::share);
    m_exportSpinner = new ProgressSpinner(14, m_exportButton, AppTheme::onFill());
    m_exportSpinner->setObjectName(u"exportSpinner"_s);
    putSpinner(m_exportButton, m_exportSpinner);
    // The list is passed by value, so the export works on the codes as they were at the click even
    // if a refresh replaces m_codes meanwhile.
    connect(m_exportButton, &QPushButton::clicked, this, [this] { runLogged(u"Export All QR"_s, shareAllActiveQrs(m_codes)); });
    for (ToneButton *button : {m_generateButton, m_bulkButton, m_exportButton})
        button->setMinimumWidth(0);
    m_actions->hide();
    // Must follow the creation of the title, the actions box and all three buttons, since
    // placeHeader() uses them without testing for null.
    placeHeader(width());
    layout->addWidget(m_header);
}

void QRCodesView::placeHeader(int width)
{
    // Mode 0 puts title and buttons on one line. Mobile widths put the buttons under the title:
    // from 560 up in one row (mode 1), from 559 down with Export on a row of its own (mode 2).
    const int mode = !Responsive::isMobile(double(width)) ? 0 : width >= 560 ? 1 : 2;
    // Resize events come in quick succession while a window is dragged, so the grids are rebuilt
    // only when the mode really changes.
    if (mode == m_headerMode)
        return;
    m_headerMode = mode;
    auto *grid = static_cast<QGridLayout *>(m_header->layout());
    auto *actions = static_cast<QGridLayout *>(m_actions->layout());
    // Taking a widget out of a grid does not delete it or change its parent, so the buttons keep
    // their connections, enabled state and spinners while they are moved.
    grid->removeWidget(m_title);
    grid->removeWidget(m_actions);
    for (ToneButton *button : {m_generateButton, m_bulkButton, m_exportButton})
        actions->removeWidget(button);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(8);
    // Stretch per column is 0, 0, 0 in mode 0, where the buttons keep their natural width at the
    // right; 1, 1, 1 in mode 1; and 1, 1, 0 in mode 2, so the unused third column takes no share
    // of the width.
    for (int column = 0; column < 3; ++column)
        actions->setColumnStretch(column, mode == 0 || (mode == 2 && column == 2) ? 0 : 1);
    if (mode == 0) {
        grid->addWidget(m_title, 0, 0);
        grid->addWidget(m_actions, 0, 1, Qt::AlignRight);
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(1, 0);
    } else {
        grid->addWidget(m_title, 0, 0);
        grid->addWidget(m_actions, 1, 0);
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(1, 0);
    }
    actions->addWidget(m_generateButton, 0, 0);
    actions->addWidget(m_bulkButton, 0, 1);
    // Export spans both columns of the second row, as wide as the two buttons above it together.
    if (mode == 2)
        actions->addWidget(m_exportButton, 1, 0, 1, 2);
    else
        actions->addWidget(m_exportButton, 0, 2);
}

void QRCodesView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeHeader(width());
}

// Builds one scrolling column: the two figures, the empty look and the card grid. The last two are
// both created here, and renderCodes() shows one of them at a time.
QWidget *QRCodesView::buildQrTab()
{
    m_qrList = new ListPageFrame(this);
    // Refresh only invalidates the provider; the new codes arrive through the watch in the
    // constructor, like those after a change.
    m_qrList->addToBarEnd(m_qrList->setRefresh([this] { m_container.invalidate(qrCodesProvider); }));

    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"qrList"_s);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *list = new QWidget(scroll);
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(16);
    m_totalTile = new StatTile(u"Total Codes"_s, u"0"_s, QrGlyph::qrCode, QrIndigo, list);
    m_totalTile->setObjectName(u"totalCodesTile"_s);
    m_activeTile = new StatTile(u"Active Codes"_s, u"0"_s, QrGlyph::active, QrGreen, list);
    m_activeTile->setObjectName(u"activeCodesTile"_s);
    tiles->addWidget(m_totalTile, 1);
    tiles->addWidget(m_activeTile, 1);
    column->addLayout(tiles);
    column->addSpacing(24);

    m_empty = new QWidget(list);
    m_empty->setObjectName(u"qrEmpty"_s);
    auto *emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setContentsMargins(0, 80, 0, 0);
    auto *emptyIcon = new GlyphLabel(QrGlyph::qrCode, 64, StatusTone::Muted, m_empty);
    emptyIcon->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyIcon);
    auto *emptyText = new QLabel(u"No QR codes generated yet"_s, m_empty);
    emptyText->setAlignment(Qt::AlignCenter);
    AppTheme::setTone(emptyText, Tone::Secondary);
    emptyLayout->addWidget(emptyText);
    column->addWidget(m_empty);

    // The callback ignores the width it is offered and measures the grid itself. While m_grid is
    // null, as in a call made before the new object is assigned, the width counts as 0 and
    // qrGridColumns() answers 1.
    m_grid = new ResponsiveGrid([this](double) { return qrGridColumns(m_grid ? m_grid->width() : 0); }, list);
    m_grid->setObjectName(u"qrGrid"_s);
    // Each row as tall as its cards: a card holds no picture, so a fixed
    // shape would only add blank above its chips, more the narrower it is.
    m_grid->setAspectRatio(0);
    m_grid->setSpacing(16);
    m_grid->setMargins(0, 0, 100);
    column->addWidget(m_grid);
    column->addStretch();
    scroll->setWidget(list);
    // The empty look is drawn inside the list, under the figures.
    m_qrList->setDataView(scroll);
    return m_qrList;
}

// Redraws the tab from m_codes with new cards for the whole list, as a card cannot be updated in
// place. The total counts inactive codes too: five codes of which three are active show 5 and 3.
void QRCodesView::renderCodes()
{
    const qsizetype active = std::count_if(m_codes.cbegin(), m_codes.cend(), [](const QRCode &c) { return c.isActive; });
    m_totalTile->setValue(QString::number(m_codes.size()));
    m_activeTile->setValue(QString::number(active));
    m_empty->setVisible(m_codes.isEmpty());
    m_grid->setVisible(!m_codes.isEmpty());
    QList<QWidget *> cards;
    // The card callbacks hold the page through this pointer, not as a plain this, so a late click
    // on a card finds null instead of a deleted page.
    const QPointer<QRCodesView> self = this;
    for (const QRCode &code : std::as_const(m_codes)) {
        cards << new QrCodeCard(
            code,
            [self](const QRCode &c) {
                // The card already hides its Preview chip for a code that is not synced; the test
                // here keeps previewQr() from asking for an empty uuid if the callback is reached
                // another way.
                if (self && isSynced(c))
                    runLogged(u"Preview QR"_s, self->previewQr(c));
            },
            [self](const QRCode &c) {
                if (self)
                    runLogged(u"Delete QR"_s, self->deleteQr(c));
            },
            [self](std::optional<QString> url) {
                if (self)
                    self->openMenuLink(url);
            });
    }
    m_grid->setItems(cards);
}

// Shared end of the failing actions: they store the exception in their catch block and call this
// once they know that the page still exists.
void QRCodesView::showFailure(std::exception_ptr failure)
{
    PageMessages::plain(this, getApiErrorMessage(failure));
}

// Must be called in pairs, true before the request and false after it, on success and on failure
// alike. The disabled button is what keeps a second click from starting another run.
void QRCodesView::setBulkGenerating(bool busy)
{
    m_isBulkGenerating = busy;
    m_bulkButton->setEnabled(!busy);
    m_bulkButton->setGlyph(busy ? QChar() : QrGlyph::autoMode);
    m_bulkSpinner->setVisible(busy);
}

// Same pairing as setBulkGenerating(): a path that returned without the closing false while the
// page is alive would leave Export All disabled.
void QRCodesView::setExporting(bool busy)
{
    m_isExporting = busy;
    m_exportButton->setEnabled(!busy);
    m_exportButton->setGlyph(busy ? QChar() : QrGlyph::share);
    m_exportSpinner->setVisible(busy);
}

// An absent link is ignored without a message, so Open on a card that shows "No link" does
// nothing.
void QRCodesView::openMenuLink(std::optional<QString> url)
{
    if (url)
        m_container.read(linkLauncherProvider)->openWebLink(*url);
}

// The code is taken by value because the card that started this can be replaced by a refresh while
// the download is awaited.
QCoro::Task<> QRCodesView::previewQr(QRCode code)
{
    QPointer<QRCodesView> self = this;
    // Taken before the first wait: after it, reading m_container would go through a page that may
    // be gone.
    ProviderContainer &container = m_container;
    std::exception_ptr failure;
    try {
        auto service = container.read(qrCodesServiceProvider);
        QCoro::Task<QRCodeDownload> downloading = service->downloadQR(code.uuid);
        const QRCodeDownload download = co_await std::move(downloading);
        if (!self)
            co_return;
        // The page becomes the parent, so the dialog is made only after the test above. open()
        // returns at once, and this coroutine ends while the dialog is still showing.
        auto *dialog = new PreviewDialog(self, container, code, download);
        declareFrame(dialog, FrameId("qrCodes.preview"));
        dialog->open();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self)
        self->showFailure(failure);
}

QCoro::Task<> QRCodesView::deleteQr(QRCode code)
{
    QPointer<QRCodesView> self = this;
    ProviderContainer &container = m_container;
    ConfirmRequest request{u"Delete QR Code"_s, u"Delete the QR code for Table "_s + code.tableNumber + u'?', u"Delete"_s, u"Cancel"_s, true};
    request.frameId = FrameId("qrCodes.delete");
    QCoro::Task<FormAnswer> asking = askConfirmation(this, request, QrGlyph::remove);
    const FormAnswer answer = co_await std::move(asking);
    // Anything but a clear confirmation ends here with nothing sent. The page is not tested,
    // because the deletion needs just the container and goes ahead even if the page closed after
    // the answer.
    if (answer != FormAnswer::Confirmed)
        co_return;
    std::exception_ptr failure;
    try {
        auto service = container.read(qrCodesServiceProvider);
        QCoro::Task<> removing = service->deleteQR(code.id);
        co_await std::move(removing);
        // Reached only when deleteQR() did not throw, so after a failure the card stays. On
        // success the refreshed list no longer depends on this page being open.
        container.invalidate(qrCodesProvider);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self)
        self->showFailure(failure);
}

QCoro::Task<> QRCodesView::bulkGenerate()
{
    QPointer<QRCodesView> self = this;
    ProviderContainer &container = m_container;
    ConfirmRequest request{u"Bulk Generate QR Codes"_s, u"Generate QR codes for all tables that do not already have one?"_s, u"Generate"_s,
                           u"Cancel"_s, false};
    request.frameId = FrameId("qrCodes.bulkGenerate");
    QCoro::Task<FormAnswer> asking = askConfirmation(this, request, QrGlyph::autoMode);
    const FormAnswer answer = co_await std::move(asking);
    // Unlike deleteQr(), this stops when the page is gone even after a yes, because the next step
    // changes its button.
    if (answer != FormAnswer::Confirmed || !self)
        co_return;
    self->setBulkGenerating(true);
    std::exception_ptr failure;
    try {
        auto service = container.read(qrCodesServiceProvider);
        QCoro::Task<> generating = service->bulkGenerateQR();
        co_await std::move(generating);
        // The codes are refreshed whether or not the page still exists; just the message needs it.
        container.invalidate(qrCodesProvider);
        if (self)
            PageMessages::plain(self, QrTexts::bulkGenerated);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        self->showFailure(failure);
    // Reached after success and failure alike, since the catch block stores the exception instead
    // of leaving the function. A page destroyed meanwhile has no button to free and returned
    // above.
    self->setBulkGenerating(false);
}

// Writes the code's image to a file and hands its path to the share sheet. Both steps go through
// the container, so the sheet is still asked for when the page has closed; the page is needed only
// to show a failure.
QCoro::Task<> QRCodesView::shareQr(QRCode code)
{
    QPointer<QRCodesView> self = this;
    ProviderContainer &container = m_container;
    std::exception_ptr failure;
    try {
        QCoro::Task<QString> writing = QrCodeExport::writeFile(container, code);
        const QString path = co_await std::move(writing);
        container.read(shareSheetProvider)->share({path}, u"QR code for Table "_s + code.tableNumber);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self)
        self->showFailure(failure);
}

QCoro::Task<> QRCodesView::shareAllActiveQrs(QList<QRCode> codes)
{
    QPointer<QRCodesView> self = this;
    ProviderContainer &container = m_container;
    QList<QRCode> kept;
    for (const QRCode &code : std::as_const(codes)) {
        // An inactive code is left out, and so is an active one made offline, which has no uuid
        // yet. Neither is listed as failed afterwards; that message covers codes whose export was
        // tried.
        if (code.isActive && isSynced(code))
            kept << code;
    }
    // Returns before setExporting(true), so there is no busy state to undo.
    if (kept.isEmpty()) {
        PageMessages::plain(this, QrTexts::noActive);
        co_return;
    }
    setExporting(true);
    std::exception_ptr failure;
    // Declared outside the try block because the paths and failures it carries are read again
    // after it.
    QrCodeExport::Run run;
    try {
        QCoro::Task<QrCodeExport::Run> writing = QrCodeExport::writeFiles(container, kept);
        run = co_await std::move(writing);
        // The codes that were written are shared even when others failed.
        if (!run.paths.isEmpty())
            container.read(shareSheetProvider)->share(run.paths, QrTexts::shareAll);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // An exception from the whole run comes first. Otherwise codes that failed one by one are
    // named with the first reason: of five codes with two failures, three files are shared and the
    // message names the other two.
    if (failure)
        self->showFailure(failure);
    else if (!run.failed.isEmpty())
        PageMessages::plain(self, QrTexts::notExported(run.failed, getApiErrorMessage(run.firstFailure)));
    self->setExporting(false);
}

// Opens the table picker, keeps it in step with the two providers while it is open, and waits for
// the form to end. The widgets are built first, then rebuild() fills them, then the form takes
// over the buttons and the saving.
QCoro::Task<> QRCodesView::openGenerateDialog()
{
    QPointer<QRCodesView> self = this;
    ProviderContainer &container = m_container;
    auto *content = new QWidget;
    content->setObjectName(u"generateQrDialog"_s);
    content->setWindowTitle(u"Generate QR Code"_s);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(0);
    auto *title = new QLabel(u"Generate QR Code"_s, content);
    title->setFont(AppTheme::font(22, QFont::Black));
    AppTheme::setTone(title, Tone::Default);
    layout->addWidget(title);
    layout->addSpacing(18);
    auto *states = new QStackedWidget(content);
    auto *loading = new QWidget(states);
    loading->setFixedHeight(220);
    (new QVBoxLayout(loading))->addWidget(new ProgressSpinner(28, loading), 0, Qt::AlignCenter);
    auto *failed = new QLabel(u"Failed to load tables"_s, states);
    failed->setObjectName(u"tablesFailed"_s);
    failed->setFixedHeight(220);
    failed->setAlignment(Qt::AlignCenter);
    failed->setFont(AppTheme::font(14, QFont::Bold));
    auto *picker = new QWidget(states);
    auto *pickerLayout = new QVBoxLayout(picker);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    auto *combo = new FieldComboBox(picker);
    combo->setObjectName(u"tableCombo"_s);
    combo->setPlaceholderText(u"Select a table"_s);
    auto *allTaken = new QLabel(QrTexts::allTaken, picker);
    allTaken->setObjectName(u"allTablesTaken"_s);
    allTaken->setWordWrap(true);
    allTaken->setFont(AppTheme::font(14, QFont::DemiBold));
    AppTheme::setTone(allTaken, Tone::Secondary);
    pickerLayout->addWidget(combo);
    pickerLayout->addWidget(allTaken);
    // The order matters: rebuild() picks a page by number, 0 for loading, 1 for failed and 2 for
    // the picker.
    states->addWidget(loading);
    states->addWidget(failed);
    states->addWidget(picker);
    layout->addWidget(states);
    layout->addSpacing(20);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto *cancel = new ToneButton(u"Cancel"_s, StatusTone::Accent, ToneButton::Look::Outlined, content);
    cancel->setObjectName(u"cancelButton"_s);
    auto *confirm = new ToneButton(u"Generate"_s, StatusTone::Accent, ToneButton::Look::Filled, content);
    confirm->setObjectName(u"confirmButton"_s);
    buttons->addWidget(cancel, 1);
    buttons->addWidget(confirm, 1);
    layout->addLayout(buttons);

    // The tables offered, worked out again whenever the tables or the codes change.
    ProviderContainer *c = &container;
    // Captures plain pointers to widgets under content, so it must not run once content is
    // destroyed; both watches below are therefore bound to content.
    auto rebuild = [c, states, combo, allTaken, confirm]() {
        const AsyncValue<QList<JsonMap>> tables = c->read(managedTablesProvider);
        if (!tables.hasData()) {
            // With no data yet, an error shows the failed page and anything else the spinner.
            // Generate is disabled in both cases, as there is no table to choose.
            states->setCurrentIndex(tables.hasError() ? 1 : 0);
            confirm->setEnabled(false);
            return;
        }
        QStringList taken;
        const AsyncValue<QList<QRCode>> codes = c->read(qrCodesProvider);
        // Tables are matched by number text, and an inactive code does not hold its table back.
        // Until the codes have loaded this list is empty and no table is left out; the watch on
        // the codes runs rebuild() again when they arrive.
        for (const QRCode &code : codes.data.value_or(QList<QRCode>())) {
            if (code.isActive)
                taken << code.tableNumber;
        }
        // Read before clear(), which would lose it. A refresh in the background must not undo what
        // the user has picked.
        const QVariant chosen = combo->currentData();
        combo->clear();
        for (const JsonMap &row : *tables.data) {
            const JsonValue number = row.value(u"table_number"_s);
            const QString text = Json::isAbsentOrNull(number) ? QString() : Json::textOf(number);
            // With tables 1, 2 and 3 and an active code for 2, the picker offers 1 and 3. A row
            // without a number is compared, and offered, as empty text.
            if (taken.contains(text))
                continue;
            const JsonValue status = row.value(u"status"_s);
            // A status that is missing, empty or not a string is shown as "Available".
            const QString statusText = status.isString() && !status.toString().isEmpty() ? status.toString() : u"Available"_s;
            const JsonValue id = row.value(u"id"_s);
            // The item carries the pair of id and number that the check below unpacks. A row with
            // id 12 and number 5 reads "Table 5 (Available)" and holds 12 and "5"; an id stored as
            // a double is turned into an integer first.
            combo->addItem(u"Table %1 (%2)"_s.arg(text, statusText), QVariantList{id.isDouble() ? AppParser::truncateToInt(id.toDouble()) : id.toInteger(), text});
        }
        // Finds the earlier choice by its id and number. If that table is no longer offered,
        // findData() gives -1, which leaves nothing selected and the placeholder showing.
        combo->setCurrentIndex(chosen.isValid() ? combo->findData(chosen) : -1);
        const bool offered = combo->count() > 0;
        combo->setVisible(offered);
        allTaken->setVisible(!offered);
        // Enabled as soon as one table is offered, even with none chosen; the check below deals
        // with that case.
        confirm->setEnabled(offered);
        states->setCurrentIndex(2);
    };
    // Either provider can change the offer: the tables add or remove rows, and the codes decide
    // which rows are taken.
    container.watch(managedTablesProvider, content, [rebuild](const AsyncValue<QList<JsonMap>> &) { rebuild(); });
    container.watch(qrCodesProvider, content, [rebuild](const AsyncValue<QList<QRCode>> &) { rebuild(); });

    QPointer<ModalForm> form = ModalForm::open(this, content, ModalForm::Presentation::Dialog, 460);
    declareFrame(form->frame(), FrameId("qrCodes.generate"));
    form->setButtons(confirm, cancel);
    const auto check = [c, combo]() {
        const QVariantList chosen = combo->currentData().toList();
        // With nothing chosen the item data is an invalid QVariant, whose list is empty, so the
        // size is 0 and the form refuses with an empty text.
        if (chosen.size() != 2)
            return EditorCheck::refuse(QString());
        const qint64 tableId = chosen.at(0).toLongLong();
        const QString number = chosen.at(1).toString();
        // The id and number are copied into the saving function, so a rebuild of the picker during
        // the request cannot change which table is sent.
        return EditorCheck::saveWith([c, tableId, number] { return generateAndRefresh(*c, tableId, number); });
    };
    const auto onFailure = [self](std::exception_ptr failure) {
        if (self)
            self->showFailure(failure);
    };
    QCoro::Task<bool> saving = saveWhileOpen(form, check, onFailure);
    // The function stays suspended here, with check and onFailure alive in its frame, until the
    // form is done. The success message needs both a true result and a page that still exists.
    const bool saved = co_await std::move(saving);
    if (saved && self)
        PageMessages::plain(self, QrTexts::generated);
}

} // namespace brivanta
