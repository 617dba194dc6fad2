/*
 * Builds the bar at the top of a shell and makes it fit its width by giving up parts in a fixed
 * order. The greeting follows authStateProvider, while the connection status and the notification
 * count are pushed in through setters. Width, user and count changes call fitToWidth() directly,
 * and other changes of a child reach it through the layout request caught in event(). It tries
 * rising levels with applyCollapse() until the layout's size hint fits. ReverbStatusLabel is the
 * connection pill; its setters change a flag and let render() derive the whole look from both
 * flags.
 */
#include "app/app_bar.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/branch_switcher_button.h"
#include "core/theme/app_theme.h"
#include "core/theme/theme_mode_provider.h"
#include "core/utils/async_utils.h"
#include "core/widgets/connectivity_health_center.h"
#include "core/widgets/status_dot.h"
#include "features/auth/providers/auth_providers.h"
#include "shared/widgets/blocked_changes_dialog.h"

namespace brivanta {

namespace {

const QString OnlineMark = QStringLiteral("🟢");
const QColor Green = QColor::fromRgba(AppTheme::successRgb);
const QColor Orange = QColor::fromRgba(ThemeColors::orange);

//! The status text without a leading pictograph (the status carries a
//! coloured circle that no bundled font has a glyph for).
QString withoutLeadingMark(const QString &status)
{
    // Walks over the text by codepoint and stops at the first character worth keeping. "🟢 Online"
    // skips two units for the circle and one for the space, then returns "Online". A text made
    // only of marks and spaces gives an empty string.
    int at = 0;
    while (at < status.size()) {
        const char32_t code = status.at(at).isHighSurrogate() && at + 1 < status.size() ? QChar::surrogateToUcs4(status.at(at), status.at(at + 1)) : status.at(at).unicode();
        // Codepoints above 0xFFFF are skipped whatever their category. The range test comes first,
        // so the cast to char16_t cannot cut off any bits.
        if (code <= 0xFFFF && !QChar(char16_t(code)).isSpace() && QChar::category(code) != QChar::Symbol_Other)
            break;
        at += code > 0xFFFF ? 2 : 1;
    }
    return status.mid(at);
}

} // namespace

QToolButton *createThemeToggle(ProviderContainer &container, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("themeToggle"));
    AppTheme::setSurface(button, Surface::IconButton);
    button->setFocusPolicy(Qt::TabFocus);
    button->setToolTip(QStringLiteral("Toggle theme"));
    button->setFont(AppTheme::iconFont(22));
    button->setCursor(Qt::PointingHandCursor);
    container.watch(themeModeProvider, button, [button](ThemeMode mode) {
        button->setText(QString(mode == ThemeMode::Dark ? Icons::lightMode : Icons::darkMode));
    });
    // The click handler keeps only this address, so the container has to outlive the button.
    ProviderContainer *c = &container;
    QObject::connect(button, &QToolButton::clicked, button, [c] {
        // Qt does not support exceptions that leave a slot, so a failed toggle ends here as a log
        // line.
        try {
            toggleThemeMode(*c);
        } catch (...) {
            qDebug().noquote() << QStringLiteral("Toggle Theme Error: %1").arg(currentExceptionText());
        }
    });
    return button;
}

ReverbStatusLabel::ReverbStatusLabel(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("reverbStatus"));
    AppTheme::setSurface(this, Surface::Tinted);
    // A pill as tall as its content, centred in the bar.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 4, 10, 4);
    layout->setSpacing(6);
    m_dot = new StatusDot(8, false, this);
    layout->addWidget(m_dot);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("reverbStatusText"));
    m_text->setFont(AppTheme::font(12, QFont::Bold));
    layout->addWidget(m_text);
    // Needs the dot, the text and the layout, so it has to come last. As m_online starts false,
    // the pill says "Reverb reconnecting" until a status with the online mark arrives.
    render();
}

bool ReverbStatusLabel::isOnlineStatus(const QString &status)
{
    // Only the leading mark counts, not the wording: a text without it, the empty one included, is
    // taken as reconnecting.
    return status.startsWith(OnlineMark);
}

void ReverbStatusLabel::setStatus(const QString &status)
{
    m_online = isOnlineStatus(status);
    // The pill itself shows one of two fixed texts; the wording of the status can be read only in
    // this tooltip.
    setToolTip(withoutLeadingMark(status));
    render();
}

void ReverbStatusLabel::setCompact(bool compact)
{
    // AppBar calls this for every level it tries, so an unchanged value must not cause another
    // render and layout pass.
    if (compact == m_compact)
        return;
    m_compact = compact;
    render();
}

