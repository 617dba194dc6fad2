/*
 * Shows the loyalty program's settings in a form and saves them. A watch on the settings provider
 * switches between a spinner, a failure page with Retry and the form, and the first loaded
 * settings fill the fields. Typing updates two example sentences, and the switch dims and locks
 * the rules; nothing is sent until Save. save() checks the values, sends them through the loyalty
 * admin service and invalidates the provider so that other readers load the new settings.
 */
#include "features/promotions/views/loyalty_settings_view.h"

#include <limits>

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtNumeric>

#include "core/theme/app_theme.h"
#include "core/utils/async_utils.h"
#include "core/utils/money.h"
#include "core/widgets/progress_spinner.h"
#include "core/widgets/snack_bar.h"
#include "core/network/api_error_message.h"
#include "features/promotions/providers/loyalty_admin_service.h"
#include "features/promotions/views/promotion_widgets.h"
#include "shared/widgets/toggle_switch.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

constexpr QChar SaveGlyph{0xE161};    // save
constexpr QChar LoyaltyGlyph{0xE8F6}; // loyalty
constexpr QChar EarnGlyph{0xE263};    // monetization_on
constexpr QChar RedeemGlyph{0xE8B0};  // redeem

const QString InvalidSettings = u"Enter valid loyalty settings before saving."_s;
const QString Saved = u"Loyalty settings saved successfully."_s;

// The hint is a placeholder and never a value: a field left blank still reads as empty and save()
// refuses it. The input method hints steer an on-screen keyboard but do not restrict what can be
// typed, so the range checks stay in save().
QLineEdit *numberField(QVBoxLayout *column, const QString &label, const QString &hint, bool decimal, QWidget *parent)
{
    QLineEdit *field = addLabeledField(column, label, QString(), true, parent);
    field->setPlaceholderText(hint);
    field->setInputMethodHints(decimal ? Qt::ImhFormattedNumbersOnly : Qt::ImhDigitsOnly);
    return field;
}

