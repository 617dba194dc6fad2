#include "core/widgets/snack_bar.h"

#include <algorithm>

#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>

#include "core/theme/app_theme.h"
#include "core/widgets/tone.h"

namespace brivanta {

namespace {

const QString toastName = QStringLiteral("snackBar");
const QString messageName = QStringLiteral("snackBarMessage");
const char *const keepClearProperty = "snackBarKeepsClear";
//! Set on a window whose messages are dropped.
const char *const silentProperty = "snackBarSilent";
constexpr int sideMargin = 16;
constexpr int bottomMargin = 24;
//! Between the toast and a primary action it stands above.
constexpr int actionGap = 8;
constexpr int maxWidth = 560;
constexpr int fadeMs = 150;

QColor colorFor(SnackKind kind)
{
    switch (kind) {
    case SnackKind::Failure:
        return QColor::fromRgba(ThemeColors::snackFailure);
    case SnackKind::Offline:
        return QColor::fromRgba(ThemeColors::snackOffline);
    case SnackKind::Success:
        return QColor::fromRgba(ThemeColors::snackSuccess);
    case SnackKind::Info:
        return toneColor(StatusTone::Info);
    case SnackKind::Deletion:
        return QColor::fromRgba(ThemeColors::snackDeletion);
    case SnackKind::Accent:
        return toneColor(StatusTone::Accent);
    case SnackKind::Plain:
        break;
    }
    return QColor::fromRgba(ThemeColors::snackPlain);
}

// Follows the window's size so the toast stays at the bottom centre.
class Toast : public QFrame
{
public:
    Toast(QWidget *host, const QString &message, SnackKind kind)
        : QFrame(host)
    {
        setObjectName(toastName);
        setProperty("snackKind", static_cast<int>(kind));
        setProperty("tint", colorFor(kind));
        setProperty("radius", 8);
        AppTheme::setSurface(this, Surface::Solid);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(16, 14, 16, 14);
        m_label = new QLabel(message, this);
        m_label->setObjectName(messageName);
        m_label->setWordWrap(true);
        m_label->setTextInteractionFlags(Qt::NoTextInteraction);
        m_label->setFont(AppTheme::font(14, QFont::Medium));
        layout->addWidget(m_label);
        // Nothing on the toast answers a click: presses go to what lies below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        host->installEventFilter(this);
        place();
    }

    //! Sets the toast at the bottom centre, above the primary actions. With
    //! `lookAgain` the window is searched for actions shown since; without,
    //! only the ones already watched are looked at.
    void place(bool lookAgain = true)
    {
        QWidget *host = parentWidget();
        const int width = qMin(maxWidth, host->width() - 2 * sideMargin);
        const int height = qMax(48, layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height());
        QRect area((host->width() - width) / 2, host->height() - bottomMargin - height, width, height);
        // Up above each visible primary action it would cover; one lift may
        // land on another action, so look again until none is covered.
        const QList<QRect> actions = primaryActions(lookAgain);
        for (qsizetype lifts = 0; lifts <= actions.size(); ++lifts) {
            const auto covered = std::find_if(actions.begin(), actions.end(), [&area](const QRect &action) { return action.intersects(area); });
            if (covered == actions.end())
                break;
            area.moveBottom(covered->top() - actionGap - 1);
        }
        if (area.top() < sideMargin)
            area.moveTop(qMin(sideMargin, host->height() - height));
        setGeometry(area);
        raise();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        QWidget *host = parentWidget();
        if (watched == host) {
            // A window hides first of all as it goes, and takes down what it
            // holds after: from then on none of it is looked at, until it
            // shows again.
            if (type == QEvent::Hide)
                stopWatching();
            else if (type == QEvent::Show || type == QEvent::Resize || type == QEvent::LayoutRequest)
                place();
        } else if (type == QEvent::Show || type == QEvent::Hide || type == QEvent::Move || type == QEvent::Resize) {
            auto *action = static_cast<QWidget *>(watched);
            // An action hides as its dialog closes or is destroyed with its
            // page: it is let go, and the window is not searched while part
            // of it may be half taken down.
            if (type == QEvent::Hide && !action->window()->isVisible())
                stopWatching(action);
            if (host->isVisible())
                place(false);
        }
        return QFrame::eventFilter(watched, event);
    }

private:
    //! The window's visible primary actions, in the window's coordinates;
    //! each is watched so the toast moves when one shows, hides or moves.
    //! With `lookAgain` the window is searched for new ones first.
    QList<QRect> primaryActions(bool lookAgain)
    {
        QWidget *host = parentWidget();
        if (lookAgain) {
            for (QWidget *action : host->findChildren<QWidget *>()) {
                if (action->property(keepClearProperty).toBool() && !m_watched.contains(action))
                    watch(action);
            }
        }
        QList<QRect> out;
        for (const QPointer<QWidget> &action : std::as_const(m_watched)) {
            if (action && action->isVisibleTo(host))
                out.append(QRect(action->mapTo(host, QPoint(0, 0)), action->size()));
        }
        return out;
    }

