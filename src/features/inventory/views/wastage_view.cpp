/*
 * Shows a filtered, paged log of wasted stock under this month's loss, and runs the dialogs that
 * add and delete entries. The reason filter and the page number form the query; changing either
 * replaces the watch on the log provider, and the watch callbacks redraw the whole column from the
 * providers' current values. Adding and deleting run as coroutines that call the inventory service
 * and, on success, invalidate the providers instead of editing the cards. The view can be gone
 * when such a coroutine resumes, so each one tests a guarded pointer after its wait.
 */
#include "features/inventory/views/wastage_view.h"

#include <algorithm>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/providers/provider_container.h"
#include "core/theme/app_theme.h"
#include "core/utils/async_utils.h"
#include "core/utils/money.h"
#include "core/widgets/confirm_dialog.h"
#include "core/widgets/progress_spinner.h"
#include "core/widgets/tone_widgets.h"
#include "features/inventory/models/inventory_formats.h"
#include "features/inventory/providers/inventory_service.h"
#include "features/inventory/views/inventory_widgets.h"
#include "shared/widgets/field_combo_box.h"
#include "shared/widgets/form_fields.h"
#include "shared/widgets/modal_form.h"
#include "shared/widgets/page_messages.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

namespace WastageGlyph {
// These code points lie in Unicode's Private Use Area, so they draw as icons only in a font that
// assigns them glyphs.
constexpr QChar wastage{0xE16C};
constexpr QChar filter{0xE152};
constexpr QChar filterOff{0xE3E0};
constexpr QChar remove{0xE872};
} // namespace WastageGlyph

//! A small label above a bold value.
QWidget *wastageMetaCell(const QString &label, const QString &value, const QString &name, QWidget *parent)
{
    // The object name goes to the value label, not to the cell, so a lookup by name finds the text
    // itself. The parent owns the cell, and the cell owns both labels.
    auto *cell = new QWidget(parent);
    auto *column = new QVBoxLayout(cell);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto *caption = new QLabel(label, cell);
    caption->setFont(AppTheme::font(11));
    AppTheme::setTextRole(caption, u"secondary"_s);
    column->addWidget(caption);
    auto *text = new QLabel(value, cell);
    text->setObjectName(name);
    text->setFont(AppTheme::font(14, QFont::Bold));
    column->addWidget(text);
    return cell;
}

} // namespace

WastageView::WastageView(ProviderContainer &container, QWidget *parent)
    : ListPageFrame(parent)
    , m_c(container)
{
    setObjectName(u"wastageView"_s);
    m_filterButton = InventoryWidgets::iconButton(WastageGlyph::filter, StatusTone::Muted, u"Filters"_s, u"filterButton"_s, this);
    barLayout()->addWidget(
        InventoryWidgets::header(u"Wastage"_s, u"Track inventory loss and restore stock when needed."_s, {m_filterButton}, this));
    addToBarEnd(setRefresh([this] { refresh(); }));
    ToneButton *add = setAddButton(u"Log Wastage"_s, [this] { runLogged(u"Wastage Dialog"_s, openWastageDialog()); });
    add->setObjectName(u"logWastageButton"_s);
    m_filtersCard = new CardFrame(this, 12);
    m_filtersCard->setObjectName(u"filtersCard"_s);
    auto *filterRow = new QHBoxLayout(m_filtersCard);
    filterRow->setContentsMargins(14, 10, 14, 10);
    auto *label = new QLabel(u"Reason Filter"_s, m_filtersCard);
    label->setFont(AppTheme::font(13, QFont::DemiBold));
    filterRow->addWidget(label);
    m_filter = new QComboBox(m_filtersCard);
    m_filter->setObjectName(u"reasonFilter"_s);
    // The item data, not the visible text, is what setReasonFilter() receives; "all" is the key
    // that query() turns into no reason at all.
    m_filter->addItem(u"All Reasons"_s, u"all"_s);
    for (const QString &reason : reasons())
        m_filter->addItem(reason, reason);
    filterRow->addWidget(m_filter, 1);
    // Hidden to match the initial m_showFilters; toggleFilters() changes the two together.
    m_filtersCard->setVisible(false);
    auto *filterBox = new QWidget(this);
    auto *filterMargins = new QVBoxLayout(filterBox);
    filterMargins->setContentsMargins(16, 0, 16, 8);
    filterMargins->addWidget(m_filtersCard);
    barLayout()->addWidget(filterBox);
    // activated fires only when the user picks an item, so the setCurrentIndex() call inside
    // setReasonFilter() does not come back here.
    connect(m_filter, &QComboBox::activated, this, [this](int index) { setReasonFilter(m_filter->itemData(index).toString()); });
    connect(m_filterButton, &QToolButton::clicked, this, [this] { toggleFilters(); });
    // Has to exist before the watches below, because render() fills this column.
    m_rows = InventoryWidgets::scrollingColumn(this);
    // This watch lasts as long as the view, since the summary does not depend on the filter or the
    // page. The watch on the log does, so watchQuery() keeps it separately.
    m_c.watch(wastageSummaryProvider, this, [this](const AsyncValue<WastageSummary> &) { render(); });
    watchQuery();
}

