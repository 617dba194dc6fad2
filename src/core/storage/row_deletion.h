#pragma once

#include <QStringList>

namespace brivanta {

//! What became of a delete, so that the page can say so.
struct RowDeletion
{
    enum Outcome {
        Sent,      //!< the backend deleted the row
        Queued,    //!< offline: queued, and sent once the backend answers again
        NeverSent, //!< a row made on this terminal that never reached the backend: removed here, nothing sent or queued
    };
    Outcome outcome = Sent;
    //! With NeverSent: the rows made on this terminal that could not stand
    //! without it and went with it, never sent, one name each as the user
    //! knows its kind, in alphabetical order (a new table's QR codes:
    //! {"QR code", "QR code"}). OfflineWriteMessages::removedBeforeSent says it.
    QStringList alsoRemoved;

    bool operator==(const RowDeletion &) const = default;
    bool operator==(Outcome other) const { return outcome == other; }
};

} // namespace brivanta
