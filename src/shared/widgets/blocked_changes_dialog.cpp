/*
 * Lists the changes the server refused and lets the user discard them one at a time. The watched
 * provider is the only source of rows: discard() asks for confirmation and removes the change from
 * the queue but leaves the cards alone, and render() redraws them when the provider reports the
 * shorter list. When a list that held rows becomes empty, render() emits allGone, which
 * showBlockedChanges() has connected to closing the dialog. That close also ends the wait of
 * whoever opened it.
 */
#include "shared/widgets/blocked_changes_dialog.h"

#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/network/api_error_message.h"
#include "core/providers/provider_container.h"
#include "core/storage/offline_mutation_queue_service.h"
#include "core/theme/app_theme.h"
#include "core/utils/async_utils.h"
#include "core/widgets/confirm_dialog.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/tone_widgets.h"
#include "shared/widgets/modal_form.h"
#include "shared/widgets/round_badge.h"
#include "shared/widgets/whole_form_scroll_area.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

constexpr QChar BlockedChangesGlyph(0xE629); // sync problem
constexpr QChar BlockedDiscardGlyph(0xE872); // delete

//! The change as the middle of a sentence: "new ingredient "Saffron"".
QString blockedChangeInSentence(QString change)
{
    // An empty text has no first character to change, hence the check. Only that one character is
    // lowered, so names later in the text keep their capitals.
    if (!change.isEmpty())
        change[0] = change.at(0).toLower();
    return change;
}

} // namespace

BlockedChangesList::BlockedChangesList(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
{
    setObjectName(u"blockedChanges"_s);
    setWindowTitle(Title);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 20);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new RoundBadge(BlockedChangesGlyph, StatusTone::Warning, 40, this));
    auto *title = new QLabel(Title, this);
    title->setObjectName(u"blockedChangesTitle"_s);
    title->setWordWrap(true);
    AppTheme::setTextRole(title, u"title"_s);
    header->addWidget(title, 1);
    column->addLayout(header);

    auto *explanation = new QLabel(Explanation, this);
    explanation->setWordWrap(true);
    AppTheme::setTextRole(explanation, u"secondary"_s);
    column->addWidget(explanation);

    auto *scroll = new WholeFormScrollArea(this);
    auto *inner = new QWidget(scroll);
    auto *innerColumn = new QVBoxLayout(inner);
    innerColumn->setContentsMargins(0, 0, 0, 0);
    innerColumn->setSpacing(10);
    // The cards have a layout of their own inside the column, so render() can clear it without
    // removing the notice and the stretch below.
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(10);
    innerColumn->addLayout(m_rows);
    m_empty = new QLabel(NoneLeft, inner);
    m_empty->setObjectName(u"blockedChangesEmpty"_s);
    m_empty->setWordWrap(true);
    m_empty->setAlignment(Qt::AlignCenter);
    AppTheme::setTextRole(m_empty, u"body"_s);
    m_empty->hide();
    innerColumn->addWidget(m_empty);
    innerColumn->addStretch(1);
    scroll->setWidget(inner);
    column->addWidget(scroll, 1);

    auto *close = new ToneButton(u"Close"_s, StatusTone::Muted, ToneButton::Look::Outlined, this);
    close->setObjectName(u"closeButton"_s);
    column->addWidget(close);
    // Not connected to anything here: showBlockedChanges() hands the button to the form, which
    // makes it dismiss the dialog.
    m_close = close;

    container.watch(offlineBlockedSyncRowsProvider, this,
                    [this](const AsyncValue<QList<BlockedSyncRow>> &rows) { render(rows.data.value_or(QList<BlockedSyncRow>())); });
}

// A row whose change is "New table" gives "Discard new table? It was not sent to the server and
// will not be." Only rows of the orders queue get the second sentence.
QString BlockedChangesList::confirmationText(const BlockedSyncRow &row)
{
    QString text = u"Discard %1? It was not sent to the server and will not be."_s.arg(blockedChangeInSentence(row.change));
    if (row.queue == OfflineQueueKind::Orders)
        text += u" The order will no longer show among the orders."_s;
    return text;
}

QAbstractButton *BlockedChangesList::closeButton() const
{
    return m_close;
}

QStringList BlockedChangesList::shownChanges() const
{
    QStringList changes;
    for (const BlockedSyncRow &row : m_shown)
        changes.append(row.change);
    return changes;
}

