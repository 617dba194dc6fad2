#include "server/store/idempotency_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>
#include <QUrlQuery>

#include <algorithm>
#include <limits>

#include "server/http/api_error.h"
#include "server/http/api_reply.h"
#include "server/http/api_request.h"
#include "server/http/multipart_form.h"
#include "server/http/streamed_envelope.h"
#include "server/store/database.h"
#include "server/store/keyed_digest.h"
#include "server/store/payment_secret_box.h"
#include "server/store/sqlite_statement.h"

namespace brivanta::server {

namespace {

const QString KeyField = QStringLiteral("Idempotency-Key");
const QString ReplyNoLongerKept = QStringLiteral("This request was already applied; its reply is no longer kept.");
const QString TooManyKeys = QStringLiteral("Too many requests under new idempotency keys. Please try again later.");
//! What a row whose reply is let go keeps: its key, method, path, digest and the
//! ids its reply named (set before), which its bytes then count.
const QString LetReplyGo = QStringLiteral(
    "UPDATE idempotency_keys SET status = 0, body = x'', content_type = '', headers = '', bytes = length(CAST(idempotency_key AS BLOB))"
    " + length(CAST(method AS BLOB)) + length(CAST(path AS BLOB)) + length(request_digest) + length(CAST(reply_ids AS BLOB)) WHERE ");

//! "Name: value" lines.
QByteArray joinStoredHeaders(const QList<QPair<QByteArray, QByteArray>> &headers)
{
    QList<QByteArray> lines;
    for (const auto &[name, value] : headers)
        lines << name + ": " + value;
    return lines.join('\n');
}

QList<QPair<QByteArray, QByteArray>> splitStoredHeaders(const QByteArray &text)
{
    QList<QPair<QByteArray, QByteArray>> headers;
    for (const QByteArray &line : text.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        const qsizetype colon = trimmed.indexOf(':');
        if (colon > 0)
            headers.append({trimmed.first(colon), trimmed.mid(colon + 1).trimmed()});
    }
    return headers;
}

//! A part of a digested text, its length first, so that no two lists of parts make
//! the same text.
void appendDigestPart(QByteArray &text, QByteArrayView part)
{
    text += QByteArray::number(part.size());
    text += ':';
    text += part;
}

//! Name and value pairs in order of their names (a name's values keep their order),
//! fully decoded: how a query is read, not how it was spelled.
QByteArray canonicalPairs(QList<QPair<QString, QString>> pairs)
{
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QByteArray text;
    for (const auto &[name, value] : std::as_const(pairs)) {
        appendDigestPart(text, name.toUtf8());
        appendDigestPart(text, value.toUtf8());
    }
    return text;
}

//! A form by what a route reads of it: its fields and its files' contents by name.
//! Not its boundary (new on every send), the order of its parts, nor a file's name
//! and type (a queued upload is sent again from a copy under another name).
QByteArray canonicalForm(const MultipartForm &form)
{
    QStringList fields = form.fields().keys();
    fields.sort();
    QStringList files = form.files().keys();
    files.sort();
    QByteArray text = "form";
    for (const QString &name : std::as_const(fields)) {
        appendDigestPart(text, name.toUtf8());
        appendDigestPart(text, form.fields().value(name).toUtf8());
    }
    text += "files";
    for (const QString &name : std::as_const(files)) {
        appendDigestPart(text, name.toUtf8());
        appendDigestPart(text, form.files().value(name).data);
    }
    return text;
}

//! The body as a route reads it: a multipart form by its parts, anything else as
//! JSON whatever its type says (no route that keeps its reply reads another kind
//! of body), parsed and written again (keys in order, numbers in one spelling, an
//! empty body as {}), as the offline queue rebuilds a write's body from what it
//! stored; a body that is not JSON either is its bytes.
QByteArray canonicalBody(const ApiRequest &request)
{
    const QByteArray type = request.header("Content-Type").trimmed().toLower();
    if (type.startsWith("multipart/form-data")) {
        try {
            if (const std::optional<MultipartForm> form = MultipartForm::parse(request))
                return canonicalForm(*form);
        } catch (const ApiError &) {
            // Not a form after all (the route refuses it): its bytes name it.
        }
        return "bytes" + request.body;
    }
    if (request.body.trimmed().isEmpty())
        return QByteArrayLiteral("json{}");
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
    if (error.error == QJsonParseError::NoError)
        return "json" + document.toJson(QJsonDocument::Compact);
    return "bytes" + request.body;
}

//! A value pruned to what names rows (IdempotencyStore::idsOfReply); undefined when
//! nothing of it is left.
QJsonValue keptIdsOf(const QJsonValue &value)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        QJsonObject kept;
        for (auto member = object.constBegin(); member != object.constEnd(); ++member) {
            if (member.key() == QLatin1String("id") || member.key() == QLatin1String("round")) {
                kept.insert(member.key(), member.value());
                continue;
            }
            const QJsonValue inner = keptIdsOf(member.value());
            if (!inner.isUndefined())
                kept.insert(member.key(), inner);
        }
        return kept.isEmpty() ? QJsonValue(QJsonValue::Undefined) : QJsonValue(kept);
    }
    if (value.isArray()) {
        QJsonArray kept;
        bool holdsIds = false;
        for (const QJsonValue &element : value.toArray()) {
            const QJsonValue inner = keptIdsOf(element);
            holdsIds = holdsIds || !inner.isUndefined();
            kept.append(inner.isUndefined() ? QJsonValue(QJsonObject()) : inner);
        }
        return holdsIds ? QJsonValue(kept) : QJsonValue(QJsonValue::Undefined);
    }
    return QJsonValue::Undefined;
}