const QStringList &WastageView::reasons()
{
    // Built once on the first call, so the returned reference stays valid. These texts are the
    // filter keys and also the reason sent when an entry is logged, so rewording one changes the
    // data as well as the label.
    static const QStringList all{u"Spoilage"_s, u"Expired"_s, u"Damaged"_s, u"Theft"_s, u"Other"_s};
    return all;
}

WastageQuery WastageView::query() const
{
    // The filter "Theft" on page 2 gives {"Theft", 2}, while "all" on page 2 gives {no value, 2}.
    return WastageQuery{m_reasonFilter == u"all" ? std::nullopt : std::optional<QString>(m_reasonFilter), m_page};
}

void WastageView::setReasonFilter(const QString &reason)
{
    m_reasonFilter = reason;
    // The old page number may lie past the end of the newly filtered log.
    m_page = 1;
    // Keeps the box in step when the filter is set from code. For a key that is not in the box,
    // findData() gives -1, which leaves the box without a selection.
    m_filter->setCurrentIndex(m_filter->findData(reason));
    watchQuery();
}

void WastageView::setPage(qint64 page)
{
    // Holds the lower end: a request for page 0 or below becomes page 1. The footer handles the
    // upper end by disabling Next on the last page.
    m_page = std::max<qint64>(1, page);
    watchQuery();
}

void WastageView::toggleFilters()
{
    m_showFilters = !m_showFilters;
    m_filtersCard->setVisible(m_showFilters);
    // The button's icon is its text in the icon font, so swapping the glyph is a plain text
    // change.
    m_filterButton->setText(QString(m_showFilters ? WastageGlyph::filterOff : WastageGlyph::filter));
    AppTheme::setToneColor(m_filterButton, toneColor(m_showFilters ? StatusTone::Accent : StatusTone::Muted));
}

void WastageView::watchQuery()
{
    // One watch per query: the previous page's member is let go.
    delete m_watch;
    // This object only marks how long the watch lasts; as a child of the view it also goes when
    // the view does. It is assigned before the watch is added, so render() passes its null check
    // even if the callback runs at once.
    m_watch = new QObject(this);
    m_c.watch(wastageLogsProvider(query()), m_watch.data(), [this](const AsyncValue<WastagePageData> &) { render(); });
}

void WastageView::refresh()
{
    m_c.invalidate(wastageSummaryProvider);
    // Only the member for the filter and page shown now is invalidated here.
    m_c.invalidate(wastageLogsProvider(query()));
}

void WastageView::invalidateAfterChange()
{
    refresh();
    // Wastage moves stock, so the ingredient amounts and the low-stock alerts are out of date
    // along with the log.
    m_c.invalidate(ingredientsProvider);
    m_c.invalidate(lowStockAlertsProvider);
}

QString WastageView::reasonLine(const WastageLog &log)
{
    if (!log.createdAt)
        return log.reason;
    return log.reason + u" • "_s + InventoryFormats::wastageDate(*log.createdAt);
}