QString ReverbStatusLabel::text() const
{
    return m_online ? OnlineText : ReconnectingText;
}

void ReverbStatusLabel::render()
{
    const QColor colour = m_online ? Green : Orange;
    // The member is declared as a plain QWidget, but the constructor always stores a StatusDot in
    // it, which makes the static cast valid.
    static_cast<StatusDot *>(m_dot)->setColor(colour);
    m_text->setText(text());
    m_text->setVisible(!m_compact);
    setProperty("tint", colour);
    setProperty("borderless", m_compact);
    setProperty("radius", m_compact ? 10 : -1);
    layout()->setContentsMargins(m_compact ? 6 : 10, m_compact ? 6 : 4, m_compact ? 6 : 10, m_compact ? 6 : 4);
    // The text keeps the status colour, as dark or light as it must be to read.
    AppTheme::setToneColor(m_text, colour);
    // A changed dynamic property does not repaint a widget by itself.
    update();
}

AppBar::AppBar(ProviderContainer &container, bool isAdmin, QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("appBar"));
    AppTheme::setSurface(this, Surface::AppBar);
    setFixedHeight(64);
    // The bar squeezes into narrow windows rather than widening them.
    setMinimumWidth(1);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 12, 8);
    row->setSpacing(10);

    auto *menu = new QToolButton(this);
    menu->setObjectName(QStringLiteral("menuButton"));
    AppTheme::setSurface(menu, Surface::IconButton);
    menu->setFocusPolicy(Qt::TabFocus);
    menu->setFont(AppTheme::iconFont(24));
    menu->setText(QString(Icons::menu));
    menu->setCursor(Qt::PointingHandCursor);
    connect(menu, &QToolButton::clicked, this, &AppBar::menuRequested);
    row->addWidget(menu);

    auto *logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("brivanta_logo"));
    AppTheme::setLogo(logo, 36);
    row->addWidget(logo);
    auto *brand = new QVBoxLayout;
    brand->setSpacing(0);
    auto *product = new QLabel(QStringLiteral("Brivanta"), this);
    product->setObjectName(QStringLiteral("productName"));
    AppTheme::setTextRole(product, QStringLiteral("heading"));
    brand->addWidget(product);
    m_product = product;
    m_greeting = new QLabel(this);
    m_greeting->setObjectName(QStringLiteral("greeting"));
    AppTheme::setTextRole(m_greeting, QStringLiteral("caption"));
    brand->addWidget(m_greeting);
    row->addLayout(brand);
    row->addStretch(1);

    m_actions = new QHBoxLayout;
    m_actions->setSpacing(8);
    m_health = new ConnectivityHealthCenter(container, this);
    m_actions->addWidget(m_health);
    connect(m_health, &ConnectivityHealthCenter::blockedChangesRequested, this,
            [this, &container] { runLogged(QStringLiteral("Show refused changes"), showBlockedChanges(container, this)); });
    m_status = new ReverbStatusLabel(this);
    m_actions->addWidget(m_status);
    // For other users m_switcher stays null, which is why fitInputs() and applyCollapse() test it
    // before use.
    if (isAdmin) {
        m_switcher = new BranchSwitcherButton(container, this);
        m_actions->addWidget(m_switcher);
    }
    m_actions->addWidget(createThemeToggle(container, this));
    m_bell = new QToolButton(this);
    m_bell->setObjectName(QStringLiteral("notificationBell"));
    AppTheme::setSurface(m_bell, Surface::IconButton);
    m_bell->setFocusPolicy(Qt::TabFocus);
    m_bell->setFont(AppTheme::iconFont(24));
    m_bell->setText(QString(Icons::notifications));
    m_bell->setCursor(Qt::PointingHandCursor);
    m_bell->setFixedSize(40, 40);
    // The badge is a child of the bell and belongs to no layout: it is placed by hand, sized by
    // adjustSize(), and vanishes with the bell. At its minimum width of 16 it spans x 22 to 38
    // within the bell's 40 pixels.
    m_badge = new QLabel(m_bell);
    m_badge->setObjectName(QStringLiteral("notificationBadge"));
    m_badge->setAlignment(Qt::AlignCenter);
    m_badge->setFont(AppTheme::font(10, QFont::ExtraBold));
    m_badge->setContentsMargins(4, 0, 4, 0);
    AppTheme::setSurface(m_badge, Surface::Badge);
    m_badge->setMinimumSize(16, 16);
    m_badge->move(22, 2);
    connect(m_bell, &QToolButton::clicked, this, &AppBar::notificationsTapped);
    m_actions->addWidget(m_bell);
    row->addLayout(m_actions);
    // Hides the bell at the start and runs the first fit, so it must follow the creation of all
    // parts that fitInputs() and applyCollapse() touch.
    setNotificationCount(0);

    container.watch(authStateProvider, this, [this](const std::optional<User> &user) {
        m_greeting->setText(user ? QStringLiteral("Hi, %1").arg(user->name) : QString());
        // Has to be set before the fit, because applyCollapse() decides from it whether the
        // greeting may show. The callback itself never shows or hides the label.
        m_hasUser = user.has_value();
        fitToWidth();
    });
}