bool isKeyCharacter(char c)
{
    return c >= 0x21 && c <= 0x7e;
}

//! What a kept row counts against its scope's bytes: every text and blob of it.
qint64 keptBytes(const QByteArray &key, const IdempotencyStore::Stored &reply, const QByteArray &headers)
{
    return key.size() + reply.method.size() + reply.path.toUtf8().size() + reply.requestDigest.size() + reply.body.size()
           + reply.contentType.size() + headers.size();
}

//! The largest share (at least 1) that, held to by every scope holding more, leaves
//! what all hold within `budget`: the sum of min(held, share) is at most budget.
//! The scopes holding less keep all they hold.
qint64 evenShare(QList<qint64> held, qint64 budget)
{
    std::sort(held.begin(), held.end());
    qint64 below = 0; // what the scopes under the share hold
    for (qsizetype i = 0; i < held.size(); ++i) {
        const qint64 rest = held.size() - i;
        if (below + held.at(i) * rest > budget)
            return std::max<qint64>(1, (budget - below) / rest);
        below += held.at(i);
    }
    return std::numeric_limits<qint64>::max();
}

} // namespace

IdempotencyStore::IdempotencyStore(Database &db, const PaymentSecretBox &secrets, Clock clock, std::chrono::milliseconds keepFor,
                                   KeptReplyLimits limits)
    : m_db(db)
    , m_requestDigest(std::make_unique<KeyedDigest>(secrets.digestKey("brivanta-kept-request")))
    , m_clock(std::move(clock))
    , m_keepFor(keepFor)
    , m_limits(limits)
{
}

IdempotencyStore::~IdempotencyStore() = default;

std::optional<QByteArray> IdempotencyStore::keyOf(const ApiRequest &request)
{
    // The blanks around a header's value are not part of it.
    QByteArrayView key = request.header("Idempotency-Key");
    while (!key.isEmpty() && (key.front() == ' ' || key.front() == '\t'))
        key = key.sliced(1);
    while (!key.isEmpty() && (key.back() == ' ' || key.back() == '\t'))
        key.chop(1);
    if (key.isEmpty())
        return std::nullopt;
    if (key.size() > LongestKey || !std::all_of(key.begin(), key.end(), isKeyCharacter))
        throw ApiError::invalidField(KeyField, QStringLiteral("The idempotency key must be 1 to %1 visible ASCII characters, without spaces.")
                                                   .arg(LongestKey));
    return key.toByteArray();
}

