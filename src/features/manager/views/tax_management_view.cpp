/*
 * Shows each tax rule as a card and runs the dialogs that create, change or delete rules. The page
 * watches managedTaxesProvider, and each notification leads to render(), which builds the cards
 * anew from the provider's current value. The buttons start coroutines that write through the tax
 * service. After a completed write they invalidate the list, so that the watch redraws the page,
 * and the pricing quote, which depends on the rules. Cards are therefore replaced, not updated in
 * place.
 */
#include "features/manager/views/tax_management_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/providers/provider_container.h"
#include "core/storage/row_deletion.h"
#include "core/theme/app_theme.h"
#include "core/utils/app_parser.h"
#include "core/utils/async_utils.h"
#include "core/widgets/confirm_dialog.h"
#include "core/widgets/progress_spinner.h"
#include "core/widgets/tone_widgets.h"
#include "features/manager/providers/catalogue_exception.h"
#include "features/manager/providers/catalogue_input.h"
#include "features/manager/providers/catalogue_messages.h"
#include "features/manager/providers/managed_taxes_service.h"
#include "features/pos/providers/order_providers.h"
#include "shared/widgets/form_fields.h"
#include "shared/widgets/modal_form.h"
#include "shared/widgets/page_messages.h"
#include "shared/widgets/responsive_grid.h"
#include "shared/widgets/round_badge.h"
#include "shared/widgets/field_combo_box.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

namespace TaxManagementGlyph {
constexpr QChar tax{0xE84F};
constexpr QChar edit{0xE3C9};
constexpr QChar remove{0xE872};
} // namespace TaxManagementGlyph

// Handed to setUpList as the column rule. The argument is ignored, so the cards stay in a single
// column whatever value is passed.
int oneColumn(double)
{
    return 1;
}

QWidget *centredSpinner()
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->addWidget(new ProgressSpinner(36, box), 0, Qt::AlignCenter);
    return box;
}

} // namespace

TaxManagementView::TaxManagementView(ProviderContainer &container, QWidget *parent)
    : CardPage(container, parent)
{
    setObjectName(u"taxManagementView"_s);
    setUpList(oneColumn, 0, centredSpinner(),
              emptyState(TaxManagementGlyph::tax, u"No taxes configured"_s, u"Add taxes to be applied to orders"_s, u"emptyState"_s), u"Add Tax"_s,
              [this] { runLogged(u"Tax Dialog"_s, showTaxDialog()); }, [this] { m_c.invalidate(managedTaxesProvider); });
    grid()->setSpacing(10);
    // The callback ignores the value it receives because render() reads the provider again. The
    // watch comes after setUpList, so render() finds the list set up whenever the first
    // notification arrives.
    m_c.watch(managedTaxesProvider, this, [this](const AsyncValue<QList<JsonMap>> &) { render(); });
}

// A percentage rule received with rate 5 and the inclusive flag set reads "5% • Inclusive". A type
// other than exactly "percentage", a missing one included, gets no sign, so a fixed 20 reads "20 •
// Exclusive".
QString TaxManagementView::subtitle(const JsonMap &row)
{
    QString out = Json::textOf(row.value(u"rate"_s));
    if (row.value(u"type"_s).toString() == u"percentage"_s)
        out += u"%"_s;
    out += u" • "_s;
    out += CatalogueRows::flag(row.value(u"is_inclusive"_s)) ? u"Inclusive"_s : u"Exclusive"_s;
    return out;
}

void TaxManagementView::render()
{
    const AsyncValue<QList<JsonMap>> value = m_c.read(managedTaxesProvider);
    // A value without data counts as an empty list. listStateOf gets both the value and that
    // emptiness to choose the state, and cards are built for the Data state alone.
    const QList<JsonMap> rows = value.data.value_or(QList<JsonMap>{});
    const ListState state = listStateOf(value, rows.isEmpty());
    QList<QWidget *> built;
    if (state == ListState::Data) {
        for (const JsonMap &row : rows)
            built.append(buildTaxCard(row));
    }
    showList(state, u"Error: "_s + value.error, built);
}

