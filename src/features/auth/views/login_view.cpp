/*
 * Builds the sign-in form and carries one attempt from key press to published user. Enter in the
 * password field and a click on the button both reach handleEmailPasswordSignIn, which validates,
 * sets m_busy and starts the signIn coroutine. Once the login call settles, signIn clears m_busy
 * and either hands the user to SessionController or shows the error in a snack bar. Error marks
 * and the focus outline are dynamic properties on the field boxes, so each change of them is
 * followed by a restyle. The entrance fade runs on the first show.
 */
#include "features/auth/views/login_view.h"

#include <algorithm>
#include <optional>

#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QSequentialAnimationGroup>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/theme/app_theme.h"
#include "core/utils/async_utils.h"
#include "core/utils/user_facing_error.h"
#include "core/widgets/progress_spinner.h"
#include "core/widgets/snack_bar.h"
#include "features/auth/providers/auth_providers.h"
#include "features/auth/providers/auth_service.h"
#include "features/auth/providers/session_controller.h"

namespace brivanta {

namespace {

const QString titleText = QStringLiteral("Welcome to Brivanta");
const QString subtitleText = QStringLiteral("Sign in to your staff portal");
const QString emailLabel = QStringLiteral("Email address");
const QString passwordLabel = QStringLiteral("Password");
const QString signInText = QStringLiteral("Sign in with Email");
const QString termsText = QStringLiteral("By continuing, you agree to our Terms of Service");
const QString emailRequired = QStringLiteral("Email is required");
const QString emailInvalid = QStringLiteral("Enter a valid email");
const QString passwordRequired = QStringLiteral("Password is required");

constexpr int columnMaxWidth = 420;
constexpr int logoCardSize = 112;
constexpr int logoSize = 84;
constexpr int entranceMs = 450;
constexpr int entranceStaggerMs = 110;

//! The message for the e-mail field; empty when valid. Only the shape of the
//! part after the last "@" is checked: the backend knows the real accounts.
QString emailProblem(const QString &raw)
{
    // Trimmed just as handleEmailPasswordSignIn trims it, so the text checked here is the text
    // sent.
    const QString value = raw.trimmed();
    if (value.isEmpty())
        return emailRequired;
    const qsizetype at = value.lastIndexOf(u'@');
    const bool hasBlank = std::any_of(value.cbegin(), value.cend(), [](QChar c) { return c.isSpace(); });
    if (at < 0 || hasBlank || !value.mid(at + 1).contains(u'.'))
        return emailInvalid;
    return {};
}

//! Blanks count as a password: it is sent exactly as typed.
QString passwordProblem(const QString &value)
{
    return value.isEmpty() ? passwordRequired : QString();
}

} // namespace

// Keeps a reference to the container, which must outlive the page. The widgets belong to their Qt
// parents and are not deleted by hand. The order matters in places: buildField needs an edit that
// already has a parent, and setPasswordHidden needs both m_password and m_eye.
LoginView::LoginView(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
{
    setObjectName(QStringLiteral("loginView"));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's size, which gives the stretches below room to centre the
    // column; a window too low for the form scrolls instead.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    auto *content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(24, 32, 24, 32);
    auto *row = new QHBoxLayout;
    auto *column = new QWidget(content);
    // The column takes the full width up to this cap, and what is left goes to the spacers at its
    // sides. With 952 px between the margins, the column gets 420 and each side roughly 266.
    column->setMaximumWidth(columnMaxWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addStretch(0);
    row->addWidget(column, 1);
    row->addStretch(0);
    contentLayout->addStretch(1);
    contentLayout->addLayout(row);
    contentLayout->addStretch(1);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);

    // 1. The logo in a circular card.
    auto *logoCard = new QFrame(column);
    logoCard->setObjectName(QStringLiteral("brivantaLogo"));
    logoCard->setProperty("card", true);
    logoCard->setFixedSize(logoCardSize, logoCardSize);
    logoCard->setProperty("radius", -1);
    auto *logoLayout = new QVBoxLayout(logoCard);
    logoLayout->setContentsMargins(0, 0, 0, 0);
    auto *logo = new QLabel(logoCard);
    logo->setAlignment(Qt::AlignCenter);
    AppTheme::setLogo(logo, logoSize);
    logoLayout->addWidget(logo, 0, Qt::AlignCenter);
    columnLayout->addWidget(logoCard, 0, Qt::AlignHCenter);
    columnLayout->addSpacing(28);

    // 2. and 3. Title and subtitle.
    auto *title = new QLabel(titleText, column);
    title->setObjectName(QStringLiteral("loginTitle"));
    title->setProperty("role", QStringLiteral("display"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    columnLayout->addWidget(title);
    columnLayout->addSpacing(8);
    auto *subtitle = new QLabel(subtitleText, column);
    subtitle->setProperty("role", QStringLiteral("subtitle"));
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setWordWrap(true);
    columnLayout->addWidget(subtitle);
    columnLayout->addSpacing(40);

    // 4. The form.
    auto *form = new QWidget(column);
    auto *formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(0);

    m_email = new QLineEdit(form);
    m_email->setObjectName(QStringLiteral("emailField"));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    // buildField moves the edit from the form into the box it returns. The box must be stored
    // here, as eventFilter recognises it by this pointer.
    m_emailBox = buildField(Icons::mail, emailLabel, m_email, nullptr);
    formLayout->addWidget(m_emailBox);
    m_emailError = new QLabel(form);
    m_emailError->setObjectName(QStringLiteral("emailError"));
    m_emailError->setProperty("role", QStringLiteral("error"));
    m_emailError->setContentsMargins(14, 6, 14, 0);
    m_emailError->setWordWrap(true);
    // A hidden label takes no room in the layout, so the form only grows when setFieldError has a
    // message to show.
    m_emailError->hide();
    formLayout->addWidget(m_emailError);
    formLayout->addSpacing(16);

    m_password = new QLineEdit(form);
    m_password->setObjectName(QStringLiteral("passwordField"));
    m_password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    m_eye = new QToolButton(form);
    m_eye->setObjectName(QStringLiteral("passwordToggle"));
    m_eye->setProperty("iconButton", true);
    m_eye->setFont(AppTheme::iconFont(22));
    // Without focus of its own, the eye leaves the cursor in the password field when clicked and
    // is skipped by Tab.
    m_eye->setFocusPolicy(Qt::NoFocus);
    m_eye->setCursor(Qt::PointingHandCursor);
    m_passwordBox = buildField(Icons::lock, passwordLabel, m_password, m_eye);
    formLayout->addWidget(m_passwordBox);
    m_passwordError = new QLabel(form);
    m_passwordError->setObjectName(QStringLiteral("passwordError"));
    m_passwordError->setProperty("role", QStringLiteral("error"));
    m_passwordError->setContentsMargins(14, 6, 14, 0);
    m_passwordError->setWordWrap(true);
    m_passwordError->hide();
    formLayout->addWidget(m_passwordError);
    formLayout->addSpacing(28);

    m_signIn = new QPushButton(signInText, form);
    m_signIn->setObjectName(QStringLiteral("signInButton"));
    m_signIn->setProperty("accent", true);
    m_signIn->setCursor(Qt::PointingHandCursor);
    // Enter is handled by returnPressed of the password field. As an auto-default button inside a
    // dialog, this one would react to Enter as well.
    m_signIn->setAutoDefault(false);
    m_signIn->installEventFilter(this);
    // The spinner is a child of the button but in no layout, so placeSpinner has to centre it,
    // again after each resize seen by the event filter.
    m_spinner = new ProgressSpinner(22, m_signIn, AppTheme::onFill());
    m_spinner->setObjectName(QStringLiteral("signInSpinner"));
    m_spinner->hide();
    formLayout->addWidget(m_signIn);
    columnLayout->addWidget(form);
    columnLayout->addSpacing(32);

    // 5. The terms line.
    auto *terms = new QLabel(termsText, column);
    terms->setProperty("role", QStringLiteral("caption"));
    terms->setAlignment(Qt::AlignCenter);
    terms->setWordWrap(true);
    columnLayout->addWidget(terms);

    // Sets the echo mode, the first icon and the tooltip, none of which is set above.
    setPasswordHidden(true);
    setTabOrder(m_email, m_password);
    setTabOrder(m_password, m_signIn);

    // Enter in the e-mail field moves on to the password instead of submitting a half-filled form.
    connect(m_email, &QLineEdit::returnPressed, m_password, [this] { m_password->setFocus(Qt::TabFocusReason); });
    connect(m_password, &QLineEdit::returnPressed, this, &LoginView::handleEmailPasswordSignIn);
    connect(m_signIn, &QPushButton::clicked, this, &LoginView::handleEmailPasswordSignIn);
    connect(m_eye, &QToolButton::clicked, this, [this] { setPasswordHidden(!m_passwordHidden); });

    // Top to bottom, as playEntrance starts the fades in list order.
    m_entranceParts = {logoCard, title, subtitle, form, terms};
}

// Builds one framed input: icon, caption above the edit, and an optional widget at the right end,
// which may be null. The edit and the trailing widget are reparented into the box. Both the box
// and the edit report to eventFilter, for the click and focus handling.
QFrame *LoginView::buildField(QChar icon, const QString &label, QLineEdit *edit, QWidget *trailing)
{
    // The edit's parent is read here, before setParent below makes the box its parent.
    auto *box = new QFrame(edit->parentWidget());
    box->setProperty("field", true);
    box->setMinimumHeight(60);
    box->setCursor(Qt::IBeamCursor);
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(14, 8, trailing ? 6 : 14, 8);
    layout->setSpacing(12);

    auto *iconLabel = new QLabel(QString(icon), box);
    iconLabel->setProperty("role", QStringLiteral("icon"));
    iconLabel->setFont(AppTheme::iconFont(22));
    iconLabel->setFixedWidth(24);
    iconLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(iconLabel);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *caption = new QLabel(label, box);
    caption->setProperty("role", QStringLiteral("fieldLabel"));
    texts->addWidget(caption);
    edit->setParent(box);
    edit->setFrame(false);
    texts->addWidget(edit);
    layout->addLayout(texts, 1);

    if (trailing) {
        trailing->setParent(box);
        layout->addWidget(trailing);
    }
    box->installEventFilter(this);
    edit->installEventFilter(this);
    return box;
}

// Only watches: the base implementation returns false, so each event still reaches its widget.
// Presses on the icon or caption are not taken by those labels and travel up to the box, so a
// click beside the edit focuses it too.
bool LoginView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_signIn && event->type() == QEvent::Resize) {
        placeSpinner();
    } else if (watched == m_email || watched == m_password) {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            // The outline takes the accent colour while its field has focus.
            QFrame *box = watched == m_email ? m_emailBox : m_passwordBox;
            // Style sheet rules on a dynamic property are not evaluated again by themselves, hence
            // the restyle after the change. Moving between the fields sends FocusOut to one and
            // FocusIn to the other, and each updates its own box.
            box->setProperty("focused", event->type() == QEvent::FocusIn);
            AppTheme::restyleTree(box);
        }
    } else if ((watched == m_emailBox || watched == m_passwordBox) && event->type() == QEvent::MouseButtonPress) {
        (watched == m_emailBox ? m_email : m_password)->setFocus(Qt::MouseFocusReason);
    }
    return QWidget::eventFilter(watched, event);
}

// A widget gets a show event each time it is shown again, so the flag limits the initial focus and
// the fade to the first one. A child that already holds the focus keeps it.
void LoginView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_entrancePlayed) {
        m_entrancePlayed = true;
        // The page opens ready for typing the e-mail address.
        if (!focusWidget())
            m_email->setFocus(Qt::OtherFocusReason);
        playEntrance();
    }
}