IdempotencyStore::Scope IdempotencyStore::userScope(qint64 tenantId, qint64 userId) const
{
    return {tenantId, QStringLiteral("user %1").arg(userId), m_limits.repliesPerCaller, m_limits.keysPerCaller, m_keepFor};
}

IdempotencyStore::Scope IdempotencyStore::guestScope(qint64 tenantId, const QString &path) const
{
    return {tenantId, QStringLiteral("guest ") + path, m_limits.repliesPerGuest, m_limits.keysPerGuest,
            std::min(m_keepFor, m_limits.guestKeyLifetime), true};
}

IdempotencyStore::Scope IdempotencyStore::signOutScope(const QString &tokenDigest) const
{
    // Under no tenant: a repeat comes with its token gone, and nothing else tells
    // whose it was. A token is signed out once, so the scope holds one key at most.
    return {0, QStringLiteral("sign-out ") + tokenDigest, m_limits.repliesPerCaller, m_limits.keysPerCaller, m_keepFor};
}

QByteArray IdempotencyStore::requestDigest(const ApiRequest &request, const QString &path, std::optional<qint64> branchId) const
{
    QByteArray text;
    appendDigestPart(text, request.method);
    appendDigestPart(text, path.toUtf8());
    appendDigestPart(text, canonicalPairs(request.query.queryItems(QUrl::FullyDecoded)));
    appendDigestPart(text, branchId ? QByteArray::number(*branchId) : QByteArray());
    appendDigestPart(text, canonicalBody(request));
    return m_requestDigest->digest(text);
}

std::optional<IdempotencyStore::Stored> IdempotencyStore::find(const Scope &scope, const QByteArray &key, const QByteArray &method,
                                                               const QString &path, const QByteArray &requestDigest)
{
    const qint64 keptSince = m_clock().toMSecsSinceEpoch() - qint64(scope.keepFor.count());
    // Run by every keyed write, nearly always for a new key: kept prepared, and what
    // a repeat is answered read only for a repeat.
    SqliteStatement &query = m_db.sqliteStatement(
        "SELECT bytes, kept_at_ms, status FROM idempotency_keys WHERE tenant_id = ? AND caller = ? AND idempotency_key = ?");
    const QByteArray caller = scope.caller.toUtf8();
    query.bind(1, scope.tenantId);
    query.bindText(2, caller);
    query.bindText(3, key);
    const bool found = query.step();
    const qint64 bytes = found ? query.columnInt(0) : 0;
    const qint64 keptAt = found ? query.columnInt(1) : 0;
    const bool replyKept = found && query.columnInt(2) != 0;
    query.reset();
    if (!found) {
        admitNewKey(scope);
        return std::nullopt;
    }
    if (keptAt < keptSince) {
        // Past its lifetime it answers no more, and goes now: the key is free again.
        dropRow(scope, key, bytes, replyKept);
        admitNewKey(scope);
        return std::nullopt;
    }
    QSqlQuery row = m_db.exec(QStringLiteral("SELECT method, path, status, body, content_type, headers, request_digest, reply_ids"
                                             " FROM idempotency_keys WHERE tenant_id = ? AND caller = ? AND idempotency_key = ?"),
                              {scope.tenantId, scope.caller, QString::fromLatin1(key)});
    if (!row.next())
        return std::nullopt;
    Stored stored{row.value(0).toString().toLatin1(), row.value(1).toString(), row.value(2).toInt(), row.value(3).toByteArray(),
                  row.value(4).toString().toLatin1(), splitStoredHeaders(row.value(5).toByteArray()), row.value(6).toByteArray(),
                  replyKept, row.value(7).toString().toUtf8()};
    const bool otherDigest = !requestDigest.isEmpty() && !stored.requestDigest.isEmpty() && stored.requestDigest != requestDigest;
    if (stored.method != method || stored.path != path || otherDigest)
        throw ApiError::invalidField(KeyField, QStringLiteral("This idempotency key was already used for another request."));
    return stored;
}