    void watch(QWidget *action)
    {
        m_watched.append(action);
        action->installEventFilter(this);
        // A sheet that goes takes its action with it: settle back once it
        // is gone.
        connect(action, &QObject::destroyed, this, [this, action] {
            m_watched.removeIf([action](const QPointer<QWidget> &watched) { return watched.isNull() || watched.data() == action; });
            QMetaObject::invokeMethod(this, [this] { place(); }, Qt::QueuedConnection);
        });
    }

    //! Lets go of `action`, or of every action when none is named.
    void stopWatching(QWidget *action = nullptr)
    {
        for (const QPointer<QWidget> &watched : std::as_const(m_watched)) {
            if (watched && (!action || watched == action)) {
                watched->removeEventFilter(this);
                disconnect(watched, &QObject::destroyed, this, nullptr);
            }
        }
        if (action)
            m_watched.removeAll(action);
        else
            m_watched.clear();
        m_watched.removeAll(nullptr);
    }

    QList<QPointer<QWidget>> m_watched;

private:
    QLabel *m_label;
};

void fadeIn(QWidget *toast)
{
    auto *effect = new QGraphicsOpacityEffect(toast);
    toast->setGraphicsEffect(effect);
    auto *animation = new QPropertyAnimation(effect, "opacity", toast);
    animation->setDuration(fadeMs);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    // The effect renders through an off-screen buffer: drop it once opaque.
    QObject::connect(animation, &QPropertyAnimation::finished, toast, [toast] { toast->setGraphicsEffect(nullptr); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

std::chrono::milliseconds snackBarShownFor = SnackBar::displayDuration;

} // namespace

namespace SnackBar {

void setDisplayDurationForTests(std::chrono::milliseconds duration)
{
    snackBarShownFor = duration;
}

void show(QWidget *widget, const QString &message, SnackKind kind)
{
    if (!widget)
        return;
    QWidget *host = widget->window();
    if (host->property(silentProperty).toBool())
        return;
    // Deleted at once, not later: the next look-up must find the new message.
    for (QFrame *old : host->findChildren<QFrame *>(toastName, Qt::FindDirectChildrenOnly))
        delete old;
    auto *toast = new Toast(host, message, kind);
    toast->show();
    if (!PerformanceUtils::shouldReduceAnimations())
        fadeIn(toast);
    QTimer::singleShot(snackBarShownFor, toast, [toast] { toast->deleteLater(); });
}

void setSilent(QWidget *widget, bool silent)
{
    if (widget)
        widget->window()->setProperty(silentProperty, silent);
}

void keepClearOf(QWidget *action)
{
    if (action)
        action->setProperty(keepClearProperty, true);
}

QString currentMessage(const QWidget *widget)
{
    if (!widget)
        return {};
    const QFrame *toast = widget->window()->findChild<QFrame *>(toastName, Qt::FindDirectChildrenOnly);
    if (!toast)
        return {};
    const QLabel *label = toast->findChild<QLabel *>(messageName);
    return label ? label->text() : QString();
}

std::optional<SnackKind> currentKind(const QWidget *widget)
{
    if (!widget)
        return std::nullopt;
    const QFrame *toast = widget->window()->findChild<QFrame *>(toastName, Qt::FindDirectChildrenOnly);
    if (!toast)
        return std::nullopt;
    return static_cast<SnackKind>(toast->property("snackKind").toInt());
}

} // namespace SnackBar

} // namespace brivanta
