/*
 * Builds the booking form, lets the user fill it in, and turns the result into a create or an
 * update request. The party size, day and time live in one shared Booking that the buttons, the
 * pickers and the save all use, while name, phone, e-mail and notes stay in their text fields
 * until the save reads them. run() opens the form and waits on saveWhileOpen(), which is given a
 * check that validates and prepares the request and a handler for failures. The pickers are
 * coroutines of their own, so they guard against the form closing while they wait.
 */
#include "features/crm/views/reservation_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/theme/app_theme.h"
#include "core/utils/async_utils.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/tone_widgets.h"
#include "features/crm/providers/reservations_service.h"
#include "features/crm/views/guest_widgets.h"
#include "core/network/api_error_message.h"
#include "shared/widgets/date_forms.h"
#include "shared/widgets/date_picker.h"
#include "shared/widgets/form_fields.h"
#include "shared/widgets/modal_form.h"
#include "shared/widgets/round_badge.h"
#include "shared/widgets/time_picker.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

namespace ReservationGlyph {
// These code points lie in Unicode's private use area, so their pictures come from the icon font
// and not from any standard character.
constexpr QChar edit{0xE3C9};
constexpr QChar newBooking{0xE878};
constexpr QChar calendar{0xE916};
constexpr QChar time{0xE192};
constexpr QChar minus{0xE15B};
constexpr QChar plus{0xE145};
} // namespace ReservationGlyph

//! The working values of one opening.
struct Booking
{
    // The defaults a new booking starts from, a table for two at 19:00; run() overwrites them with
    // the stored values for an edit.
    qint64 partySize = 2;
    QString day;
    QString time = u"19:00"_s;
};

// Cuts the local ISO timestamp at the "T": "2025-03-09T18:30:00" gives "2025-03-09", the same form
// pickDay() parses and writes.
QString today()
{
    return QDateTime::currentDateTime().toString(Qt::ISODate).section(u'T', 0, 0);
}

// The backend keeps longer notes of a booking than of anything else.
constexpr int BookingNotesCap = 2000;

// The object name goes on the inner line edit, not on the FilledField around it, so a lookup by
// name finds the edit itself. The caption is added by captioned(), which is why the field's own
// label is empty. The returned pointer is what run() later reads the text from.
FilledField *bookingField(const QString &label, const QString &name, const QString &text, QWidget *parent, QVBoxLayout *column,
                         int cap = FilledField::TextCap)
{
    auto *box = new FilledField(QString(), parent);
    box->edit()->setObjectName(name);
    box->edit()->setMaxLength(cap);
    box->setText(text);
    column->addWidget(captioned(label, box, parent));
    return box;
}

QPushButton *pickerBox(QChar glyph, const QString &name, QWidget *parent)
{
    auto *box = new QPushButton(parent);
    box->setObjectName(name);
    box->setCursor(Qt::PointingHandCursor);
    box->setMinimumHeight(44);
    AppTheme::setSurface(box, Surface::Outlined);
    // The glyph is kept as a property because setText() replaces the whole label; showBoxText()
    // reads it back each time to put the icon in front of the new value.
    box->setProperty("glyph", QString(glyph));
    return box;
}

void showBoxText(QPushButton *box, const QString &text)
{
    box->setText(box->property("glyph").toString() + u"  "_s + text);
}

// Lets the user choose a day from today up to 365 days ahead and writes it to the shared booking
// as ISO text. The booking is held by shared pointer and the widgets by QPointer, since the form
// can be destroyed while the picker is still open.
QCoro::Task<> pickDay(ProviderContainer *container, QPointer<QWidget> content, QPointer<QPushButton> box, std::shared_ptr<Booking> booking)
{
    const QDate now = QDate::currentDate();
    const QDate written = QDate::fromString(booking->day, Qt::ISODate);
    // A stored day that does not parse as an ISO date opens the picker on today instead.
    const DatePickRequest request{written.isValid() ? written : now, now, QDateTime::currentDateTime().addDays(365).date(), QString(),
                                  FrameId("reservations.bookingDay")};
    auto picker = container->read(datePickerProvider);
    QCoro::Task<std::optional<QDate>> picking = picker->pickDate(content, request);
    const std::optional<QDate> picked = co_await std::move(picking);
    // Without a choice the earlier day stays, and without the button the form is gone, so there is
    // nothing left to update.
    if (!picked || !box)
        co_return;
    booking->day = picked->toString(Qt::ISODate);
    showBoxText(box, DateForms::shortDayOf(booking->day));
}

// The time counterpart of pickDay(): the stored text goes through initialTimeOf() to open the
// picker and the choice comes back through timeText(), so the booking always receives "HH:mm" from
// here.
QCoro::Task<> pickTime(ProviderContainer *container, QPointer<QWidget> content, QPointer<QPushButton> box, std::shared_ptr<Booking> booking)
{
    auto picker = container->read(timePickerProvider);
    QCoro::Task<std::optional<QTime>> picking = picker->pickTime(content, ReservationDialog::initialTimeOf(booking->time));
    const std::optional<QTime> picked = co_await std::move(picking);
    if (!picked || !box)
        co_return;
    booking->time = ReservationDialog::timeText(*picked);
    showBoxText(box, booking->time);
}

} // namespace