void IdempotencyStore::forget(const Scope &scope, const QByteArray &key)
{
    QSqlQuery kept = m_db.exec(QStringLiteral("SELECT bytes, status FROM idempotency_keys WHERE tenant_id = ? AND caller = ?"
                                              " AND idempotency_key = ?"),
                               {scope.tenantId, scope.caller, QString::fromLatin1(key)});
    if (!kept.next())
        return;
    const qint64 bytes = kept.value(0).toLongLong();
    const bool replyKept = kept.value(1).toInt() != 0;
    kept.finish();
    dropRow(scope, key, bytes, replyKept);
}

void IdempotencyStore::dropRow(const Scope &scope, const QByteArray &key, qint64 bytes, bool replyKept)
{
    SqliteStatement &drop = m_db.sqliteStatement("DELETE FROM idempotency_keys WHERE tenant_id = ? AND caller = ? AND idempotency_key = ?");
    const QByteArray caller = scope.caller.toUtf8();
    drop.bind(1, scope.tenantId);
    drop.bindText(2, caller);
    drop.bindText(3, key);
    drop.step();
    m_talliesChanged = true;
    const auto dropFrom = [bytes, replyKept](Tally &tally) {
        --tally.keys;
        if (replyKept) {
            --tally.replies;
            tally.bytes -= bytes;
        }
    };
    if (const auto tally = m_tallies.find({scope.tenantId, scope.caller}); tally != m_tallies.end())
        dropFrom(*tally);
    if (const auto tally = m_tenantTallies.find(scope.tenantId); tally != m_tenantTallies.end())
        dropFrom(*tally);
}

IdempotencyStore::Tally IdempotencyStore::countRows(const QString &where, const QVariantList &values)
{
    QSqlQuery counted = m_db.exec(QStringLiteral("SELECT COALESCE(SUM(status <> 0), 0), COALESCE(SUM(CASE WHEN status <> 0 THEN bytes END), 0),"
                                                 " COUNT(*) FROM idempotency_keys WHERE ")
                                      + where,
                                  values);
    Tally tally;
    if (counted.next())
        tally = {counted.value(0).toLongLong(), counted.value(1).toLongLong(), counted.value(2).toLongLong()};
    return tally;
}

void IdempotencyStore::admitNewKey(const Scope &scope)
{
    // Keys stay for their whole lifetime, replies or not: a scope sending fresh keys
    // without end is held at its cap, and only that scope's new keys wait. Not a QR
    // code's guests: one client's flood would lock every guest at that table out,
    // and their keys only guard a retry within minutes, so the oldest make room. A
    // scope holding no key is not kept in memory: a request that keeps nothing (a
    // call through an unknown QR code, a sign-out sent again without its token)
    // leaves nothing behind.
    const QPair<qint64, QString> name{scope.tenantId, scope.caller};
    auto known = m_tallies.constFind(name);
    if (known == m_tallies.cend()) {
        const Tally counted = countRows(QStringLiteral("tenant_id = ? AND caller = ?"), {scope.tenantId, scope.caller});
        if (counted.keys == 0)
            return;
        known = m_tallies.insert(name, counted);
    }
    if (known->keys < scope.maxKeys)
        return;
    if (!scope.makesRoom)
        throw ApiError(ApiError::Kind::TooManyRequests, TooManyKeys);
    makeRoom(scope, m_tallies[name]);
}

