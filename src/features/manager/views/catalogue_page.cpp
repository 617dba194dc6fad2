/*
 * Reads loosely typed catalogue rows, keeps a slug in step with a typed name, and runs the save
 * and delete of a row with their failure messages. checkedSave turns a validation into a refusal
 * or a save, and saveFromEditor runs such a check for an open form. The two coroutines hold the
 * page in a QPointer, since it can be destroyed while they are suspended.
 */
#include "features/manager/views/catalogue_page.h"

#include <QLineEdit>
#include <QRegularExpression>

#include "core/storage/tracked_offline_write.h"
#include "core/utils/app_parser.h"
#include "features/manager/providers/catalogue_exception.h"
#include "shared/widgets/page_messages.h"

namespace brivanta {

namespace CatalogueRows {

bool flag(const JsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isInteger())
        return value.toInteger() == 1;
    // A whole number can also arrive as a double, so 1.0 counts as on; the text "1" falls through
    // to off.
    if (value.isDouble())
        return value.toDouble() == 1.0;
    return false;
}

QString text(const JsonMap &row, const QString &key)
{
    const JsonValue value = row.value(key);
    return value.isString() ? value.toString() : QString();
}

QString toSlug(const QString &text)
{
    static const QRegularExpression outside(QStringLiteral("[^a-z0-9]+"));
    return text.toLower().trimmed().replace(outside, QStringLiteral("-"));
}

qint64 id(const JsonMap &row)
{
    return AppParser::toInt(row.value(QStringLiteral("id")));
}

} // namespace CatalogueRows

SlugFollower::SlugFollower(QLineEdit *name, QLineEdit *slug)
    : QObject(name)
    , m_slug(slug)
{
    connect(name, &QLineEdit::textChanged, this, [this](const QString &typed) {
        // Typing "Main C" after "Main " compares the slug with that of "Main ", which is "main";
        // on a match it becomes "main-c". Before a first character the previous name is empty, and
        // so is its slug.
        const QString previous = typed.size() < 2 ? QString() : typed.left(typed.size() - 1);
        const QString current = m_slug->text();
        if (current.isEmpty() || current == CatalogueRows::toSlug(previous))
            m_slug->setText(CatalogueRows::toSlug(typed));
    });
}

QCoro::Task<bool> saveFromEditor(QPointer<QWidget> page, QPointer<ModalForm> form, std::function<EditorCheck()> check, QString failurePrefix)
{
    auto onFailure = [page, failurePrefix](std::exception_ptr failure) { PageMessages::failed(page, failurePrefix + catalogueFailureText(failure)); };
    auto saving = saveWhileOpen(form, std::move(check), onFailure);
    const bool saved = co_await saving;
    co_return saved;
}

EditorCheck checkedSave(const std::function<void()> &validate, std::function<QCoro::Task<>()> save)
{
    // Validation runs at once, before any save task exists. Only a CatalogueException becomes a
    // refusal; other exceptions go on to the caller.
    try {
        validate();
    } catch (const CatalogueException &refused) {
        return EditorCheck::refuse(refused.message());
    }
    return EditorCheck::saveWith(std::move(save));
}

QCoro::Task<std::optional<RowDeletion>> confirmAndDelete(QPointer<QWidget> page, ConfirmRequest request, QChar glyph,
                                                         std::function<QCoro::Task<RowDeletion>()> remove, QString failurePrefix)
{
    if (!page)
        co_return std::nullopt;
    auto asking = askConfirmation(page, request, glyph);
    const FormAnswer answer = co_await asking;
    if (answer != FormAnswer::Confirmed)
        co_return std::nullopt;
    QString failure;
    std::optional<RowDeletion> outcome;
    // remove() is called inside the try, so a throw before its task exists is reported like a
    // failure during the wait. The handler only keeps the text; the outcome stays none.
    try {
        QCoro::Task<RowDeletion> running = remove();
        outcome = co_await std::move(running);
    } catch (...) {
        failure = catalogueFailureText(std::current_exception());
    }
    if (failure.isEmpty())
        co_return outcome;
    PageMessages::failed(page, failurePrefix + failure);
    co_return std::nullopt;
}

QString deletedMessage(const RowDeletion &outcome, const QString &deleted, const QString &what)
{
    return outcome == RowDeletion::NeverSent ? OfflineWriteMessages::removedBeforeSent(what, outcome.alsoRemoved) : deleted;
}

} // namespace brivanta