void BlockedChangesList::render(const QList<BlockedSyncRow> &rows)
{
    // Unchanged rows keep their cards, and with them the state of their buttons. m_rendered lets
    // the very first call through: an empty first list equals the initial m_shown, and without the
    // flag the notice would never appear.
    if (m_rendered && rows == m_shown)
        return;
    // Has to be worked out before m_shown is overwritten. A list that is empty from the start
    // gives false, so allGone is not emitted for it.
    const bool emptied = !m_shown.isEmpty() && rows.isEmpty();
    m_rendered = true;
    m_shown = rows;
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        // Deletion waits for the event loop, so a render reached from within a button's own click
        // handling does not destroy that button while it is still in use.
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    QWidget *inner = m_empty->parentWidget();
    for (const BlockedSyncRow &row : rows) {
        auto *card = new QFrame(inner);
        card->setObjectName(u"blockedChange"_s);
        AppTheme::setSurface(card, Surface::Card);
        card->setProperty("radius", 12);
        auto *line = new QHBoxLayout(card);
        line->setContentsMargins(14, 12, 12, 12);
        line->setSpacing(10);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto *change = new QLabel(row.change, card);
        change->setObjectName(u"blockedChangeName"_s);
        change->setWordWrap(true);
        change->setFont(AppTheme::font(15, QFont::Bold));
        texts->addWidget(change);
        auto *reason = new QLabel(row.reason, card);
        reason->setObjectName(u"blockedChangeReason"_s);
        reason->setWordWrap(true);
        AppTheme::setTextRole(reason, u"secondary"_s);
        texts->addWidget(reason);
        line->addLayout(texts, 1);
        auto *discardButton = new ToneButton(DiscardLabel, StatusTone::Danger, ToneButton::Look::Outlined, card);
        discardButton->setObjectName(u"discardButton"_s);
        discardButton->setGlyph(BlockedDiscardGlyph);
        line->addWidget(discardButton, 0, Qt::AlignVCenter);
        // The row is captured by value, since the loop's reference is no longer valid when the
        // click comes.
        connect(discardButton, &QAbstractButton::clicked, this, [this, row, discardButton] {
            runLogged(u"Discard refused change"_s, discard(row, QPointer<QAbstractButton>(discardButton)));
        });
        m_rows->addWidget(card);
    }
    m_empty->setVisible(rows.isEmpty());
    // Emitted last, when the rows and the notice are already up to date, because the receiver may
    // close the dialog that holds this list.
    if (emptied)
        Q_EMIT allGone();
}

// Both parameters are taken by value so that they live in the coroutine while the question is
// open; the card that started it may be replaced in the meantime.
QCoro::Task<> BlockedChangesList::discard(BlockedSyncRow row, QPointer<QAbstractButton> button)
{
    QPointer<BlockedChangesList> self(this);
    const ConfirmRequest request{ConfirmTitle, confirmationText(row), DiscardLabel, KeepLabel, true, FrameId("sync.discardChange")};
    QCoro::Task<FormAnswer> asking = askConfirmation(this, request, BlockedDiscardGlyph);
    const FormAnswer answer = co_await std::move(asking);
    // The list may have been destroyed while the question was open, so self is tested before any
    // member is used. Every answer but Confirmed leaves the change in the queue.
    if (!self || answer != FormAnswer::Confirmed)
        co_return;
    // The card stays on screen until the provider reports the shorter list, and the disabled
    // button prevents a second discard of the same row until then. Only a failure enables it
    // again.
    if (button)
        button->setEnabled(false);
    try {
        // The list follows the queue: the row leaves it once its count reloads.
        m_container.read(offlineMutationQueueServiceProvider)->discardBlocked(row.queue, row.localUuid);
    } catch (...) {
        if (button)
            button->setEnabled(true);
        SnackBar::show(this, getApiErrorMessage(std::current_exception()), SnackKind::Failure);
    }
}

QCoro::Task<> showBlockedChanges(ProviderContainer &container, QWidget *anchor)
{
    // Built without a parent and then handed to the form. The watch is set up in the constructor,
    // before allGone is connected below; nothing is missed, as a first render does not emit it.
    auto *list = new BlockedChangesList(container);
    QPointer<ModalForm> form = ModalForm::open(anchor, list, ModalForm::Presentation::Dialog, 460);
    declareFrame(form->frame(), FrameId("sync.blockedChanges"));
    form->addDismissButton(list->closeButton());
    // Nothing is left to review or discard.
    QObject::connect(list, &BlockedChangesList::allGone, form, &ModalForm::close);
    auto closing = form->answer();
    // Resumes however the form was closed, by the button or by allGone; the answer itself is not
    // used.
    co_await closing;
}

} // namespace brivanta