void IdempotencyStore::makeRoom(const Scope &scope, Tally &tally)
{
    // Down to 7/8 of the cap at once (one key at least), so that a scope at its cap
    // reads its keys once in many writes, not on each. The scope's rows come in the
    // order they were kept: its oldest are those before the newest that stay.
    const int keep = std::max(0, std::min(scope.maxKeys - scope.maxKeys / 8, scope.maxKeys - 1));
    const QVariantList values{scope.tenantId, scope.caller};
    const QString where = QStringLiteral("tenant_id = ? AND caller = ?");
    const QVariant firstKept = keep > 0 ? m_db.scalar(QStringLiteral("SELECT rowid FROM idempotency_keys WHERE ") + where
                                                          + QStringLiteral(" ORDER BY rowid DESC LIMIT 1 OFFSET ?"),
                                                      QVariantList(values) << keep - 1)
                                        : QVariant();
    const QString going = firstKept.isValid() ? where + QStringLiteral(" AND rowid < ?") : where;
    const QVariantList goingValues = firstKept.isValid() ? QVariantList(values) << firstKept : values;
    const Tally gone = countRows(going, goingValues);
    m_db.exec(QStringLiteral("DELETE FROM idempotency_keys WHERE ") + going, goingValues);
    m_talliesChanged = true;
    tally.keys -= gone.keys;
    tally.replies -= gone.replies;
    tally.bytes -= gone.bytes;
    if (const auto tenantTally = m_tenantTallies.find(scope.tenantId); tenantTally != m_tenantTallies.end()) {
        tenantTally->keys -= gone.keys;
        tenantTally->replies -= gone.replies;
        tenantTally->bytes -= gone.bytes;
    }
}

IdempotencyStore::Tally &IdempotencyStore::tallyOf(const Scope &scope)
{
    const QPair<qint64, QString> name{scope.tenantId, scope.caller};
    const auto known = m_tallies.find(name);
    if (known != m_tallies.end())
        return *known;
    return *m_tallies.insert(name, countRows(QStringLiteral("tenant_id = ? AND caller = ?"), {scope.tenantId, scope.caller}));
}

IdempotencyStore::Tally &IdempotencyStore::tenantTallyOf(qint64 tenantId)
{
    const auto known = m_tenantTallies.find(tenantId);
    if (known != m_tenantTallies.end())
        return *known;
    return *m_tenantTallies.insert(tenantId, countRows(QStringLiteral("tenant_id = ?"), {tenantId}));
}

