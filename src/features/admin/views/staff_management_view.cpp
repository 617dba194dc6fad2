/*
 * Shows the staff list as cards and runs the dialogs that add, edit and delete a member. The
 * constructor watches staffListProvider, and a change there calls render, which reads the provider
 * again and builds fresh cards. A card's menu starts showStaffDialog or deleteStaff, coroutines
 * that wait for their dialog and invalidate the provider when it reports success. No card is
 * altered in place: the new list comes back through the watch. What the coroutines need after the
 * wait is held in their own locals, because the view may be gone by then.
 */
#include "features/admin/views/staff_management_view.h"

#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/network/api_error_message.h"
#include "core/network/write_attempt.h"
#include "core/providers/provider_container.h"
#include "core/theme/app_theme.h"
#include "core/utils/async_utils.h"
#include "core/widgets/progress_spinner.h"
#include "core/widgets/tone_widgets.h"
#include "features/admin/providers/staff_service.h"
#include "features/admin/views/admin_view_support.h"
#include "shared/widgets/action_menu.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/field_combo_box.h"
#include "shared/widgets/form_fields.h"
#include "shared/widgets/modal_form.h"
#include "shared/widgets/page_messages.h"
#include "shared/widgets/responsive_grid.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

namespace StaffGlyph {
// The code points lie in Unicode's private use area, so they show as icons only in a font that
// draws them there.
constexpr QChar people{0xE7FB};
constexpr QChar personAdd{0xE7FE};
constexpr QChar edit{0xE3C9};
constexpr QChar more{0xE5D4};
constexpr QChar remove{0xE872};
constexpr QChar person{0xE7FD};
constexpr QChar mail{0xE0BE};
constexpr QChar phone{0xE0CD};
constexpr QChar lock{0xE897};
} // namespace StaffGlyph

// The mobile test comes first, so the desktop test is left to tell 3 columns from the 2 of the
// widths in between.
int staffColumns(double width)
{
    if (Responsive::isMobile(width))
        return 1;
    return Responsive::isDesktop(width) ? 3 : 2;
}

// Builds one captioned input, adds it to the column and hands back the field itself, so the caller
// can prefill it and read it at save time. The label goes to the caption, and the field's own
// label stays empty. The order of the calls is therefore the order of the rows in the form.
FilledField *staffField(const QString &label, QChar glyph, const QString &name, QWidget *parent, QVBoxLayout *column, bool obscure = false,
                        int cap = FilledField::TextCap)
{
    auto *field = new FilledField(QString(), parent, glyph);
    field->edit()->setObjectName(name);
    // QLineEdit holds text set from code to this length as well as typed text, so a prefilled
    // value is cut to the same cap.
    field->edit()->setMaxLength(cap);
    if (obscure)
        field->edit()->setEchoMode(QLineEdit::Password);
    column->addWidget(captioned(label, field, parent));
    return field;
}

} // namespace

// Sets up the list area before it starts watching, because render hands its cards to that list.
// The "Add Staff" action opens the dialog with no member, and the retry action invalidates the
// provider rather than calling render, so the data is read anew.
StaffManagementView::StaffManagementView(ProviderContainer &container, QWidget *parent)
    : CardPage(container, parent)
{
    setObjectName(u"staffManagementView"_s);
    auto *title = new QLabel(u"Staff Management"_s, this);
    title->setObjectName(u"pageTitle"_s);
    AppTheme::setTextRole(title, u"title"_s);
    barLayout()->addWidget(title);
    setUpList(staffColumns, 2.8, AdminViews::centredSpinner(),
              emptyState(StaffGlyph::people, u"No staff members yet"_s, QString(), u"emptyState"_s), u"Add Staff"_s,
              [this] { runLogged(u"Staff Dialog"_s, showStaffDialog()); }, [this] { m_c.invalidate(staffListProvider); });
    m_c.watch(staffListProvider, this, [this](const AsyncValue<QList<StaffMember>> &) { render(); });
}

// Takes the provider's current value instead of the one passed to the watch callback. Cards are
// built just for the Data state; in the other states an empty list goes to showList and the state
// decides what appears.
void StaffManagementView::render()
{
    const AsyncValue<QList<StaffMember>> value = m_c.read(staffListProvider);
    // The value holds no data before a first successful read, and an empty list stands in for it
    // here.
    const QList<StaffMember> rows = value.data.value_or(QList<StaffMember>{});
    const ListState state = listStateOf(value, rows.isEmpty());
    QList<QWidget *> built;
    if (state == ListState::Data) {
        for (const StaffMember &member : rows)
            built.append(buildStaffCard(member));
    }
    // The reason stays out of sight: the page says what failed, "Retry" reads again.
    showList(state, u"Failed to load staff"_s, built);
}