void AppBar::setStatus(const QString &status)
{
    m_status->setStatus(status);
}

void AppBar::setNotificationCount(int count)
{
    m_badge->setText(QString::number(count));
    m_badge->adjustSize();
    // Zero and negative counts hide the bell. The badge text is updated before that, since the
    // following fit compares it.
    m_bell->setVisible(count > 0);
    fitToWidth();
}

QStringList AppBar::actionNames() const
{
    QStringList names;
    for (int i = 0; i < m_actions->count(); ++i) {
        QWidget *w = m_actions->itemAt(i)->widget();
        // isHidden() is true only for a widget that was hidden explicitly, so the names are right
        // even before the window is shown, when isVisible() would be false for all.
        if (w && !w->isHidden())
            names.append(w->objectName());
    }
    return names;
}

void AppBar::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    fitToWidth();
}

bool AppBar::event(QEvent *event)
{
    // A child grew (a longer branch name, the bell appearing): fit again.
    const bool handled = QFrame::event(event);
    if (event->type() == QEvent::LayoutRequest && !m_fitting)
        fitToWidth();
    return handled;
}

QString AppBar::fitInputs() const
{
    // Joins everything the fit treats as deciding the needed width. A new part whose width can
    // change has to be added here, or fitToWidth() takes the bar for unchanged and skips it. The
    // product name is constant and needs no place.
    return QStringLiteral("%1|%2|%3|%4|%5|%6")
        .arg(width())
        .arg(m_greeting->text(), m_status->text(), m_switcher && !m_switcher->isHidden() ? m_switcher->shownText() : QString())
        .arg(m_bell->isHidden() ? 0 : 1)
        .arg(m_badge->text());
}

void AppBar::fitToWidth()
{
    // Trying the levels changes children, which asks for layouts again; with
    // the same inputs the answer is the same.
    const QString inputs = fitInputs();
    // Two guards against endless fitting: m_fitting stops calls made during the loop, and the
    // comparison stops the layout requests that are delivered after it, when m_fitting is false
    // again.
    if (m_fitting || inputs == m_fittedInputs)
        return;
    m_fitting = true;
    const bool mobile = Responsive::isMobile(this);
    // What gives way when the bar is too narrow, in this order: the labels
    // (lights and realtime pill, which narrow windows never show), the
    // greeting, the product name, then the branch chip's text (to its icon).
    // Nothing is ever drawn over anything else.
    int level = mobile ? 1 : 0;
    // Starts from the lowest level each time, not from the current one, so a widened bar gets its
    // parts back. At a width of 500, with hints of 620, 540 and 480 for levels 0 to 2, it stops at
    // 2 and only labels and greeting are gone. Level 5 is accepted even if it is still too wide.
    for (;; ++level) {
        applyCollapse(level);
        // Drops the cached size hint, so that the next line measures the level just applied.
        layout()->invalidate();
        if (level >= MaxCollapse || layout()->sizeHint().width() <= width())
            break;
    }
    m_collapse = level;
    m_fittedInputs = inputs;
    m_fitting = false;
}

void AppBar::applyCollapse(int level)
{
    // Each part is set for both cases, so a lower level undoes a higher one. Level 3, for example,
    // has compact lights and pill, no greeting and no product name, but still the full branch
    // chip.
    m_status->setCompact(level >= 1);
    m_health->setCompact(level >= 1);
    m_greeting->setVisible(m_hasUser && level < 2);
    m_product->setVisible(level < 3);
    if (m_switcher)
        m_switcher->setCompact(level >= 4);
    const int spacing = level >= 5 ? 4 : 8;
    m_actions->setSpacing(spacing);
    static_cast<QHBoxLayout *>(layout())->setSpacing(level >= 5 ? 6 : 10);
}

} // namespace brivanta