void IdempotencyStore::save(const Scope &scope, const QByteArray &key, const Stored &reply)
{
    const QByteArray headers = joinStoredHeaders(reply.headers);
    const qint64 bytes = keptBytes(key, reply, headers);
    m_talliesChanged = true;
    Tally &tally = tallyOf(scope);
    // Tenant 0 holds sign-outs (one scope of one key per token) and callers of no
    // tenant: their own caps hold them, and nothing counts them together.
    Tally uncounted;
    Tally &tenantTally = scope.tenantId != 0 ? tenantTallyOf(scope.tenantId) : uncounted;
    // Run by every keyed write: kept prepared. The body as bytes (a blob): a raw reply
    // need not be text. Each row comes after every row kept before it.
    SqliteStatement &insert = m_db.sqliteStatement(
        "INSERT INTO idempotency_keys (tenant_id, caller, idempotency_key, method, path, request_digest, status, body, content_type,"
        " headers, kept_at_ms, bytes) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    const QByteArray caller = scope.caller.toUtf8();
    const QByteArray path = reply.path.toUtf8();
    insert.bind(1, scope.tenantId);
    insert.bindText(2, caller);
    insert.bindText(3, key);
    insert.bindText(4, reply.method);
    insert.bindText(5, path);
    insert.bindBlob(6, reply.requestDigest);
    insert.bind(7, reply.status);
    insert.bindBlob(8, reply.body);
    insert.bindText(9, reply.contentType);
    insert.bindText(10, headers);
    insert.bind(11, m_clock().toMSecsSinceEpoch());
    insert.bind(12, bytes);
    insert.step();
    for (Tally *counted : {&tally, &tenantTally}) {
        ++counted->replies;
        counted->bytes += bytes;
    }
    ++tally.keys;
    if (tally.replies > scope.maxReplies || tally.bytes > m_limits.bytesPerCaller)
        trim(scope, tally, tenantTally);
    if (scope.tenantId != 0 && (tenantTally.replies > m_limits.repliesPerTenant || tenantTally.bytes > m_limits.bytesPerTenant))
        trimTenant(scope.tenantId, tenantTally);
}

void IdempotencyStore::trim(const Scope &scope, Tally &tally, Tally &tenantTally)
{
    // Down to 7/8 of each cap at once, so that rows at their cap are read once in
    // many writes, not on each.
    const Tally kept = keepNewest(QStringLiteral("tenant_id = ? AND caller = ?"), {scope.tenantId, scope.caller},
                                  scope.maxReplies - scope.maxReplies / 8, m_limits.bytesPerCaller - m_limits.bytesPerCaller / 8);
    tenantTally.replies -= tally.replies - kept.replies;
    tenantTally.bytes -= tally.bytes - kept.bytes;
    tally.replies = kept.replies;
    tally.bytes = kept.bytes;
}

void IdempotencyStore::trimTenant(qint64 tenantId, Tally &tenantTally)
{
    // The scopes keeping the most are cut down to one share, the same for each, so
    // that the tenant keeps 7/8 of its caps: a scope keeping less than the share
    // (a caller among others flooding) loses nothing.
    struct Held {
        QString caller;
        Tally tally;
    };
    QList<Held> scopes;
    QList<qint64> replies;
    QList<qint64> bytes;
    QSqlQuery rows = m_db.exec(QStringLiteral("SELECT caller, COUNT(*), SUM(bytes) FROM idempotency_keys WHERE tenant_id = ? AND status <> 0"
                                              " GROUP BY caller"),
                               {tenantId});
    while (rows.next()) {
        scopes.append({rows.value(0).toString(), {rows.value(1).toLongLong(), rows.value(2).toLongLong()}});
        replies << scopes.last().tally.replies;
        bytes << scopes.last().tally.bytes;
    }
    rows.finish();
    const qint64 replyShare = evenShare(replies, m_limits.repliesPerTenant - m_limits.repliesPerTenant / 8);
    const qint64 byteShare = evenShare(bytes, m_limits.bytesPerTenant - m_limits.bytesPerTenant / 8);
    Tally kept;
    for (const Held &scope : std::as_const(scopes)) {
        Tally held = scope.tally;
        if (held.replies > replyShare || held.bytes > byteShare) {
            held = keepNewest(QStringLiteral("tenant_id = ? AND caller = ?"), {tenantId, scope.caller}, replyShare, byteShare);
            if (const auto known = m_tallies.find({tenantId, scope.caller}); known != m_tallies.end()) {
                known->replies = held.replies;
                known->bytes = held.bytes;
            }
        }
        kept.replies += held.replies;
        kept.bytes += held.bytes;
    }
    tenantTally.replies = kept.replies;
    tenantTally.bytes = kept.bytes;
}

IdempotencyStore::Tally IdempotencyStore::keepNewest(const QString &where, const QVariantList &values, qint64 maxReplies, qint64 maxBytes)
{
    // Newest first, every reply that still fits stays (the newest always does), and
    // every reply older than the first that does not goes. The rows of a scope's
    // replies let go are its oldest, so its replies are its newest rows.
    QSqlQuery rows = m_db.exec(QStringLiteral("SELECT rowid, bytes FROM idempotency_keys WHERE ") + where
                                   + QStringLiteral(" AND status <> 0 ORDER BY rowid DESC"),
                               values);
    Tally kept;
    QVariant oldestKept;
    while (rows.next()) {
        const qint64 bytes = rows.value(1).toLongLong();
        if (kept.replies > 0 && (kept.replies + 1 > maxReplies || kept.bytes + bytes > maxBytes))
            break;
        ++kept.replies;
        kept.bytes += bytes;
        oldestKept = rows.value(0);
    }
    rows.finish();
    if (!oldestKept.isValid())
        return kept;
    // Worked out as they go, not as they are kept: a keyed write pays nothing for
    // it, and a reply read once here is read by far fewer writes than keep one.
    const QVariantList goingValues = QVariantList(values) << oldestKept;
    QSqlQuery going = m_db.exec(QStringLiteral("SELECT rowid, body FROM idempotency_keys WHERE ") + where
                                    + QStringLiteral(" AND status <> 0 AND rowid < ?"),
                                goingValues);
    QList<std::pair<QVariant, QString>> ids;
    while (going.next()) {
        const QByteArray named = idsOfReply(going.value(1).toByteArray());
        if (!named.isEmpty())
            ids.append({going.value(0), QString::fromUtf8(named)});
    }
    going.finish();
    for (const auto &[rowid, named] : std::as_const(ids))
        m_db.execKept(QStringLiteral("UPDATE idempotency_keys SET reply_ids = ? WHERE rowid = ?"), {named, rowid}).finish();
    m_db.exec(LetReplyGo + where + QStringLiteral(" AND status <> 0 AND rowid < ?"), goingValues);
    return kept;
}

int IdempotencyStore::sweep()
{
    const qint64 keptSince = m_clock().toMSecsSinceEpoch() - qint64(m_keepFor.count());
    int gone = 0;
    transaction([&] {
        // The table's rows come in the order they were kept: the old ones are the
        // rows before the first one still within its lifetime.
        const QVariant firstKept = m_db.scalar(QStringLiteral("SELECT rowid FROM idempotency_keys WHERE kept_at_ms >= ?"
                                                              " ORDER BY rowid LIMIT 1"),
                                               {keptSince});
        gone = firstKept.isValid()
                   ? m_db.exec(QStringLiteral("DELETE FROM idempotency_keys WHERE rowid < ?"), {firstKept}).numRowsAffected()
                   : m_db.exec(QStringLiteral("DELETE FROM idempotency_keys")).numRowsAffected();
    });
    m_tallies.clear();
    m_tenantTallies.clear();
    return gone;
}

void IdempotencyStore::transaction(const std::function<void()> &fn)
{
    m_talliesChanged = false;
    try {
        m_db.transaction(fn);
    } catch (...) {
        // What was counted since it began may not have been stored: count again. A
        // write refused before anything of its key changed (the route refused it, a
        // repeat was answered 409) leaves the tallies as they are: a scope holds a
        // lifetime of keys, too many to count again after every refusal.
        if (m_talliesChanged) {
            m_tallies.clear();
            m_tenantTallies.clear();
        }
        throw;
    }
}

std::optional<IdempotencyStore::Stored> IdempotencyStore::toKeep(const ApiRequest &request, ApiReply &reply)
{
    if (reply.status < 200 || reply.status >= 300)
        return std::nullopt;
    if (reply.pieces) {
        reply.rawBody = reply.pieces->next(std::numeric_limits<qsizetype>::max());
        reply.pieces.reset();
    }
    if (!reply.rawBody) {
        // Written once: what is kept goes out as it is.
        reply.rawBody = QJsonDocument(reply.body()).toJson(QJsonDocument::Compact);
        reply.rawContentType = QByteArrayLiteral("application/json");
    }
    return Stored{request.method, request.path, reply.status, *reply.rawBody, reply.rawContentType, reply.rawHeaders, {}};
}

ApiReply IdempotencyStore::replay(const Stored &stored)
{
    if (!stored.replyKept) {
        ApiError applied(ApiError::Kind::AlreadyApplied, ReplyNoLongerKept);
        if (!stored.replyIds.isEmpty()) {
            const QJsonDocument ids = QJsonDocument::fromJson(stored.replyIds);
            if (ids.isObject())
                applied.appliedData = ids.object();
            else if (ids.isArray())
                applied.appliedData = ids.array();
        }
        throw applied;
    }
    ApiReply reply;
    reply.status = stored.status;
    reply.rawBody = stored.body;
    reply.rawContentType = stored.contentType;
    reply.rawHeaders = stored.headers;
    return reply;
}

QByteArray IdempotencyStore::idsOfReply(const QByteArray &body)
{
    const QJsonDocument reply = QJsonDocument::fromJson(body);
    if (!reply.isObject())
        return {};
    const QJsonValue ids = keptIdsOf(reply.object().value(QStringLiteral("data")));
    if (ids.isObject())
        return QJsonDocument(ids.toObject()).toJson(QJsonDocument::Compact);
    if (ids.isArray())
        return QJsonDocument(ids.toArray()).toJson(QJsonDocument::Compact);
    return {};
}

} // namespace brivanta::server