// Each piece falls back on its own: "18:45" gives 18:45, "7" gives 07:00, "x:30" gives 19:30 and
// "18:xx" gives 18:00. Pieces after the second are ignored, so "18:45:00" is still 18:45.
QTime ReservationDialog::initialTimeOf(const QString &text)
{
    const QStringList pieces = text.split(u':');
    bool hourOk = false;
    bool minuteOk = false;
    const int hour = pieces.value(0).trimmed().toInt(&hourOk);
    const int minute = pieces.size() > 1 ? pieces.at(1).trimmed().toInt(&minuteOk) : 0;
    const QTime time(hourOk ? hour : 19, minuteOk ? minute : 0);
    // Numbers that parse but are out of range, as in "25:10", make the QTime invalid, and the
    // whole value becomes 19:00 rather than just the bad piece.
    return time.isValid() ? time : QTime(19, 0);
}

QString ReservationDialog::timeText(const QTime &time)
{
    return time.toString(u"HH:mm"_s);
}

JsonMap ReservationDialog::payloadOf(const QString &name, const QString &phone, const QString &email, qint64 partySize, const QString &day,
                                     const QString &time, const QString &notes, bool editing)
{
    JsonMap payload;
    payload.insert(u"customer_name"_s, name.trimmed());
    payload.insert(u"phone"_s, phone.trimmed());
    // Whitespace counts as empty here. An e-mail of "  " adds no key for a new booking, but on an
    // edit it becomes an explicit null, which differs from leaving the stored value untouched.
    if (!email.trimmed().isEmpty())
        payload.insert(u"email"_s, email.trimmed());
    else if (editing)
        payload.insert(u"email"_s, JsonValue(nullptr));
    payload.insert(u"party_size"_s, partySize);
    payload.insert(u"date"_s, day);
    payload.insert(u"time"_s, time);
    if (!notes.trimmed().isEmpty())
        payload.insert(u"notes"_s, notes.trimmed());
    else if (editing)
        payload.insert(u"notes"_s, JsonValue(nullptr));
    return payload;
}

