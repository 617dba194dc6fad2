#include "features/promotions/views/promotion_widgets.h"

#include <memory>

#include <cmath>

#include <QCoroSignal>
#include <QDate>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QGridLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QPointer>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "core/theme/app_theme.h"
#include "core/widgets/confirm_dialog.h"
#include "core/widgets/progress_spinner.h"
#include "core/widgets/snack_bar.h"
#include "features/manager/providers/failure_text.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace PromotionText {

QString shortestDecimal(double value)
{
    QString text = QString::number(value, 'g', 17);
    // The shortest form that reads back as the same number.
    for (int precision = 1; precision <= 17; ++precision) {
        const QString candidate = QString::number(value, 'g', precision);
        if (candidate.toDouble() == value) {
            text = candidate;
            break;
        }
    }
    if (text.contains(u'e'))
        text = QString::number(value, 'f', 6).remove(QRegularExpression(u"0+$"_s));
    if (!text.contains(u'.'))
        text += u".0"_s;
    if (text.endsWith(u'.'))
        text += u'0';
    return text;
}

std::optional<double> parseDecimal(const QString &text)
{
    QString trimmed = text.trimmed();
    if (!trimmed.contains(u'.'))
        trimmed.replace(u',', u'.');
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<qint64> parseWhole(const QString &text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

QString shortDate(const std::optional<QString> &text)
{
    if (!text || text->trimmed().isEmpty())
        return u"Any"_s;
    QString datePart = *text;
    if (const qsizetype t = datePart.indexOf(u'T'); t >= 0)
        datePart = datePart.left(t);
    const QDate date = QDate::fromString(datePart.trimmed(), Qt::ISODate);
    return date.isValid() ? date.toString(u"dd/MM/yyyy"_s) : datePart;
}

QString weekdayLabel(const QString &day)
{
    if (day.isEmpty())
        return day;
    return day.trimmed().left(3).toUpper();
}

} // namespace PromotionText

namespace {

//! Carries a dialog's answer to the coroutine on a later turn of the loop.
class DialogAnswer : public QObject
{
    Q_OBJECT
public:
    void answer(int result)
    {
        if (m_answered)
            return;
        m_answered = true;
        QMetaObject::invokeMethod(this, [this, result] { Q_EMIT answered(result); }, Qt::QueuedConnection);
    }

Q_SIGNALS:
    void answered(int result);

private:
    bool m_answered = false;
};

} // namespace

QCoro::Task<int> openDialog(QDialog *dialog)
{
    auto answer = std::make_unique<DialogAnswer>();
    DialogAnswer *target = answer.get();
    QObject::connect(dialog, &QDialog::finished, target, [target](int result) { target->answer(result == QDialog::Accepted ? 1 : 0); });
    QObject::connect(dialog, &QObject::destroyed, target, [target] { target->answer(0); });
    dialog->setWindowModality(Qt::WindowModal);
    QMetaObject::invokeMethod(dialog, &QDialog::open, Qt::QueuedConnection);
    const int result = co_await qCoro(target, &DialogAnswer::answered);
    co_return result;
}

QVBoxLayout *editorColumn(QDialog *dialog, QChar glyph, const QString &title, int maxWidth)
{
    dialog->setWindowTitle(title);
    dialog->setMaximumWidth(maxWidth);
    if (QWidget *parent = dialog->parentWidget())
        dialog->resize(std::min(maxWidth, parent->window()->width() - 32), std::min(820, parent->window()->height() - 48));
    auto *outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    auto *badge = new GlyphLabel(glyph, 24, StatusTone::Accent, content);
    badge->setFixedSize(48, 48);
    badge->setAlignment(Qt::AlignCenter);
    AppTheme::setSurface(badge, Surface::Tinted);
    badge->setProperty("tint", AppTheme::accent());
    column->addWidget(badge, 0, Qt::AlignHCenter);
    column->addWidget(themedLabel(title, u"title"_s, content), 0, Qt::AlignHCenter);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    return column;
}

QCoro::Task<> saveAndClose(QDialog *dialog, SpinnerButton *save, std::function<QCoro::Task<>()> write)
{
    QPointer<QDialog> self(dialog);
    save->setBusy(true);
    std::exception_ptr failure;
    try {
        QCoro::Task<> writing = write();
        co_await std::move(writing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    save->setBusy(false);
    if (failure) {
        SnackBar::show(dialog, failureText(failure), SnackKind::Plain);
        co_return;
    }
    dialog->accept();
}

QCoro::Task<bool> confirmThenDelete(QWidget *page, QString title, QString name, std::function<QCoro::Task<>()> remove)
{
    QPointer<QWidget> self(page);
    ConfirmRequest request{title, u"Remove \"%1\"?"_s.arg(name), u"Delete"_s, u"Cancel"_s, true};
    const bool confirmed = co_await confirmAction(page, request);
    if (!self || !confirmed)
        co_return false;
    std::exception_ptr failure;
    try {
        QCoro::Task<> deleting = remove();
        co_await std::move(deleting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return true;
    if (self)
        SnackBar::show(page, failureText(failure), SnackKind::Plain);
    co_return false;
}

// ---------------------------------------------------------------- list states

namespace {

QWidget *centred(QWidget *parent, const std::function<void(QVBoxLayout *, QWidget *)> &fill)
{
    auto *page = new QWidget(parent);
    auto *column = new QVBoxLayout(page);
    column->addStretch(1);
    fill(column, page);
    column->addStretch(2);
    return page;
}

} // namespace

ListStates::ListStates(QChar emptyGlyph, const QString &emptyText, QWidget *parent)
    : QStackedWidget(parent)
{
    m_loading = centred(this, [](QVBoxLayout *column, QWidget *page) { column->addWidget(new ProgressSpinner(32, page), 0, Qt::AlignHCenter); });
    m_failed = centred(this, [this](QVBoxLayout *column, QWidget *page) {
        auto *text = themedLabel(u"Failed to load"_s, u"body"_s, page);
        text->setObjectName(u"failedText"_s);
        column->addWidget(text, 0, Qt::AlignHCenter);
        auto *retry = new ToneButton(u"Retry"_s, StatusTone::Accent, ToneButton::Look::Tinted, page);
        retry->setObjectName(u"retryButton"_s);
        connect(retry, &QPushButton::clicked, this, &ListStates::retryRequested);
        column->addWidget(retry, 0, Qt::AlignHCenter);
    });
    m_empty = centred(this, [emptyGlyph, emptyText](QVBoxLayout *column, QWidget *page) {
        column->addSpacing(100);
        column->addWidget(new GlyphLabel(emptyGlyph, 48, StatusTone::Muted, page), 0, Qt::AlignHCenter);
        auto *text = themedLabel(emptyText, u"secondary"_s, page);
        text->setObjectName(u"emptyText"_s);
        column->addWidget(text, 0, Qt::AlignHCenter);
    });
    addWidget(m_loading);
    addWidget(m_failed);
    addWidget(m_empty);
    setCurrentWidget(m_loading);
}

void ListStates::showLoading() { setCurrentWidget(m_loading); }
void ListStates::showFailed() { setCurrentWidget(m_failed); }
void ListStates::showEmpty() { setCurrentWidget(m_empty); }

void ListStates::showContent(QWidget *content)
{
    if (m_content && m_content != content) {
        removeWidget(m_content);
        m_content->deleteLater();
    }
    m_content = content;
    addWidget(content);
    setCurrentWidget(content);
}

// ---------------------------------------------------------------- header

PageHeader::PageHeader(const QString &title, const QString &subtitle, QWidget *parent)
    : QFrame(parent)
{
    AppTheme::setSurface(this, Surface::AppBar);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(20, 14, 20, 14);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleLabel = themedLabel(title, u"title"_s, this);
    titleLabel->setObjectName(u"pageTitle"_s);
    texts->addWidget(titleLabel);
    if (!subtitle.isEmpty()) {
        auto *line = themedLabel(subtitle, u"secondary"_s, this);
        line->setWordWrap(true);
        texts->addWidget(line);
    }
    m_row->addLayout(texts, 1);
}

void PageHeader::addAction(QWidget *action)
{
    m_row->addWidget(action, 0, Qt::AlignVCenter);
}

// ---------------------------------------------------------------- busy button

SpinnerButton::SpinnerButton(const QString &text, QWidget *parent)
    : ToneButton(text, StatusTone::Accent, Look::Filled, parent)
    , m_text(text)
    , m_spinner(new ProgressSpinner(16, this, QColor(Qt::white)))
{
    m_spinner->hide();
}

void SpinnerButton::setBusy(bool busy)
{
    m_busy = busy;
    setEnabled(!busy);
    setText(busy ? QString() : m_text);
    m_spinner->setVisible(busy);
    resizeEvent(nullptr);
}

void SpinnerButton::resizeEvent(QResizeEvent *event)
{
    if (event)
        ToneButton::resizeEvent(event);
    const QSize size = m_spinner->sizeHint();
    m_spinner->setGeometry((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
}

// ---------------------------------------------------------------- elided label

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {0, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.setFont(font());
    painter.drawText(contentsRect(), int(alignment() | Qt::AlignVCenter),
                     fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()));
}

// ---------------------------------------------------------------- chips

ChoiceChip::ChoiceChip(const QString &label, QString value, QWidget *parent)
    : QPushButton(label, parent)
    , m_value(std::move(value))
{
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(40);
    setFlat(true);
    AppTheme::setSurface(this, Surface::Outlined);
}

void ChoiceChip::showSelected(const QString &current)
{
    const bool selected = current == m_value;
    setProperty("selected", selected);
    setProperty("tint", selected ? AppTheme::accent() : QColor());
    if (selected)
        AppTheme::setTone(this, Tone::Accent);
    else
        AppTheme::setTone(this, Tone::Secondary);
    AppTheme::restyle(this);
    update();
}

// ---------------------------------------------------------------- fields

QLabel *themedLabel(const QString &text, const QString &role, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    AppTheme::setTextRole(label, role);
    return label;
}

QLineEdit *addLabeledField(QVBoxLayout *column, const QString &label, const QString &text, bool number, QWidget *parent)
{
    auto *box = new QVBoxLayout;
    box->setSpacing(6);
    box->addWidget(themedLabel(label, u"fieldLabel"_s, parent));
    auto *field = new QLineEdit(text, parent);
    field->setAccessibleName(label);
    field->setMinimumHeight(40);
    if (number)
        field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    box->addWidget(field);
    column->addLayout(box);
    return field;
}

void addDetailRow(QVBoxLayout *column, const QString &label, const QString &value, QWidget *parent)
{
    auto *name = themedLabel(label, u"fieldLabel"_s, parent);
    auto *text = themedLabel(value, u"body"_s, parent);
    text->setObjectName(u"detail:"_s + label);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(name);
    column->addWidget(text);
    column->addSpacing(12);
}

QWidget *cardCollection(const QList<QWidget *> &cards, bool mobile, int cellHeight, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(u"cardCollection"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *inner = new QWidget(scroll);
    if (mobile) {
        auto *column = new QVBoxLayout(inner);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(10);
        for (QWidget *card : cards)
            column->addWidget(card);
        column->addStretch(1);
    } else {
        auto *grid = new QGridLayout(inner);
        grid->setContentsMargins(16, 16, 16, 16);
        grid->setSpacing(16);
        for (int i = 0; i < cards.size(); ++i) {
            cards.at(i)->setFixedHeight(cellHeight);
            grid->addWidget(cards.at(i), i / 2, i % 2);
        }
        grid->setRowStretch(int((cards.size() + 1) / 2), 1);
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(1, 1);
    }
    scroll->setWidget(inner);
    return scroll;
}

QWidget *cardMenu(const QList<std::pair<QString, QString>> &entries, bool lastDanger, std::function<void(const QString &)> chosen, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(u"cardMenuButton"_s);
    button->setText(QString(QChar(0xE5D4))); // more_vert
    button->setFont(AppTheme::iconFont(20));
    button->setAutoRaise(true);
    AppTheme::setSurface(button, Surface::IconButton);
    auto *menu = new QMenu(button);
    for (int i = 0; i < entries.size(); ++i) {
        QAction *action = menu->addAction(entries.at(i).first);
        action->setObjectName(u"menu:"_s + entries.at(i).second);
        if (lastDanger && i == entries.size() - 1)
            action->setProperty("danger", true);
        const QString value = entries.at(i).second;
        // Acted on after the menu has closed, never inside its own event handling.
        QObject::connect(action, &QAction::triggered, button, [button, chosen, value] {
            QMetaObject::invokeMethod(button, [chosen, value] { chosen(value); }, Qt::QueuedConnection);
        });
    }
    // popup() keeps to the application's event loop (a menu's exec() would nest one).
    QObject::connect(button, &QToolButton::clicked, menu, [button, menu] { menu->popup(button->mapToGlobal(QPoint(0, button->height()))); });
    return button;
}

} // namespace brivanta

#include "promotion_widgets.moc"