QWidget *TaxManagementView::buildTaxCard(const JsonMap &row)
{
    auto *card = new ClickableCard;
    card->setObjectName(u"taxCard"_s);
    card->setProperty("rowId", CatalogueRows::id(row));
    // No click handler is connected to the card itself, just to its two buttons, so it shows the
    // plain arrow.
    card->setCursor(Qt::ArrowCursor);
    auto *layout = new QHBoxLayout(card);
    layout->setContentsMargins(16, 12, 10, 12);
    layout->setSpacing(10);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *name = new QLabel(CatalogueRows::text(row, u"name"_s), card);
    name->setObjectName(u"taxName"_s);
    name->setFont(AppTheme::font(15, QFont::Bold));
    texts->addWidget(name);
    auto *line = new QLabel(subtitle(row), card);
    line->setObjectName(u"taxSubtitle"_s);
    AppTheme::setTextRole(line, u"secondary"_s);
    texts->addWidget(line);
    layout->addLayout(texts, 1);
    const bool active = CatalogueRows::flag(row.value(u"is_active"_s));
    auto *pill = new ToneChip(active ? u"ACTIVE"_s : u"INACTIVE"_s, active ? StatusTone::Success : StatusTone::Danger, card);
    pill->setObjectName(u"taxStatus"_s);
    layout->addWidget(pill);
    auto *edit = glyphButton(TaxManagementGlyph::edit, StatusTone::Accent, u"editButton"_s, card, 40, u"Edit Tax"_s);
    auto *remove = glyphButton(TaxManagementGlyph::remove, StatusTone::Danger, u"deleteButton"_s, card, 40, u"Delete Tax"_s);
    layout->addWidget(edit);
    layout->addWidget(remove);
    const qint64 id = CatalogueRows::id(row);
    // Both handlers capture by value, the whole row here and the id for the delete, so neither
    // depends on the list in render(), which is gone by the time of a click. The dialog opens with
    // the values the card was built from.
    connect(edit, &QToolButton::clicked, this, [this, row] { runLogged(u"Tax Dialog"_s, showTaxDialog(row)); });
    connect(remove, &QToolButton::clicked, this, [this, id] { runLogged(u"Delete Tax"_s, deleteTax(id)); });
    return card;
}