// Gives each part an opacity effect and a sequence of pause and fade, all run in parallel. The
// five parts start at 0, 110, 220, 330 and 440 ms, so the last is opaque after 440 + 450 = 890 ms.
// With reduced animations it returns before any effect is set, and the parts are simply visible.
void LoginView::playEntrance()
{
    if (PerformanceUtils::shouldReduceAnimations())
        return;
    auto *group = new QParallelAnimationGroup(this);
    int delay = 0;
    for (QWidget *part : std::as_const(m_entranceParts)) {
        auto *effect = new QGraphicsOpacityEffect(part);
        // The fade does not touch the effect during the pause. Without this, a later part would
        // show at full strength, then vanish when its fade begins.
        effect->setOpacity(0.0);
        part->setGraphicsEffect(effect);
        // An animation created with a group as its parent joins that group, so the sequence needs
        // no addAnimation call.
        auto *sequence = new QSequentialAnimationGroup(group);
        sequence->addPause(delay);
        auto *fade = new QPropertyAnimation(effect, "opacity", sequence);
        fade->setDuration(entranceMs);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        fade->setEasingCurve(QEasingCurve::OutCubic);
        sequence->addAnimation(fade);
        delay += entranceStaggerMs;
    }
    // The effects paint through off-screen buffers: drop them once opaque.
    connect(group, &QAbstractAnimation::finished, this, [this] {
        for (QWidget *part : std::as_const(m_entranceParts))
            part->setGraphicsEffect(nullptr);
    });
    // The group frees itself and its nested animations when it ends; until then the page owns it.
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

// Both fields are checked before the result is formed, so two mistakes show at once. An empty
// message also clears the mark of an earlier attempt.
bool LoginView::validate()
{
    const QString emailMessage = emailProblem(m_email->text());
    const QString passwordMessage = passwordProblem(m_password->text());
    setFieldError(m_emailBox, m_emailError, emailMessage);
    setFieldError(m_passwordBox, m_passwordError, passwordMessage);
    return emailMessage.isEmpty() && passwordMessage.isEmpty();
}

// The text is set on each call, but the box is restyled only when its state flips: going from
// "Email is required" to "Enter a valid email" changes the label alone. A property never set reads
// as false, so a first valid result restyles nothing.
void LoginView::setFieldError(QFrame *box, QLabel *errorLabel, const QString &message)
{
    errorLabel->setText(message);
    errorLabel->setVisible(!message.isEmpty());
    if (box->property("invalid").toBool() != !message.isEmpty()) {
        box->setProperty("invalid", !message.isEmpty());
        AppTheme::restyleTree(box);
    }
}

void LoginView::handleEmailPasswordSignIn()
{
    // Enter in the password field reaches here even while the button is disabled.
    if (m_busy)
        return;
    if (!validate())
        return;
    // Losing the focus also removes the accent outline, through eventFilter.
    m_email->clearFocus();
    m_password->clearFocus();
    // Must come before signIn is called: a QCoro task runs at once up to its first suspension, so
    // a login that fails immediately would clear m_busy first and leave the form busy for good.
    setBusy(true);
    runLogged(QStringLiteral("Sign In"), signIn(m_email->text().trimmed(), m_password->text()));
}

// Takes the strings by value because the coroutine outlives the caller's temporaries; references
// would dangle after the first suspension.
QCoro::Task<> LoginView::signIn(QString email, QString password)
{
    // The page may be destroyed while the request runs; the pointer then turns null.
    QPointer<LoginView> self(this);
    auto auth = m_container.read(authServiceProvider);
    std::optional<AuthResponse> response;
    QString error;
    // The handlers only record the text. Showing it needs the page, whose existence is checked
    // afterwards.
    try {
        response = co_await auth->login(email, password);
    } catch (const UserFacingError &failure) {
        error = failure.message();
    } catch (...) {
        error = currentExceptionText();
    }
    // No member may be used after the wait until this check has passed. If the page is gone, the
    // outcome is dropped, even a successful one.
    if (!self)
        co_return;
    setBusy(false);
    if (response)
        onAuthSuccess(*response);
    else
        showError(error);
}

void LoginView::onAuthSuccess(const AuthResponse &response)
{
    // Copied because the response lives in the signIn coroutine, which has ended when the timer
    // fires. Waiting for the event loop also keeps a page replacement set off by the new user out
    // of signIn's own call chain.
    const User user = response.user;
    // The timer's context drops the call when the page is gone by then.
    QTimer::singleShot(0, this, [this, user] { SessionController::publishSignedInUser(m_container, user); });
}

void LoginView::showError(const QString &message)
{
    SnackBar::show(this, message, SnackKind::Failure);
}

// Changes the flag, button and spinner together. The fields stay editable meanwhile, which does
// not affect the running request: it holds its own copies of the strings.
void LoginView::setBusy(bool busy)
{
    m_busy = busy;
    m_signIn->setEnabled(!busy);
    m_signIn->setText(busy ? QString() : signInText);
    m_spinner->setVisible(busy);
    placeSpinner();
}

// Changes the display only; text() returns the typed password in either mode. The flag must follow
// the echo mode, since the eye's click handler negates it.
void LoginView::setPasswordHidden(bool hidden)
{
    m_passwordHidden = hidden;
    m_password->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
    // The crossed-out eye while hidden, the open eye while shown.
    m_eye->setText(QString(hidden ? Icons::visibilityOff : Icons::visibility));
    // The tooltip names what a click will do, while the icon shows the present state.
    m_eye->setToolTip(hidden ? QStringLiteral("Show password") : QStringLiteral("Hide password"));
}

// Coordinates are relative to the button, the spinner's parent. For a 372 x 48 button and a 22 px
// spinner this gives (175, 13).
void LoginView::placeSpinner()
{
    m_spinner->move((m_signIn->width() - m_spinner->width()) / 2, (m_signIn->height() - m_spinner->height()) / 2);
}

} // namespace brivanta