QString WastageView::footerText(const WastagePageData &page)
{
    // From 21, to 40 and total 57 give "Showing 21-40 of 57".
    return u"Showing %1-%2 of %3"_s.arg(page.from).arg(page.to).arg(page.total);
}

void WastageView::render()
{
    // The constructor adds the summary watch before watchQuery() has run; a callback in between
    // has no log to show yet.
    if (!m_watch)
        return;
    // Reads the same member that watchQuery() watches, because both build their key with query().
    const AsyncValue<WastagePageData> value = m_c.read(wastageLogsProvider(query()));
    const ListState state = listStateOf(value, false);
    showList(state, u"Failed to load wastage logs"_s);
    if (state != ListState::Data)
        return;
    const WastagePageData page = *value.data;
    // Reached only with data, so while a new page loads or fails the column keeps its earlier
    // cards.
    InventoryWidgets::clearColumn(m_rows);
    m_rows->addWidget(summaryCard());
    // An empty page still gets the summary above and the footer below; only the log cards are
    // replaced.
    if (page.logs.isEmpty())
        m_rows->addWidget(InventoryWidgets::emptyCard(WastageGlyph::wastage, u"No wastage logs found"_s, {}, u"emptyState"_s, nullptr));
    for (const WastageLog &log : page.logs)
        m_rows->addWidget(logCard(log));
    m_rows->addWidget(paginationFooter(page));
    // Takes up the spare height, so a short list stays at the top.
    m_rows->addStretch(1);
}

QWidget *WastageView::summaryCard()
{
    // A plain read is enough, since the constructor's watch on the same provider calls render(),
    // which builds this card anew.
    const AsyncValue<WastageSummary> value = m_c.read(wastageSummaryProvider);
    // Loading and failed summaries show as an empty month.
    const WastageSummary summary = value.hasData() ? *value.data : WastageSummary{};
    // Created without a parent; adding it to the column in render() gives it one.
    auto *card = new CardFrame(nullptr, 14);
    card->setObjectName(u"summaryCard"_s);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(6);
    auto *label = new QLabel(u"This Month's Loss"_s, card);
    AppTheme::setTextRole(label, u"secondary"_s);
    column->addWidget(label);
    auto *loss = new ToneLabel(formatRupees(summary.monthlyLoss, RupeeDecimals::WhenFractional), StatusTone::Danger, card);
    loss->setObjectName(u"monthlyLoss"_s);
    loss->setFont(AppTheme::font(26, QFont::Bold));
    column->addWidget(loss);
    if (!summary.topItems.isEmpty()) {
        auto *heading = new QLabel(u"Top Wasted Items"_s, card);
        heading->setObjectName(u"topItemsHeading"_s);
        heading->setFont(AppTheme::font(13, QFont::DemiBold));
        column->addWidget(heading);
        // Takes the items in the order the summary lists them, without sorting. mid() stops at the
        // end of the list, so two items give two rows.
        for (const WastageSummaryItem &item : summary.topItems.mid(0, 3)) {
            auto *row = new QHBoxLayout;
            auto *name = new QLabel(item.name, card);
            name->setObjectName(u"topItemName"_s);
            row->addWidget(name, 1);
            auto *cost = new ToneLabel(formatRupees(item.totalCost), StatusTone::Danger, card);
            cost->setObjectName(u"topItemCost"_s);
            row->addWidget(cost);
            column->addLayout(row);
        }
    }
    return card;
}