QLabel *infoText(const QString &text, QWidget *parent)
{
    auto *label = themedLabel(text, u"caption"_s, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

// Builds all three pages before watching the provider at the end, because the watcher fills the
// fields and switches pages and so needs them to exist.
LoyaltySettingsView::LoyaltySettingsView(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
{
    setObjectName(u"loyaltySettingsView"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new PageHeader(u"Loyalty Program"_s, u"Configure how customers earn and redeem points."_s, this);
    m_saveButton = new SpinnerButton(u"Save"_s, header);
    m_saveButton->setObjectName(u"saveButton"_s);
    m_saveButton->setGlyph(SaveGlyph);
    header->addAction(m_saveButton);
    column->addWidget(header);
    // save() is a coroutine that waits for the service, so the click hands it to runLogged and
    // returns.
    connect(m_saveButton, &QPushButton::clicked, this, [this] { runLogged(u"Save Loyalty Settings"_s, save()); });

    m_states = new QStackedWidget(this);
    auto *loading = new QWidget(m_states);
    auto *loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addWidget(new ProgressSpinner(32, loading), 0, Qt::AlignCenter);
    auto *failed = new QWidget(m_states);
    auto *failedColumn = new QVBoxLayout(failed);
    failedColumn->addStretch(1);
    auto *failedText = themedLabel(u"Failed to load loyalty settings"_s, u"heading"_s, failed);
    failedText->setObjectName(u"failedText"_s);
    failedColumn->addWidget(failedText, 0, Qt::AlignHCenter);
    auto *retry = new ToneButton(u"Retry"_s, StatusTone::Accent, ToneButton::Look::Tinted, failed);
    retry->setObjectName(u"retryButton"_s);
    failedColumn->addWidget(retry, 0, Qt::AlignHCenter);
    failedColumn->addStretch(1);
    // Retry loads nothing itself. It invalidates the provider, and the watch set up below changes
    // the page as the new attempt reports its state.
    connect(retry, &QPushButton::clicked, this, [this] { m_container.invalidate(loyaltySettingsProvider); });
    m_states->addWidget(loading);
    m_states->addWidget(failed);

    // The page itself.
    auto *scroll = new QScrollArea(m_states);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_page = new QWidget(scroll);
    auto *pageColumn = new QVBoxLayout(m_page);
    pageColumn->setContentsMargins(20, 20, 20, 20);
    pageColumn->setSpacing(16);

    auto *status = new CardFrame(m_page, 16);
    status->setObjectName(u"statusCard"_s);
    auto *statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(16, 16, 16, 16);
    statusRow->setSpacing(14);
    m_statusIcon = new GlyphLabel(LoyaltyGlyph, 22, StatusTone::Muted, status);
    m_statusIcon->setFixedSize(44, 44);
    m_statusIcon->setAlignment(Qt::AlignCenter);
    AppTheme::setSurface(m_statusIcon, Surface::Tinted);
    statusRow->addWidget(m_statusIcon, 0, Qt::AlignTop);
    auto *statusTexts = new QVBoxLayout;
    m_statusTitle = themedLabel(QString(), u"heading"_s, status);
    m_statusTitle->setObjectName(u"statusTitle"_s);
    m_statusTitle->setWordWrap(true);
    m_statusLine = infoText(QString(), status);
    m_statusLine->setObjectName(u"statusLine"_s);
    statusTexts->addWidget(m_statusTitle);
    statusTexts->addWidget(m_statusLine);
    statusRow->addLayout(statusTexts, 1);
    m_switch = new ToggleSwitch(status);
    m_switch->setObjectName(u"programSwitch"_s);
    m_switch->setAccessibleName(u"Loyalty program"_s);
    statusRow->addWidget(m_switch, 0, Qt::AlignVCenter);
    pageColumn->addWidget(status);
    // Flipping the switch changes the form alone; m_enabled is what save() sends later.
    connect(m_switch, &QCheckBox::toggled, this, [this](bool on) {
        m_enabled = on;
        refreshSwitch();
    });

    // Both rule cards live in one widget, so refreshSwitch() can dim and disable them together
    // while the switch outside it stays usable.
    m_rules = new QWidget(m_page);
    m_rules->setObjectName(u"rulesBlock"_s);
    auto *rulesColumn = new QVBoxLayout(m_rules);
    rulesColumn->setContentsMargins(0, 0, 0, 0);
    rulesColumn->setSpacing(16);
    auto *earning = new QWidget(m_rules);
    auto *earningColumn = new QVBoxLayout(earning);
    earningColumn->setContentsMargins(0, 0, 0, 0);
    m_points = numberField(earningColumn, u"Points per ₹100 spent"_s, u"1"_s, false, earning);
    m_points->setObjectName(u"pointsField"_s);
    m_earnLine = infoText(QString(), earning);
    m_earnLine->setObjectName(u"earnLine"_s);
    earningColumn->addWidget(m_earnLine);
    rulesColumn->addWidget(configCard(earning, StatusTone::Success, EarnGlyph, u"Earning Rules"_s));
    auto *redemption = new QWidget(m_rules);
    auto *redemptionColumn = new QVBoxLayout(redemption);
    redemptionColumn->setContentsMargins(0, 0, 0, 0);
    m_rupees = numberField(redemptionColumn, u"Rupees per point"_s, u"1.0"_s, true, redemption);
    m_rupees->setObjectName(u"rupeesField"_s);
    m_minimum = numberField(redemptionColumn, u"Minimum points to redeem"_s, u"100"_s, false, redemption);
    m_minimum->setObjectName(u"minimumField"_s);
    m_maximum = numberField(redemptionColumn, u"Maximum order % payable by points"_s, u"50"_s, false, redemption);
    m_maximum->setObjectName(u"maximumField"_s);
    m_redeemLine = infoText(QString(), redemption);
    m_redeemLine->setObjectName(u"redeemLine"_s);
    redemptionColumn->addWidget(m_redeemLine);
    rulesColumn->addWidget(configCard(redemption, StatusTone::Purple, RedeemGlyph, u"Redemption Rules"_s));
    pageColumn->addWidget(m_rules);
    pageColumn->addStretch(1);
    scroll->setWidget(m_page);
    m_states->addWidget(scroll);
    column->addWidget(m_states, 1);

    // Any change of text refreshes both sentences, including the setText calls in hydrate().
    for (QLineEdit *field : {m_points, m_rupees, m_minimum, m_maximum})
        connect(field, &QLineEdit::textChanged, this, &LoyaltySettingsView::refreshLines);
    // Gives the sentences and the status card their first content, since the fields are still
    // empty and no signal has fired.
    refreshLines();
    refreshSwitch();

    // The order of the tests matters: loading comes first, then an error that is not being
    // retried, even if older data is present, and data last. When none applies, the page shown
    // stays as it is.
    container.watch(loyaltySettingsProvider, this, [this, loading, failed, scroll](const AsyncValue<LoyaltySettings> &settings) {
        if (settings.showsLoading())
            m_states->setCurrentWidget(loading);
        else if (settings.hasError() && !settings.loading)
            m_states->setCurrentWidget(failed);
        else if (settings.data) {
            // The fields are filled before the page is shown, so the user does not see them empty
            // first.
            hydrate(*settings.data);
            m_states->setCurrentWidget(scroll);
        }
    });
}

// Wraps content that the caller has already built: it is given to the new card, which then owns
// it. m_rules must exist before the call, as it is the card's parent.
QWidget *LoyaltySettingsView::configCard(QWidget *content, StatusTone tone, QChar glyph, const QString &title)
{
    auto *card = new CardFrame(m_rules, 16);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto *top = new QHBoxLayout;
    auto *icon = new GlyphLabel(glyph, 20, tone, card);
    icon->setFixedSize(40, 40);
    icon->setAlignment(Qt::AlignCenter);
    AppTheme::setSurface(icon, Surface::Tinted);
    icon->setProperty("tint", toneColor(tone));
    top->addWidget(icon);
    top->addWidget(themedLabel(title, u"heading"_s, card), 1);
    column->addLayout(top);
    content->setParent(card);
    column->addWidget(content);
    return card;
}

// Fills the form once. Later results from the provider, such as the reload that follows a save,
// are ignored, so they cannot overwrite what the user has typed meanwhile.
void LoyaltySettingsView::hydrate(const LoyaltySettings &settings)
{
    if (m_hydrated)
        return;
    // Set ahead of the switch, because setChecked() fires toggled if the state changes and that
    // handler runs refreshSwitch(), which reads m_enabled.
    m_enabled = settings.enabled;
    m_switch->setChecked(settings.enabled);
    m_points->setText(QString::number(settings.pointsPerCurrency));
    m_rupees->setText(PromotionText::shortestDecimal(settings.currencyPerPoint));
    m_minimum->setText(QString::number(settings.minRedeemPoints));
    m_maximum->setText(QString::number(settings.maxRedeemPercent));
    // Set only here, after real data has arrived, so a failed first load leaves the form open to
    // be filled by a retry.
    m_hydrated = true;
    refreshSwitch();
}

// Recomputes both sentences from the raw text. Input that does not parse counts as 0 here and
// raises no message, as it may be half typed. With 3 points per ₹100, an order of ₹500 shows 15.
void LoyaltySettingsView::refreshLines()
{
    const qint64 points = PromotionText::parseWhole(m_points->text()).value_or(0);
    // Any 64-bit number can be typed: its five-fold is held at the range's end.
    qint64 earned = 0;
    // For 2000000000000000000 the product would be 10 to the 19th, above the largest 64-bit value,
    // so 9223372036854775807 is shown in its place.
    if (qMulOverflow(points, qint64(5), &earned))
        earned = points < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    m_earnLine->setText(u"A ₹500 order will earn %1 points."_s.arg(earned));
    // At 0.5 rupees per point, 100 points come to 50.
    const double rupees = PromotionText::parseDecimal(m_rupees->text()).value_or(0.0);
    m_redeemLine->setText(u"100 points currently equal %1 in discount value."_s.arg(formatRupees(rupees * 100, RupeeDecimals::None)));
}

// Brings everything that depends on m_enabled into line with it. It can be run repeatedly, which
// matters since filling the form may trigger it twice.
void LoyaltySettingsView::refreshSwitch()
{
    m_statusTitle->setText(m_enabled ? u"Loyalty program is active"_s : u"Loyalty program is disabled"_s);
    m_statusLine->setText(m_enabled ? u"Customers earn points on eligible orders and can redeem them later."_s
                                    : u"Enable the program to start issuing and redeeming customer points."_s);
    const StatusTone tone = m_enabled ? StatusTone::Success : StatusTone::Muted;
    m_statusIcon->setTone(tone);
    m_statusIcon->setProperty("tint", toneColor(tone));
    AppTheme::restyle(m_statusIcon);
    // The opacity effect is created on the first run and found again afterwards, as the widget
    // keeps the one installed on it.
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(m_rules->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(m_rules);
        m_rules->setGraphicsEffect(effect);
    }
    // Opacity changes the look alone; disabling the block is what keeps its fields from taking
    // input.
    effect->setOpacity(m_enabled ? 1.0 : 0.55);
    m_rules->setEnabled(m_enabled);
}

// Checks the form, sends it and reports the outcome in a snack bar. The view may be destroyed
// during the wait, so what is needed afterwards is either a local or guarded by self.
QCoro::Task<> LoyaltySettingsView::save()
{
    const qint64 points = PromotionText::parseWhole(m_points->text()).value_or(0);
    const double rupees = PromotionText::parseDecimal(m_rupees->text()).value_or(0.0);
    const qint64 minimum = PromotionText::parseWhole(m_minimum->text()).value_or(0);
    const qint64 maximum = PromotionText::parseWhole(m_maximum->text()).value_or(0);
    // Values that failed to parse became 0 above and are caught here too. A maximum of 100 passes
    // and 101 is refused. The test also applies with the program switched off, because the four
    // numbers are sent either way.
    if (points <= 0 || rupees <= 0 || minimum <= 0 || maximum <= 0 || maximum > 100) {
        SnackBar::show(this, InvalidSettings, SnackKind::Plain);
        co_return;
    }
    QPointer<LoyaltySettingsView> self(this);
    // Taken as a local reference before the wait, since reading m_container afterwards would go
    // through a view that may be gone.
    ProviderContainer &container = m_container;
    m_saveButton->setBusy(true);
    std::exception_ptr failure;
    // The exception is stored so that success and failure share the steps below; letting it escape
    // would leave the button busy.
    try {
        auto service = container.read(loyaltyAdminServiceProvider);
        QCoro::Task<> saving = service->updateSettings(LoyaltySettings{m_enabled, points, rupees, minimum, maximum});
        co_await std::move(saving);
    } catch (...) {
        failure = std::current_exception();
    }
    // Comes before the test of self, so other readers of the settings are refreshed even if this
    // view was closed during the save. After a failure nothing is reloaded.
    if (!failure)
        container.invalidate(loyaltySettingsProvider);
    // From here on members and this are used, which is valid only while the view exists.
    if (!self)
        co_return;
    m_saveButton->setBusy(false);
    SnackBar::show(this, failure ? getApiErrorMessage(failure) : Saved, SnackKind::Plain);
}

} // namespace brivanta
