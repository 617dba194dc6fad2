/*
 * Shows the branches as cards and runs their add, edit and delete flows as coroutines. A watch on
 * branchesProvider redraws the list through render(); a finished save or delete does not touch the
 * cards but invalidates that provider. The editor keeps its logo choices in a shared state object
 * that its callbacks change and the save reads. Saving or deleting also keeps
 * currentBranchProvider in step, and a save of the current branch passes its name and logo to the
 * printer service.
 */
#include "features/admin/views/branches_view.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "core/network/api_error_message.h"
#include "core/platform/preferences_store.h"
#include "core/printer/printer_service.h"
#include "core/providers/provider_container.h"
#include "core/services/shell_navigator.h"
#include "core/theme/app_theme.h"
#include "core/utils/async_utils.h"
#include "core/widgets/progress_spinner.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/tone_widgets.h"
#include "features/admin/providers/branches_provider.h"
#include "features/admin/providers/brand_customization_provider.h"
#include "features/admin/providers/branches_service.h"
#include "features/admin/views/admin_view_support.h"
#include "shared/widgets/photo_picker_provider.h"
#include "shared/widgets/form_fields.h"
#include "shared/widgets/logo_picker_widget.h"
#include "shared/widgets/modal_form.h"
#include "shared/widgets/page_messages.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

namespace BranchGlyph {
constexpr QChar building{0xE0AF};
constexpr QChar edit{0xE3C9};
constexpr QChar remove{0xE872};
constexpr QChar pin{0xE55F};
constexpr QChar phone{0xE0CD};
constexpr QChar link{0xE157};
} // namespace BranchGlyph

int branchColumns(double width)
{
    return Responsive::gridColumns(width, 3, 1, 2);
}

//! The dialog's state while it is open.
struct BranchDialogState
{
    // A local file chosen in this dialog. Picking clears removeLogo and removing clears this, so
    // the two are not set together.
    std::optional<QString> pickedLogo;
    bool removeLogo = false;
    // The stored path as it was on opening. It does not change while the dialog is open, so
    // removeLogo alone tells of a removal.
    std::optional<QString> existingLogo;
    bool editing = false;
};

} // namespace

namespace BranchEditorRules {

QString slugFromName(const QString &name)
{
    static const QRegularExpression others(u"[^a-z0-9]+"_s);
    // The name is lowered before the match, because the pattern knows only small letters. "Café
    // No. 5" becomes "caf-no-5": "é" and the space after it form one run and give one hyphen.
    // "Main (2)" becomes "main-2-".
    return name.trimmed().toLower().replace(others, u"-"_s);
}

JsonMap savePayload(const QString &name, const QString &slug, const QString &address, const QString &phone,
                    const std::optional<QString> &pickedLogo, bool removeLogo, bool active)
{
    JsonMap payload;
    payload.insert(u"name"_s, name.trimmed());
    payload.insert(u"slug"_s, slug.trimmed());
    if (!address.trimmed().isEmpty())
        payload.insert(u"address"_s, address.trimmed());
    if (!phone.trimmed().isEmpty())
        payload.insert(u"phone"_s, phone.trimmed());
    // Removal wins over a picked file, so one payload never asks for both.
    if (pickedLogo && !removeLogo)
        payload.insert(u"logo_path"_s, *pickedLogo);
    if (removeLogo)
        payload.insert(u"remove_logo"_s, true);
    payload.insert(u"is_active"_s, active);
    return payload;
}

QString logoHint(bool removeLogo, const std::optional<QString> &pickedLogo, const std::optional<QString> &existingLogo)
{
    // A marked removal counts as having no logo, even while the stored path is still set.
    if (removeLogo || (!pickedLogo && !existingLogo))
        return u"Upload a logo for printed bills."_s;
    return u"Logo will appear on printed bills for this branch."_s;
}

} // namespace BranchEditorRules