QWidget *WastageView::logCard(const WastageLog &log)
{
    auto *card = new CardFrame(nullptr, 14);
    card->setObjectName(u"logCard"_s);
    // All log cards share one object name; the id tells them apart.
    card->setProperty("logId", log.id);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 12, 10, 12);
    column->setSpacing(8);
    auto *top = new QHBoxLayout;
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *name = new QLabel(log.ingredientName, card);
    name->setObjectName(u"logName"_s);
    name->setWordWrap(true);
    name->setFont(AppTheme::font(15, QFont::Bold));
    texts->addWidget(name);
    auto *reason = new QLabel(reasonLine(log), card);
    reason->setObjectName(u"logReason"_s);
    AppTheme::setTextRole(reason, u"secondary"_s);
    texts->addWidget(reason);
    top->addLayout(texts, 1);
    auto *cost = new ToneChip(formatRupees(log.cost), StatusTone::Danger, card);
    cost->setObjectName(u"logCost"_s);
    top->addWidget(cost, 0, Qt::AlignTop);
    column->addLayout(top);
    auto *meta = new QHBoxLayout;
    meta->setSpacing(24);
    meta->addWidget(wastageMetaCell(u"Quantity"_s, InventoryFormats::quantity(log.quantity) + u' ' + log.unit, u"logQuantity"_s, card));
    meta->addWidget(wastageMetaCell(u"Reported By"_s, log.reporterName.value_or(u"N/A"_s), u"logReporter"_s, card));
    meta->addStretch(1);
    auto *remove = InventoryWidgets::iconButton(WastageGlyph::remove, StatusTone::Danger, u"Delete"_s, u"deleteLogButton"_s, card);
    meta->addWidget(remove);
    column->addLayout(meta);
    // Notes made only of spaces count as none, but notes that are shown keep their spacing.
    if (log.notes && !log.notes->trimmed().isEmpty()) {
        auto *notes = new QLabel(*log.notes, card);
        notes->setObjectName(u"logNotes"_s);
        notes->setWordWrap(true);
        AppTheme::setTextRole(notes, u"secondary"_s);
        column->addWidget(notes);
    }
    // The entry is captured by value, because the page it came from is a local of render() and is
    // gone by the time of the click.
    connect(remove, &QToolButton::clicked, this, [this, log] { runLogged(u"Delete Wastage"_s, confirmDelete(log)); });
    return card;
}

QWidget *WastageView::paginationFooter(const WastagePageData &page)
{
    auto *footer = new QWidget;
    footer->setObjectName(u"paginationFooter"_s);
    // The text over the buttons, so the footer fits a phone's width.
    auto *column = new QVBoxLayout(footer);
    column->setContentsMargins(4, 0, 4, 0);
    column->setSpacing(6);
    auto *text = new QLabel(footerText(page), footer);
    text->setObjectName(u"footerText"_s);
    AppTheme::setTextRole(text, u"secondary"_s);
    column->addWidget(text);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *previous = new ToneButton(u"Previous"_s, StatusTone::Accent, ToneButton::Look::Outlined, footer);
    previous->setObjectName(u"previousButton"_s);
    // Page 1 of 3 enables only Next and page 3 of 3 only Previous; with a single page both stay
    // disabled.
    previous->setEnabled(page.currentPage > 1);
    auto *next = new ToneButton(u"Next"_s, StatusTone::Accent, ToneButton::Look::Outlined, footer);
    next->setObjectName(u"nextButton"_s);
    next->setEnabled(page.currentPage < page.lastPage);
    row->addWidget(previous);
    row->addWidget(next);
    column->addLayout(row);
    // The call is queued because setPage() can lead to render(), which clears the column holding
    // this very button while its click is still being handled. m_page is read when the queued call
    // runs, not at the click.
    connect(previous, &QPushButton::clicked, this, [this] { QMetaObject::invokeMethod(this, [this] { setPage(m_page - 1); }, Qt::QueuedConnection); });
    connect(next, &QPushButton::clicked, this, [this] { QMetaObject::invokeMethod(this, [this] { setPage(m_page + 1); }, Qt::QueuedConnection); });
    return footer;
}

