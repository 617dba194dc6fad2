#pragma once

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "core/storage/blocked_sync_rows.h"

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace brivanta {

class ProviderContainer;

//! The changes a sync run refused for good, one card each: what the change
//! is, why it was refused, and a "Discard" button that asks first, naming the
//! change, and then takes it out of the queue
//! (OfflineMutationQueueService::discardBlocked). Follows the list as it
//! changes; says so when none is left, and tells (allGone) when the last
//! one it showed has gone, so that its dialog closes.
class BlockedChangesList : public QWidget
{
    Q_OBJECT
public:
    static inline const QString Title = QStringLiteral("Changes not sent");
    static inline const QString Explanation =
        QStringLiteral("The server refused these changes, so they will never be sent. Discard the ones you no longer need.");
    static inline const QString NoneLeft = QStringLiteral("No refused changes are left.");
    static inline const QString DiscardLabel = QStringLiteral("Discard");
    static inline const QString ConfirmTitle = QStringLiteral("Discard this change?");
    static inline const QString KeepLabel = QStringLiteral("Keep");

    explicit BlockedChangesList(ProviderContainer &container, QWidget *parent = nullptr);

    //! What the confirmation of a discard says of the row.
    static QString confirmationText(const BlockedSyncRow &row);

    QAbstractButton *closeButton() const;
    //! The changes shown, in order.
    QStringList shownChanges() const;

Q_SIGNALS:
    //! The list held changes and holds none now.
    void allGone();

private:
    void render(const QList<BlockedSyncRow> &rows);
    QCoro::Task<> discard(BlockedSyncRow row, QPointer<QAbstractButton> button);

    ProviderContainer &m_container;
    QVBoxLayout *m_rows = nullptr;
    QLabel *m_empty = nullptr;
    QAbstractButton *m_close = nullptr;
    QList<BlockedSyncRow> m_shown;
    bool m_rendered = false;
};

//! Opens the list in a dialog over the window of `anchor` (it fits a window
//! 420 px wide); completes when the user closed it, or it closed itself
//! after the last change in it was discarded.
QCoro::Task<> showBlockedChanges(ProviderContainer &container, QWidget *anchor);

} // namespace brivanta