BranchesView::BranchesView(ProviderContainer &container, QWidget *parent)
    : CardPage(container, parent)
{
    setObjectName(u"branchesView"_s);
    auto *title = new QLabel(u"Branches"_s, this);
    title->setObjectName(u"pageTitle"_s);
    AppTheme::setTextRole(title, u"title"_s);
    barLayout()->addWidget(title);
    // render() ends in showList(), so the list is set up before the watch that can call it.
    setUpList(branchColumns, 0, AdminViews::centredSpinner(), emptyState(BranchGlyph::building, u"No branches yet"_s, QString(), u"emptyState"_s),
              u"Add Branch"_s, [this] { runLogged(u"Branch Dialog"_s, showBranchDialog()); }, [this] { m_c.invalidate(branchesProvider); });
    m_c.watch(branchesProvider, this, [this](const AsyncValue<BranchList> &) { render(); });
}

void BranchesView::render()
{
    const AsyncValue<BranchList> value = m_c.read(branchesProvider);
    // While no data is held this is empty too, so emptiness alone cannot tell "no branches" from
    // "not loaded"; listStateOf() therefore gets the whole value as well.
    const BranchList rows = value.data.value_or(BranchList{});
    const ListState state = listStateOf(value, rows.isEmpty());
    QList<QWidget *> built;
    if (state == ListState::Data) {
        for (const auto &branch : rows)
            built.append(buildBranchCard(*branch));
    }
    showList(state, u"Failed to load branches"_s, built);
}

QWidget *BranchesView::buildBranchCard(const Branch &branch)
{
    auto *card = new ClickableCard;
    card->setObjectName(u"branchCard"_s);
    card->setProperty("rowId", branch.id);
    card->setCursor(Qt::ArrowCursor);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 12, 8);
    column->setSpacing(6);
    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    // A logo named by the backend is fetched over the web only; a local path
    // is read only for a row made offline, whose logo the user picked here.
    const LogoSource source = branch.id < 0 ? LogoSource::PickedFile : LogoSource::Backend;
    // A blank path counts as no logo, and a blank name gives the avatar "B" to work from.
    const QString logo = branch.logoPath.value_or(QString()).trimmed();
    auto *avatar = new LogoAvatar(logo.isEmpty() ? std::nullopt : std::optional<QString>(logo), source,
                                  branch.name.trimmed().isEmpty() ? u"B"_s : branch.name.trimmed(), 52, card);
    avatar->setObjectName(u"branchAvatar"_s);
    top->addWidget(avatar);
    auto *names = new QVBoxLayout;
    auto *name = new QLabel(branch.name, card);
    name->setObjectName(u"branchName"_s);
    name->setFont(AppTheme::font(15, QFont::Bold));
    names->addWidget(name);
    auto *slug = new QLabel(branch.slug, card);
    slug->setObjectName(u"branchSlug"_s);
    AppTheme::setTextRole(slug, u"secondary"_s);
    names->addWidget(slug);
    top->addLayout(names, 1);
    auto *status = new ToneChip(branch.isActive ? u"Active"_s : u"Inactive"_s, branch.isActive ? StatusTone::Success : StatusTone::Muted, card);
    status->setObjectName(u"branchStatus"_s);
    top->addWidget(status, 0, Qt::AlignTop);
    column->addLayout(top);
    for (const auto &[glyph, text, objectName] :
         {std::tuple{BranchGlyph::pin, branch.address, u"branchAddress"_s}, std::tuple{BranchGlyph::phone, branch.phone, u"branchPhone"_s}}) {
        if (!text)
            continue;
        auto *line = new QLabel(QString(glyph) + u"  "_s + *text, card);
        line->setObjectName(objectName);
        AppTheme::setTextRole(line, u"secondary"_s);
        column->addWidget(line);
    }
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    auto *edit = new ToneButton(u"Edit"_s, StatusTone::Accent, ToneButton::Look::Outlined, card);
    edit->setObjectName(u"editButton"_s);
    auto *remove = new ToneButton(u"Delete"_s, StatusTone::Danger, ToneButton::Look::Outlined, card);
    remove->setObjectName(u"deleteButton"_s);
    actions->addWidget(edit);
    actions->addWidget(remove);
    column->addLayout(actions);
    // The lambdas copy the branch, because the reference passed in is not sure to outlive
    // render(), while the buttons stay on screen.
    connect(edit, &QPushButton::clicked, this, [this, branch] { runLogged(u"Branch Dialog"_s, showBranchDialog(branch)); });
    connect(remove, &QPushButton::clicked, this, [this, branch] { runLogged(u"Delete Branch"_s, deleteBranch(branch)); });
    return card;
}