QCoro::Task<> WastageView::openWastageDialog()
{
    // Taken before the wait, because the view may be destroyed while the dialog is open; after it,
    // the view is reached only through this pointer.
    QPointer<WastageView> self = this;
    // Bound to a local so that the save check does not go through the view. The container itself
    // has to outlive the dialog.
    ProviderContainer &c = m_c;
    struct DialogState
    {
        // Stays empty until the user picks an ingredient, and the save check refuses the form
        // until then.
        std::optional<qint64> ingredientId;
        // The same text as the first entry of reasons(), so the reason box can select it.
        QString reason = QStringLiteral("Spoilage");
        QString quantity;
        QString notes;
    };
    // Holds what the user has entered, apart from the widgets. The form is rebuilt each time the
    // ingredient list changes, and the new fields are filled from here. The build function, the
    // field handlers and the save check all share it.
    auto state = std::make_shared<DialogState>();

    auto *body = new QWidget;
    body->setObjectName(u"wastageDialog"_s);
    const InventoryWidgets::DialogFrame frame = InventoryWidgets::dialogFrame(body, u"Log Wastage"_s, u"Log Wastage"_s);
    QWidget *middle = frame.form;
    QVBoxLayout *middleLayout = frame.column;
    QWidget *buttons = frame.buttons;
    ToneButton *cancel = frame.cancel;
    ToneButton *save = frame.save;

    // The form follows the ingredient list; without it there are no buttons.
    const auto build = [state, middle, middleLayout, buttons](const AsyncValue<QList<Ingredient>> &value) {
        InventoryWidgets::clearColumn(middleLayout);
        // A new container for each build. The handlers below use it as their context object, so
        // they are disconnected when it is destroyed and cannot reach fields of an earlier build.
        auto *form = new QWidget(middle);
        middleLayout->addWidget(form);
        auto *column = new QVBoxLayout(form);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        buttons->setVisible(value.hasData());
        if (!value.hasData()) {
            // Keeps room for the message or the spinner, which are much smaller than the form.
            form->setMinimumHeight(220);
            if (value.hasError()) {
                auto *text = new QLabel(u"Failed to load ingredients"_s, form);
                text->setObjectName(u"inlineState"_s);
                column->addWidget(text, 0, Qt::AlignCenter);
            } else {
                column->addWidget(new ProgressSpinner(32, form), 0, Qt::AlignCenter);
            }
            return;
        }
        column->addWidget(InventoryWidgets::dialogTitle(u"Log Wastage"_s, form));
        FieldComboBox *ingredient = InventoryWidgets::comboField(u"ingredientField"_s, form);
        // Looked up again on each build, so the placeholder still shows the chosen ingredient's
        // unit after the list has changed.
        QString unit;
        for (const Ingredient &i : *value.data) {
            ingredient->addItem(i.name + u" ("_s + InventoryFormats::quantity(i.stockQuantity) + u' ' + i.unit + u')', i.id);
            if (state->ingredientId == i.id)
                unit = i.unit;
        }
        // A combo box selects its first item as soon as one is added. Setting -1 undoes that, so
        // the user has to choose an ingredient and none is shown that the state does not hold.
        ingredient->setCurrentIndex(state->ingredientId ? ingredient->findData(*state->ingredientId) : -1);
        column->addWidget(captioned(u"Ingredient"_s, ingredient, form));
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        FilledField *quantity = InventoryWidgets::textField(u"quantityField"_s, state->quantity, form);
        // Only a hint for on-screen keyboards; the typed text is turned into a number in the save
        // check.
        quantity->edit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        quantity->edit()->setPlaceholderText(unit.isEmpty() ? u"0.00"_s : unit);
        row->addWidget(captioned(u"Quantity"_s, quantity, form), 1);
        FieldComboBox *reason = InventoryWidgets::comboField(u"reasonField"_s, form);
        reason->addItems(WastageView::reasons());
        reason->setCurrentText(state->reason);
        row->addWidget(captioned(u"Reason"_s, reason, form), 1);
        column->addLayout(row);
        auto *notes = new QPlainTextEdit(state->notes, form);
        notes->setObjectName(u"notesField"_s);
        capText(notes, FilledField::NotesCap);
        notes->setPlaceholderText(u"Optional context..."_s);
        // Three lines of whichever font the application has.
        notes->setFixedHeight(notes->fontMetrics().lineSpacing() * 3 + 16);
        column->addWidget(captioned(u"Notes"_s, notes, form));
        // The handlers are connected only after the fields are filled. Filling the reason box
        // first selects "Spoilage", and a handler already in place would write that over a kept
        // "Theft". The list is captured by value, so the unit lookup does not depend on the
        // provider.
        QObject::connect(ingredient, &QComboBox::activated, form, [state, ingredient, quantity, value](int index) {
            state->ingredientId = ingredient->itemData(index).toLongLong();
            QString chosenUnit;
            for (const Ingredient &i : *value.data) {
                if (i.id == state->ingredientId)
                    chosenUnit = i.unit;
            }
            quantity->edit()->setPlaceholderText(chosenUnit.isEmpty() ? u"0.00"_s : chosenUnit);
        });
        QObject::connect(quantity->edit(), &QLineEdit::textChanged, form, [state](const QString &text) { state->quantity = text; });
        QObject::connect(reason, &QComboBox::currentTextChanged, form, [state](const QString &text) { state->reason = text; });
        QObject::connect(notes, &QPlainTextEdit::textChanged, form, [state, notes] { state->notes = notes->toPlainText(); });
    };
    // Tied to the dialog's body, so the form stops following the list once the body is destroyed.
    c.watch(ingredientsProvider, body, build);

    QPointer<ModalForm> form = ModalForm::open(this, body, ModalForm::Presentation::Dialog, 480);
    declareFrame(form->frame(), FrameId("wastage.log"));
    form->setButtons(save, cancel);
    // Runs on a save attempt and either refuses it or returns the job that does the saving. It
    // reads the shared state and not the fields, which a rebuild may have replaced.
    auto check = [&c, self, state]() {
        // Where no number comes back the amount counts as 0, so the test below refuses it together
        // with zero and negative amounts.
        const double quantity = InventoryFormats::numberField(state->quantity, 0.0).value_or(0.0);
        if (!state->ingredientId || quantity <= 0) {
            PageMessages::plain(self, u"Select an ingredient and enter a quantity."_s);
            return EditorCheck::refuse(QString());
        }
        JsonMap payload;
        payload.insert(u"ingredient_id"_s, *state->ingredientId);
        payload.insert(u"quantity"_s, quantity);
        payload.insert(u"reason"_s, state->reason);
        payload.insert(u"notes"_s, state->notes.trimmed());
        auto service = c.read(inventoryServiceProvider);
        // The job keeps its own copies of the service handle and the payload, so later edits in
        // the form do not change what is sent.
        return EditorCheck::saveWith([service, payload]() { return service->logWastage(payload); });
    };
    auto saving = saveWhileOpen(form, check, [self](std::exception_ptr failure) { InventoryWidgets::showFailure(self, failure); });
    // The order matters: the wait comes first, and only then is the view tested, since it can
    // disappear during the wait. Without a completed save there is no message and no reload.
    if (!co_await saving || !self)
        co_return;
    PageMessages::plain(self, u"Wastage logged successfully."_s);
    self->invalidateAfterChange();
}

QCoro::Task<> WastageView::confirmDelete(WastageLog log)
{
    // The entry is a by-value parameter, so the coroutine keeps its own copy even if the card that
    // started it is cleared meanwhile.
    QPointer<WastageView> self = this;
    // The delete callback gets the service and the id and nothing of the view, so it can run
    // without it.
    auto service = m_c.read(inventoryServiceProvider);
    const qint64 id = log.id;
    auto deleting = InventoryWidgets::confirmAndDelete(this, u"Delete Wastage Log"_s,
                                                       u"Delete the wastage log for "_s + log.ingredientName + u"? Stock will be restored."_s,
                                                       WastageGlyph::remove, [service, id] { return service->deleteWastage(id); },
                                                       FrameId("wastage.delete"));
    if (!co_await deleting || !self)
        co_return;
    // The card is not removed by hand; it goes when the invalidated log is loaded and drawn again.
    self->invalidateAfterChange();
    PageMessages::plain(self, u"Wastage log deleted and stock restored."_s);
}

} // namespace brivanta