// Without a row the form creates a rule, with one it edits that row. The coroutine suspends while
// the form is open, and the view may be destroyed meanwhile. After the wait it therefore uses the
// locals self and c instead of members, and the container must outlive the coroutine.
QCoro::Task<> TaxManagementView::showTaxDialog(std::optional<JsonMap> existing)
{
    QPointer<TaxManagementView> self = this;
    ProviderContainer &c = m_c;
    const bool editing = existing.has_value();
    const JsonMap row = existing.value_or(JsonMap{});

    auto *body = new QWidget;
    body->setObjectName(u"taxEditor"_s);
    body->setWindowTitle(editing ? u"Edit Tax"_s : u"Add Tax"_s);
    const EditorForm::ScrolledForm frame = EditorForm::scrolledForm(body);
    QWidget *inner = frame.inner;
    QVBoxLayout *column = frame.column;
    column->addWidget(EditorForm::title(body->windowTitle(), inner));
    auto *nameField = new FilledField(u"e.g., GST, VAT"_s, inner);
    nameField->edit()->setObjectName(u"taxNameField"_s);
    nameField->setText(CatalogueRows::text(row, u"name"_s));
    column->addWidget(captioned(u"Tax Name *"_s, nameField, inner));
    auto *rateField = new FilledField(u"0.00"_s, inner);
    rateField->edit()->setObjectName(u"taxRateField"_s);
    rateField->edit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // A stored rate of 5 appears as 5.00. A new rule leaves the field empty, so the placeholder
    // shows and a rate has to be typed.
    if (editing)
        rateField->setText(QString::number(AppParser::toDouble(row.value(u"rate"_s)), 'f', 2));
    column->addWidget(captioned(u"Rate *"_s, rateField, inner));
    auto *type = new FieldComboBox(inner);
    type->setObjectName(u"taxTypeField"_s);
    for (const QString &kind : {u"percentage"_s, u"fixed"_s})
        type->addItem(kind.toUpper(), kind);
    const QString currentType = editing && row.value(u"type"_s).isString() ? row.value(u"type"_s).toString() : u"percentage"_s;
    // A stored type other than the two offered is added as a third choice, so opening and saving
    // such a rule keeps its type. Otherwise findData would return -1 and leave nothing selected.
    if (type->findData(currentType) < 0)
        type->addItem(currentType.toUpper(), currentType);
    type->setCurrentIndex(type->findData(currentType));
    column->addWidget(captioned(u"Type"_s, type, inner));
    QWidget *inclusiveRow = nullptr;
    QCheckBox *inclusive = switchRow(u"Is Inclusive"_s, u"Tax is already included in item price"_s, u"inclusiveSwitch"_s, inner, &inclusiveRow);
    // A new rule starts as exclusive, while the active switch below starts on. When editing, both
    // follow the row.
    inclusive->setChecked(editing && CatalogueRows::flag(row.value(u"is_inclusive"_s)));
    column->addWidget(inclusiveRow);
    QWidget *activeRow = nullptr;
    QCheckBox *active = switchRow(u"Is Active"_s, QString(), u"activeSwitch"_s, inner, &activeRow);
    active->setChecked(!editing || CatalogueRows::flag(row.value(u"is_active"_s)));
    column->addWidget(activeRow);
    const auto [cancel, save] = EditorForm::finishScrolledForm(frame, body, editing ? u"Update"_s : u"Create"_s, false);

    QPointer<ModalForm> form = ModalForm::open(this, body, ModalForm::Presentation::Dialog, 520);
    declareFrame(form->frame(), editing ? FrameId("taxes.edit") : FrameId("taxes.add"));
    form->setButtons(save, cancel);
    // The form has no field for the description, so the row's own text travels unchanged, apart
    // from trimming, into the payload.
    const QString description = CatalogueRows::text(row, u"description"_s).trimmed();
    const std::optional<qint64> id = editing ? std::optional<qint64>(CatalogueRows::id(row)) : std::nullopt;
    // Runs on a save attempt. An empty name answers with close before the rate is looked at, and a
    // rate that does not parse is refused with a message. The lambda holds plain pointers to the
    // input widgets, so it may run just while the form's body exists.
    auto check = [&c, nameField, rateField, type, inclusive, active, description, id]() {
        const QString name = nameField->text().trimmed();
        if (name.isEmpty())
            return EditorCheck::close();
        const std::optional<double> rate = CatalogueInput::parseDecimal(rateField->text());
        // Set on each attempt, so a mark left by an earlier one disappears once the text parses.
        rateField->setInvalid(!rate);
        if (!rate)
            return EditorCheck::refuse(CatalogueMessages::invalidRate);
        JsonMap payload;
        payload.insert(u"name"_s, name);
        payload.insert(u"rate"_s, *rate);
        payload.insert(u"type"_s, type->currentData().toString());
        payload.insert(u"is_active"_s, active->isChecked());
        payload.insert(u"is_inclusive"_s, inclusive->isChecked());
        payload.insert(u"description"_s, description);
        auto service = c.read(managedTaxesServiceProvider);
        // The saving lambda owns copies of the service, the payload and the id, so it can still
        // run after check has returned. The id alone decides between update and create.
        EditorCheck checked = checkedSave([payload] { ManagedTaxesService::validate(payload); },
                                          [service, payload, id]() { return id ? service->updateTax(*id, payload) : service->createTax(payload); });
        // A refusal from checkedSave marks the rate field, whichever value caused it.
        rateField->setInvalid(checked.outcome == EditorCheck::Outcome::Refuse);
        return checked;
    };
    auto saving = saveFromEditor(self.data(), form, check);
    const bool saved = co_await saving;
    if (!saved)
        co_return;
    // Going through c matters here, since reading m_c would touch a destroyed view if the page
    // closed during the wait. In that case self is null.
    c.invalidate(managedTaxesProvider);
    c.invalidate(pricingQuoteProvider);
    PageMessages::saved(self, u"Tax setting saved!"_s);
}

// Follows the same pattern as showTaxDialog: the container reference, the guarded pointer and the
// service are taken before the wait, because members may be out of reach after it.
QCoro::Task<> TaxManagementView::deleteTax(qint64 id)
{
    QPointer<TaxManagementView> self = this;
    ProviderContainer &c = m_c;
    ConfirmRequest request{u"Delete Tax?"_s, u"Are you sure you want to delete this tax rule?"_s, u"Delete"_s, u"Cancel"_s, true};
    auto service = c.read(managedTaxesServiceProvider);
    request.frameId = FrameId("taxes.delete");
    auto deleting = confirmAndDelete(this, request, TaxManagementGlyph::remove, [service, id] { return service->deleteTax(id); }, u"Error: "_s);
    const std::optional<RowDeletion> outcome = co_await deleting;
    // No outcome means there is no deletion to report, so the list and the quote are left as they
    // are.
    if (!outcome)
        co_return;
    c.invalidate(managedTaxesProvider);
    c.invalidate(pricingQuoteProvider);
    PageMessages::saved(self, deletedMessage(*outcome, u"Tax rule deleted"_s, u"Tax rule"_s));
}

} // namespace brivanta