// Builds one card, without a parent; render passes it on to showList. The member is copied into
// the menu's handlers, so they do not depend on the row list, which is gone once render returns.
QWidget *StaffManagementView::buildStaffCard(const StaffMember &member)
{
    auto *card = new ClickableCard;
    card->setObjectName(u"staffCard"_s);
    card->setProperty("rowId", member.id);
    // Nothing is connected to a click on the card itself, so it shows the plain arrow; the actions
    // sit behind the menu button.
    card->setCursor(Qt::ArrowCursor);
    auto *layout = new QHBoxLayout(card);
    layout->setContentsMargins(14, 10, 6, 10);
    layout->setSpacing(12);

    auto *avatar = new QLabel(StaffRules::avatarLetter(member.name), card);
    avatar->setObjectName(u"staffAvatar"_s);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setFixedSize(44, 44);
    avatar->setFont(AppTheme::font(18, QFont::Bold));
    AppTheme::setSurface(avatar, Surface::Avatar);
    layout->addWidget(avatar, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    // A card of a row is as tall as its tallest neighbour: the lines stay
    // together in its middle rather than spread over the height.
    texts->addStretch(1);
    // A long name or e-mail is cut with "…" rather than cut off or widening the card.
    auto *name = new ElidedLabel(member.name, card);
    name->setObjectName(u"staffName"_s);
    name->setFont(AppTheme::font(15, QFont::Bold));
    texts->addWidget(name);
    auto *email = new ElidedLabel(member.email, card);
    email->setObjectName(u"staffEmail"_s);
    AppTheme::setTextRole(email, u"secondary"_s);
    texts->addWidget(email);
    auto *badges = new QHBoxLayout;
    badges->setSpacing(6);
    auto *role = new ToneChip(member.role.toUpper(), StatusTone::Accent, card);
    role->setObjectName(u"staffRole"_s);
    badges->addWidget(role);
    auto *status = new ToneChip(member.isActive ? u"Active"_s : u"Inactive"_s, member.isActive ? StatusTone::Success : StatusTone::Muted, card);
    status->setObjectName(u"staffStatus"_s);
    badges->addWidget(status);
    badges->addStretch(1);
    texts->addLayout(badges);
    texts->addStretch(1);
    layout->addLayout(texts, 1);

    auto *menuButton = glyphButton(StaffGlyph::more, StatusTone::Muted, u"staffMenu"_s, card, 36);
    auto *menu = new ActionMenu(menuButton);
    declareFrame(menu, FrameId("staff.menu"));
    QAction *edit = menu->addAction(u"Edit"_s);
    edit->setData(u"edit"_s);
    QAction *remove = menu->addDangerAction(u"Delete"_s);
    remove->setData(u"delete"_s);
    menuButton->setMenu(menu);
    menuButton->setPopupMode(QToolButton::InstantPopup);
    // The coroutine takes its member by value, so it owns a copy even if a new render replaces
    // this card while the dialog is open.
    connect(edit, &QAction::triggered, this, [this, member] { runLogged(u"Staff Dialog"_s, showStaffDialog(member)); });
    connect(remove, &QAction::triggered, this, [this, member] { runLogged(u"Delete Staff"_s, deleteStaff(member)); });
    layout->addWidget(menuButton, 0, Qt::AlignTop);
    return card;
}

JsonMap StaffManagementView::updateData(const QString &name, const QString &email, const QString &phone, const QString &role, bool active)
{
    JsonMap data;
    data.insert(u"name"_s, name.trimmed());
    data.insert(u"email"_s, email.trimmed());
    if (!phone.trimmed().isEmpty())
        data.insert(u"phone"_s, phone.trimmed());
    data.insert(u"role"_s, role);
    data.insert(u"is_active"_s, active);
    return data;
}

// Builds the form, opens it and suspends until saveWhileOpen finishes. One body serves both uses:
// without a member it has a password field and no active switch, with one it is the reverse. The
// check lambda turns the fields into a request on each save.
QCoro::Task<> StaffManagementView::showStaffDialog(std::optional<StaffMember> existing)
{
    // Guards the view across the wait: the pointer turns null if the view is destroyed while the
    // dialog is open.
    QPointer<StaffManagementView> self = this;
    ProviderContainer &c = m_c;
    const bool editing = existing.has_value();
    // An add works on a default-made member, so the prefill lines below need no separate case.
    const StaffMember member = existing.value_or(StaffMember{});

    auto *body = new QWidget;
    body->setObjectName(u"staffEditor"_s);
    body->setWindowTitle(editing ? u"Edit Staff"_s : u"Add Staff"_s);
    const EditorForm::ScrolledForm frame = EditorForm::scrolledForm(body);
    QWidget *inner = frame.inner;
    QVBoxLayout *column = frame.column;
    auto *icon = new QLabel(QString(editing ? StaffGlyph::edit : StaffGlyph::personAdd), inner);
    AppTheme::setTextRole(icon, u"icon"_s);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addWidget(EditorForm::title(body->windowTitle(), inner));
    FilledField *nameField = staffField(u"Name"_s, StaffGlyph::person, u"staffNameField"_s, inner, column);
    nameField->setText(member.name);
    FilledField *emailField = staffField(u"Email"_s, StaffGlyph::mail, u"staffEmailField"_s, inner, column, false, FilledField::EmailCap);
    emailField->setText(member.email);
    FilledField *phoneField = staffField(u"Phone"_s, StaffGlyph::phone, u"staffPhoneField"_s, inner, column, false, FilledField::PhoneCap);
    phoneField->setText(member.phone.value_or(QString()));
    FilledField *passwordField = nullptr;
    if (!editing)
        passwordField = staffField(u"Password"_s, StaffGlyph::lock, u"staffPasswordField"_s, inner, column, true);
    auto *role = new FieldComboBox(inner);
    role->setObjectName(u"staffRoleField"_s);
    // The upper-case form is for display and the role itself travels as item data: "waiter" reads
    // WAITER in the box and is sent as "waiter".
    for (const QString &choice : StaffRules::roleChoices())
        role->addItem(choice.toUpper(), choice);
    // A role outside the choices (super_admin, say) shows no choice and is sent back unchanged.
    role->setCurrentIndex(role->findData(editing ? member.role : u"waiter"_s));
    column->addWidget(captioned(u"Role"_s, role, inner));
    QCheckBox *active = nullptr;
    if (editing) {
        QWidget *activeRow = nullptr;
        active = switchRow(u"Active"_s, QString(), u"staffActiveSwitch"_s, inner, &activeRow);
        active->setChecked(member.isActive);
        column->addWidget(activeRow);
    }
    // The pair arrives with cancel first, while setButtons below takes save first.
    const auto [cancel, save] = EditorForm::finishScrolledForm(frame, body, editing ? u"Update"_s : u"Create"_s, true);

    QPointer<ModalForm> form = ModalForm::open(this, body, ModalForm::Presentation::Dialog, 480);
    declareFrame(form->frame(), editing ? FrameId("staff.edit") : FrameId("staff.add"));
    form->setButtons(save, cancel);
    form->setCancelWhileSaving(true);
    const QString originalRole = member.role;
    // A create pressed again after its reply was lost is the same write.
    const auto createKey = std::make_shared<FormSaveKey>();
    // Runs when the user saves, and holds plain pointers to the fields, so it may run only while
    // the dialog's widgets exist. passwordField is null in an edit and active is null in a create;
    // each is used on its own branch alone.
    auto check = [&c, editing, member, originalRole, nameField, emailField, phoneField, passwordField, role, active, createKey]() {
        const QString name = nameField->text().trimmed();
        const QString email = emailField->text().trimmed();
        // A name or e-mail of nothing but spaces counts as missing, since both are trimmed first.
        // The save is refused and no request is made.
        if (name.isEmpty() || email.isEmpty())
            return EditorCheck::refuse(QString());
        // findData gives -1 for a role that is not among the choices, which leaves the box without
        // a selection. The member's own role is then sent, so saving another change does not alter
        // it.
        const QString chosenRole = role->currentIndex() >= 0 ? role->currentData().toString() : originalRole;
        auto service = c.read(staffServiceProvider);
        if (editing) {
            const JsonMap data = updateData(name, email, phoneField->text(), chosenRole, active->isChecked());
            const qint64 id = member.id;
            // The request captures finished values and the service, not the widgets, so it does
            // not read the form once it has started.
            return EditorCheck::saveWith([service, id, data] { return service->updateStaff(id, data); });
        }
        const QString phone = phoneField->text().trimmed();
        const std::optional<QString> sentPhone = phone.isEmpty() ? std::nullopt : std::optional<QString>(phone);
        // Taken exactly as typed: spaces at the ends stay part of the password, unlike in the
        // other text fields.
        const QString password = passwordField->text();
        // The key is asked for with the written request body, from the one holder shared by the
        // presses of this dialog. Unchanged fields give keyFor the same text again, while an
        // edited field gives it a different one.
        const QByteArray key = createKey->keyFor(Json::write(StaffService::createBody(name, email, password, sentPhone, chosenRole)));
        return EditorCheck::saveWith([service, name, email, password, sentPhone, chosenRole, key] {
            return service->createStaff(name, email, password, sentPhone, chosenRole, key);
        });
    };
    // Captures the guarded pointer and not the view, so a late failure finds null rather than a
    // dangling address.
    auto onFailure = [self](std::exception_ptr failure) { PageMessages::plain(self, getApiErrorMessage(failure)); };
    auto saving = saveWhileOpen(form, check, onFailure);
    const bool saved = co_await saving;
    // A cancelled dialog leaves the list as it is. After a save the invalidation leads to render
    // through the watch.
    if (saved && self)
        c.invalidate(staffListProvider);
}

// Asks for confirmation and removes the member. The service and id are copied into the removal
// step, and the container reference is taken before the wait, so nothing after it reads a field of
// the view. This relies on the container outliving the view.
QCoro::Task<> StaffManagementView::deleteStaff(StaffMember member)
{
    ProviderContainer &c = m_c;
    auto service = c.read(staffServiceProvider);
    const qint64 id = member.id;
    auto removing = AdminViews::confirmRemoval(this, u"Delete Staff"_s, member.name, StaffGlyph::remove, [service, id] { return service->deleteStaff(id); },
                                               FrameId("staff.delete"));
    if (co_await removing)
        c.invalidate(staffListProvider);
}

} // namespace brivanta