// Builds the editor, opens it as a modal form and waits for the outcome. `check` either refuses or
// hands over the save to run, and `onFailure` shows why a save failed. Without an argument the
// dialog adds a branch, and its fields start from an empty Branch.
QCoro::Task<> BranchesView::showBranchDialog(std::optional<Branch> existing)
{
    // The page can be destroyed while the dialog is awaited, so it is held weakly, and the
    // container is taken by reference now to avoid reading m_c through a dead page later.
    QPointer<BranchesView> self = this;
    ProviderContainer &c = m_c;
    auto state = std::make_shared<BranchDialogState>();
    state->editing = existing.has_value();
    state->existingLogo = existing ? existing->logoPath : std::nullopt;
    const Branch original = existing.value_or(Branch{});

    auto *body = new QWidget;
    body->setObjectName(u"branchEditor"_s);
    body->setWindowTitle(state->editing ? u"Edit Branch"_s : u"Add Branch"_s);
    const EditorForm::ScrolledForm frame = EditorForm::scrolledForm(body);
    QWidget *inner = frame.inner;
    QVBoxLayout *column = frame.column;
    column->addWidget(EditorForm::title(body->windowTitle(), inner));
    auto field = [inner, column](const QString &label, QChar glyph, const QString &name, const QString &text, int cap = FilledField::TextCap) {
        auto *f = new FilledField(QString(), inner, glyph);
        f->edit()->setObjectName(name);
        f->edit()->setMaxLength(cap);
        f->setText(text);
        column->addWidget(captioned(label, f, inner));
        return f->edit();
    };
    QLineEdit *name = field(u"Branch Name"_s, BranchGlyph::building, u"branchNameField"_s, original.name);
    QLineEdit *slug = field(u"Slug"_s, BranchGlyph::link, u"branchSlugField"_s, original.slug);
    QLineEdit *address = field(u"Address"_s, BranchGlyph::pin, u"branchAddressField"_s, original.address.value_or(QString()), FilledField::NotesCap);
    QLineEdit *phone = field(u"Phone"_s, BranchGlyph::phone, u"branchPhoneField"_s, original.phone.value_or(QString()), FilledField::PhoneCap);
    // Editing leaves the slug alone, so renaming a branch does not change its slug unasked.
    if (!state->editing) {
        // Adding: the slug follows the name, even over a slug typed by hand.
        connect(name, &QLineEdit::textChanged, slug, [slug](const QString &text) { slug->setText(BranchEditorRules::slugFromName(text)); });
    }
    auto *logoBox = new QWidget(inner);
    logoBox->setObjectName(u"branchLogoBox"_s);
    auto *logoLayout = new QVBoxLayout(logoBox);
    logoLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(logoBox);
    QWidget *activeRow = nullptr;
    QCheckBox *active = switchRow(u"Active"_s, QString(), u"branchActiveSwitch"_s, inner, &activeRow);
    active->setChecked(!state->editing || original.isActive);
    column->addWidget(activeRow);
    const auto [cancel, save] = EditorForm::finishScrolledForm(frame, body, state->editing ? u"Update"_s : u"Create"_s, true);

    // The logo field holds no state: it is built again from the dialog's state.
    auto rebuildLogo = std::make_shared<std::function<void()>>();
    *rebuildLogo = [&c, state, logoBox, logoLayout, name, rebuild = std::weak_ptr<std::function<void()>>(rebuildLogo)]() {
        // The rebuild can run from a callback of the very picker it replaces, so the widget is
        // deleted later, after that callback has returned. The layout item is no QObject and
        // takeAt() gives up its ownership, so it is deleted at once.
        while (QLayoutItem *item = logoLayout->takeAt(0)) {
            if (item->widget())
                item->widget()->deleteLater();
            delete item;
        }
        LogoPickerWidget::Options options;
        const bool picked = state->pickedLogo.has_value();
        // A removal hides both paths, and a picked file goes before the stored one. With "a.png"
        // stored and "/tmp/b.png" picked, the picker shows "/tmp/b.png" as PickedFile; after a
        // removal it gets no path and the source Backend.
        options.logoPath = state->removeLogo ? std::nullopt : (picked ? state->pickedLogo : state->existingLogo);
        options.source = picked && !state->removeLogo ? LogoSource::PickedFile : LogoSource::Backend;
        options.name = name->text();
        options.hintText = BranchEditorRules::logoHint(state->removeLogo, state->pickedLogo, state->existingLogo);
        // The rebuild function is passed on weakly, as it was captured: a strong reference to
        // itself inside its own captures would be a cycle that never frees the dialog's state.
        options.onPick = [&c, state, logoBox, rebuild] {
            auto picker = c.read(photoPickerProvider);
            QPointer<QWidget> box = logoBox;
            // This coroutine lambda has no captures on purpose: arguments are copied into the
            // coroutine's frame, while captures would live in the lambda object, which does not
            // outlive this statement.
            runLogged(u"Pick Branch Logo"_s, [](std::shared_ptr<PhotoPicker> picker, std::shared_ptr<BranchDialogState> state, QPointer<QWidget> box,
                                                std::weak_ptr<std::function<void()>> rebuild) -> QCoro::Task<> {
                std::optional<QString> file;
                try {
                    file = co_await picker->pickImage();
                } catch (const std::exception &failure) {
                    if (box && box->isVisible())
                        SnackBar::show(box, u"Could not pick logo: "_s + QString::fromUtf8(failure.what()), SnackKind::Plain);
                    co_return;
                }
                // No file means that none was picked, and no box means that the dialog is gone; in
                // both cases the state stays as it was.
                if (!file || !box)
                    co_return;
                state->pickedLogo = file;
                state->removeLogo = false;
                if (auto again = rebuild.lock())
                    (*again)();
            }(picker, state, box, rebuild));
        };
        if (state->pickedLogo || state->existingLogo) {
            options.onRemove = [state, rebuild] {
                state->pickedLogo.reset();
                state->removeLogo = true;
                if (auto again = rebuild.lock())
                    (*again)();
            };
        }
        auto *picker = new LogoPickerWidget(options, logoBox);
        picker->setObjectName(u"branchLogoPicker"_s);
        logoLayout->addWidget(picker);
    };
    (*rebuildLogo)();

    QPointer<ModalForm> form = ModalForm::open(this, body, ModalForm::Presentation::Dialog, 520);
    declareFrame(form->frame(), state->editing ? FrameId("branches.edit") : FrameId("branches.add"));
    form->setButtons(save, cancel);
    form->setCancelWhileSaving(true);
    const std::optional<qint64> editedId = state->editing ? std::optional<qint64>(original.id) : std::nullopt;
    // The payload is built when this runs, not when the dialog opens, so it holds the fields as
    // they are then. `keep` is a strong reference to the rebuild function, which the picker's
    // callbacks hold only weakly.
    auto check = [&c, state, editedId, name, slug, address, phone, active, keep = rebuildLogo]() {
        if (name->text().trimmed().isEmpty())
            return EditorCheck::refuse(QString());
        const JsonMap payload = BranchEditorRules::savePayload(name->text(), slug->text(), address->text(), phone->text(), state->pickedLogo,
                                                               state->removeLogo, active->isChecked());
        auto service = c.read(branchesServiceProvider);
        // The id and payload are copied into the inner coroutine's frame, so later typing cannot
        // change a save that is running. The container goes by reference and must outlive the
        // save.
        return EditorCheck::saveWith([&c, service, editedId, payload]() -> QCoro::Task<> {
            return [](ProviderContainer &c, std::shared_ptr<BranchesService> service, std::optional<qint64> editedId, JsonMap payload) -> QCoro::Task<> {
                Branch saved;
                if (editedId)
                    saved = co_await service->updateBranch(*editedId, payload);
                else
                    saved = co_await service->createBranch(payload);
                const auto current = c.read(currentBranchProvider);
                // Saving the branch being worked in swaps in a fresh shared copy, because the
                // provider holds a const Branch that cannot be altered in place. Saving another
                // branch leaves the current one alone.
                if (current && current->id == saved.id) {
                    c.set(currentBranchProvider, std::shared_ptr<const Branch>(std::make_shared<const Branch>(saved)));
                    const QString logo = saved.logoPath.value_or(QString());
                    // Not awaited, so the save finishes without waiting for the printer service.
                    // The last argument is true when there is no logo; an absent path counts as an
                    // empty one.
                    runLogged(u"Branch Printer Branding"_s,
                              c.notifier(printerServiceProvider)->setRestaurantBranding(saved.name, printerLogoAddress(c, saved.logoPath), logo.isEmpty()));
                } else if (!current && saved.id > 0) {
                    // No branch is being worked in: the saved one becomes it, as the
                    // branch switcher makes a branch current. A branch made offline
                    // has no id the backend knows and is never made current.
                    auto navigator = c.read(shellNavigatorProvider);
                    if (navigator->toBranch) {
                        runLogged(u"Make Branch Current"_s, [](ProviderContainer &c, std::shared_ptr<ShellNavigator> navigator, Branch saved) -> QCoro::Task<> {
                            const JsonMap json = saved.toJson();
                            // The switch is awaited before the branding, so the printer service
                            // gets the new name and logo only once the branch change is done.
                            co_await navigator->toBranch(c, json);
                            const QString logo = saved.logoPath.value_or(QString());
                            const std::optional<QString> printed = printerLogoAddress(c, saved.logoPath);
                            co_await c.notifier(printerServiceProvider)->setRestaurantBranding(saved.name, printed, logo.isEmpty());
                        }(c, navigator, saved));
                    }
                }
            }(c, service, editedId, payload);
        });
    };
    // The dialog may be closed or hidden by the time a save fails, so the message needs a body
    // that still exists and is visible.
    auto onFailure = [body = QPointer<QWidget>(body)](std::exception_ptr failure) {
        if (body && body->isVisible())
            SnackBar::show(body, getApiErrorMessage(failure), SnackKind::Plain);
    };
    auto saving = saveWhileOpen(form, check, onFailure);
    const bool saved = co_await saving;
    if (saved && self)
        c.invalidate(branchesProvider);
}

// Takes the branch by value, since a reference might not survive the wait for the answer. The
// container, service and id are taken before that wait, so nothing after it reads the page's
// fields.
QCoro::Task<> BranchesView::deleteBranch(Branch branch)
{
    ProviderContainer &c = m_c;
    auto service = c.read(branchesServiceProvider);
    const qint64 id = branch.id;
    // The action captures the service's shared pointer and the id, not the page, so the delete
    // does not depend on the page staying open.
    auto removing = AdminViews::confirmRemoval(this, u"Delete Branch"_s, branch.name, BranchGlyph::remove, [service, id] { return service->deleteBranch(id); },
                                               FrameId("branches.delete"));
    // Past this point the delete was confirmed and did not throw; a refusal or a failure has
    // returned.
    if (!co_await removing)
        co_return;
    c.invalidate(branchesProvider);
    const auto current = c.read(currentBranchProvider);
    if (current && current->id == branch.id) {
        // The branch being worked in is gone: nothing may go on in its name,
        // so the admin chooses another one.
        c.read(preferencesStoreProvider)->remove(PrefKeys::branchId);
        c.set(currentBranchProvider, std::shared_ptr<const Branch>());
    }
}

} // namespace brivanta