// Everything up to the final wait runs straight through; after that the coroutine sleeps until the
// form is done. The reservation is taken by value, so it lives in the coroutine's frame, while the
// click handlers keep the container's address, which must stay valid as long as the dialog is
// open.
QCoro::Task<std::optional<QString>> ReservationDialog::run(ProviderContainer &container, QWidget *anchor, std::optional<Reservation> existing)
{
    const bool editing = existing.has_value();
    // Shared ownership lets the button handlers, a picker still waiting and the save closure work
    // on the same values, whichever of them finishes last.
    auto booking = std::make_shared<Booking>();
    booking->day = editing ? existing->date : today();
    if (editing) {
        booking->partySize = existing->partySize;
        booking->time = existing->time;
    }

    auto *content = new QWidget;
    content->setObjectName(u"reservation"_s);
    content->setWindowTitle(editing ? u"Edit Reservation"_s : u"New Reservation"_s);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addWidget(new RoundBadge(editing ? ReservationGlyph::edit : ReservationGlyph::newBooking, StatusTone::Accent, 56, content), 0, Qt::AlignHCenter);
    auto *title = new QLabel(editing ? u"Edit Reservation"_s : u"New Reservation"_s, content);
    title->setObjectName(u"dialogTitle"_s);
    title->setAlignment(Qt::AlignCenter);
    AppTheme::setTextRole(title, u"title"_s);
    column->addWidget(title);
    FilledField *name = bookingField(u"Customer Name"_s, u"nameField"_s, editing ? existing->customerName : QString(), content, column);
    FilledField *phone = bookingField(u"Phone"_s, u"phoneField"_s, editing ? existing->phone : QString(), content, column);
    FilledField *email = bookingField(u"Email (Optional)"_s, u"emailField"_s, editing ? existing->email.value_or(QString()) : QString(), content, column);

    auto *party = new QHBoxLayout;
    auto *partyLabel = new QLabel(u"Party Size: "_s, content);
    partyLabel->setFont(AppTheme::font(14, QFont::Bold));
    QPushButton *minus = GuestWidgets::iconButton(ReservationGlyph::minus, u"Fewer guests"_s, content);
    minus->setObjectName(u"partyMinus"_s);
    auto *size = new QLabel(QString::number(booking->partySize), content);
    size->setObjectName(u"partySize"_s);
    size->setFont(AppTheme::font(18, QFont::Bold));
    QPushButton *plus = GuestWidgets::iconButton(ReservationGlyph::plus, u"More guests"_s, content);
    plus->setObjectName(u"partyPlus"_s);
    // Redraws the number and disables the minus button at one guest; it has to run after each
    // change of partySize so that label and button stay in step with the booking.
    const auto showParty = [booking, size, minus] {
        size->setText(QString::number(booking->partySize));
        minus->setEnabled(booking->partySize > 1);
    };
    showParty();
    // The handler checks the limit itself too, so the size cannot fall below 1 here even if a
    // click arrives before the button is disabled.
    QObject::connect(minus, &QPushButton::clicked, content, [booking, showParty] {
        if (booking->partySize > 1)
            --booking->partySize;
        showParty();
    });
    QObject::connect(plus, &QPushButton::clicked, content, [booking, showParty] {
        ++booking->partySize;
        showParty();
    });
    party->addWidget(partyLabel);
    party->addWidget(minus);
    party->addWidget(size);
    party->addWidget(plus);
    party->addStretch();
    column->addLayout(party);

    auto *when = new QHBoxLayout;
    QPushButton *dayBox = pickerBox(ReservationGlyph::calendar, u"dayBox"_s, content);
    QPushButton *timeBox = pickerBox(ReservationGlyph::time, u"timeBox"_s, content);
    showBoxText(dayBox, DateForms::shortDayOf(booking->day));
    showBoxText(timeBox, booking->time);
    when->addWidget(dayBox, 1);
    when->addWidget(timeBox, 1);
    column->addLayout(when);
    ProviderContainer *c = &container;
    // The content widget is the connection's context, so Qt drops the handler together with the
    // form. The raw pointers it captures become QPointers once they are passed to pickDay().
    QObject::connect(dayBox, &QPushButton::clicked, content, [c, content, dayBox, booking] {
        runLogged(u"Pick Booking Day"_s, pickDay(c, content, dayBox, booking));
    });
    QObject::connect(timeBox, &QPushButton::clicked, content, [c, content, timeBox, booking] {
        runLogged(u"Pick Booking Time"_s, pickTime(c, content, timeBox, booking));
    });
    FilledField *notes = bookingField(u"Notes (Optional)"_s, u"notesField"_s, editing ? existing->notes.value_or(QString()) : QString(), content, column,
                                      BookingNotesCap);

    auto *buttons = new QHBoxLayout;
    auto *cancel = new ToneButton(u"Cancel"_s, StatusTone::Muted, ToneButton::Look::Outlined, content);
    cancel->setObjectName(u"cancelButton"_s);
    auto *save = new ToneButton(editing ? u"Update"_s : u"Book"_s, StatusTone::Accent, ToneButton::Look::Filled, content);
    save->setObjectName(u"saveButton"_s);
    buttons->addWidget(cancel, 1);
    buttons->addWidget(save, 1);
    column->addLayout(buttons);

    // A QPointer, because the form is a widget that can be destroyed while this coroutine is
    // suspended.
    QPointer<ModalForm> form = ModalForm::open(anchor, content, ModalForm::Presentation::Dialog, 480);
    declareFrame(form->frame(), editing ? FrameId("reservations.edit") : FrameId("reservations.new"));
    form->setButtons(save, cancel);
    // The save runs on when the form is cancelled: "Cancel" never waits for the network.
    form->setCancelWhileSaving(true);
    auto service = container.read(reservationsServiceProvider);
    // Having an id is what makes this an edit: it selects updateReservation() over
    // createReservation() and tells payloadOf() to send nulls for cleared fields.
    const std::optional<qint64> id = editing ? std::optional(existing->id) : std::nullopt;
    // Reads the fields when it is called, not when the dialog opens. Name and phone must contain
    // more than whitespace, otherwise the save is refused with an empty message. The line edits
    // are captured as plain pointers, so this may only be called while the content exists.
    const auto check = [service, id, booking, name, phone, email, notes]() -> EditorCheck {
        if (name->text().trimmed().isEmpty() || phone->text().trimmed().isEmpty())
            return EditorCheck::refuse(QString());
        const JsonMap payload = payloadOf(name->text(), phone->text(), email->text(), booking->partySize, booking->day, booking->time,
                                          notes->text(), id.has_value());
        // The payload is copied into the closure, so the request itself touches no widget and can
        // carry on after the form has closed.
        return EditorCheck::saveWith([service, id, payload]() {
            return id ? service->updateReservation(*id, payload) : service->createReservation(payload);
        });
    };
    // The QPointer makes a failure that arrives after the form is gone end silently instead of
    // reaching for a deleted widget.
    const auto failed = [content = QPointer<QWidget>(content)](std::exception_ptr error) {
        if (content)
            SnackBar::show(content, getApiErrorMessage(error), SnackKind::Plain);
    };
    QCoro::Task<bool> saving = saveWhileOpen(form, check, failed);
    if (!co_await std::move(saving))
        co_return std::nullopt;
    // The shared booking outlives the form's widgets, so the day can still be read here; the
    // caller compares it with the day on screen.
    co_return booking->day;
}

} // namespace brivanta
