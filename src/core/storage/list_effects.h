#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "core/utils/json.h"

namespace brivanta {

// What a queued write did to a stored copy, kept with the queued row
// (OfflineOrderStore::recordListEffect) for as long as it waits, so that a
// read of the copy answers the backend's with it laid over: a list follows
// the backend with the waiting changes laid over it, and never hides what
// another terminal changed since.
//
// An effect is a change of the copy's value, one of:
// - {"rows": {"dropped": [id, ...],
//             "changed": [{"id": id, "set": {...}, "add": {...}, "unset": [...]}],
//             "added": [{"row": {...}, "at": "first" | "last", "after": id, "before": id, "made": true}]}}
//   for a list of rows (objects told apart by their "id", StoredRows::asInt);
// - {"members": {"name": change, ...}} for an object (a page, a summary);
// - {"set": value}, {"add": number, "to": number} or {"unset": true} for one value.
// A changed row keeps only the top-level members the write changed; a number
// the write added to (see Author) is kept as the difference it made, beside
// the figure it left ("to": {...} in a changed row).
namespace ListEffects {

//! Who changed a copy: it decides how the numbers it changed are laid over
//! the backend's. An edit of a row sets them; a write that is no edit of the
//! row (a restock, a wastage entry made or deleted, an order taking stock)
//! added to them, and adds the same difference to whatever the backend holds.
struct Author
{
    QString method; //!< upper case; empty for a row with no request of its own (an order's create)
    QString path;   //!< as queued ("/ingredients/5/restock")
    //! An edit folded into the queued create of this row: its numbers are set.
    std::optional<qint64> foldedInto;
    //! The temporary id of the row the write makes, when it is a create.
    std::optional<qint64> makes;
    //! The body the create sends: the members of the row it makes that read
    //! as the body does tell that row in the backend's list.
    JsonMap sends;
    //! Every number changed is a difference, whatever the write
    //! (StoredListPatch::addsNumbers).
    bool adds = false;

    //! Whether the write edits the row with that id: a write other than a
    //! DELETE whose path ends with the id (PUT /ingredients/5, the form POST
    //! of /menu-items/5), or an edit folded into the row's create.
    bool setsNumbersOfRow(qint64 id) const;
    //! Whether the write edits a copy that is one object (a PUT or PATCH of
    //! settings, say), rather than adding to it (a page's total).
    bool setsNumbersOfCopy() const;
};

//! What a patch made row by row did to a list, told as it did it.
class RowsChange
{
public:
    //! Rows put before every stored one, in this order.
    void prepended(const QList<JsonMap> &rows);
    //! A row put after every stored one.
    void appended(const JsonMap &row);
    //! A stored row rewritten (after given) or dropped (none).
    void rewrote(const JsonMap &before, const std::optional<JsonMap> &after);
    //! The effect; none when nothing changed.
    std::optional<JsonMap> effect(const Author &author) const;

private:
    QList<JsonMap> m_prepended;
    QList<JsonMap> m_appended;
    QList<std::pair<JsonMap, std::optional<JsonMap>>> m_rewritten;
};

//! The effect of a patch that changed the whole copy, from the value before
//! (null when there was none) to the value after; none when they are alike.
std::optional<JsonMap> between(const JsonValue &before, const JsonValue &after, const Author &author);

//! One waiting effect, and whether the write that made it may have reached
//! the backend already (a create whose reply was lost: the backend may list
//! the row it made under an id of its own).
struct Waiting
{
    JsonMap effect;
    bool mayHaveReached = false;
};

//! The ids of the rows the stored copy lists at a place in the copy (the
//! member names leading to a list of rows; empty: the copy itself).
using KnownIds = std::function<QSet<qint64>(const QStringList &path)>;
//! A member of a row of the stored copy (the rows at `path`, the row of id
//! `id`); undefined when the copy holds no such row or member.
using StoredFigure = std::function<JsonValue(const QStringList &path, qint64 id, const QString &member)>;

//! The backend's copy with the effects laid over it in their order:
//! - added rows are put where they stood (after the row they followed, else
//!   before the one they preceded, else first or last as they were put),
//!   unless the copy has a row of that id already. A row a create that may
//!   have reached the backend made takes the place of the backend's row that
//!   reads as it does (what the create sent alike) and that the stored copy
//!   did not list (`known`), so it is shown once;
//! - dropped rows are taken out;
//! - a changed row has each member the write changed set, or the difference
//!   it made added; its other members, and a row the backend no longer
//!   lists, stay as the backend has them. A write that may have reached the
//!   backend adds nothing to a figure the backend holds as the write left
//!   it, or as the stored copy shows it (`stored`: the write and what this
//!   terminal sent after it, all there): its reply was lost, not the write.
//! A change of a value of another kind than the backend's leaves it as it is.
JsonValue laidOver(JsonValue backend, const QList<Waiting> &effects, const KnownIds &known, const StoredFigure &stored = {});

} // namespace ListEffects

} // namespace brivanta
