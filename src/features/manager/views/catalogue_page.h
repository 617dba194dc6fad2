#pragma once

#include <exception>
#include <functional>
#include <optional>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include "core/utils/json.h"
#include "core/widgets/confirm_dialog.h"
#include "shared/widgets/card_page.h"
#include "shared/widgets/modal_form.h"

class QLineEdit;
class QWidget;

namespace brivanta {

struct RowDeletion;

// What the catalogue pages share beyond the card page: the readers of
// catalogue rows, the slug that follows a name, and the catalogue's way of
// deleting and saving a row.
namespace CatalogueRows {

//! A flag of a row: on only for the boolean true or the number 1.
bool flag(const JsonValue &value);
//! The text under the key; empty when missing or not text.
QString text(const JsonMap &row, const QString &key);
//! The slug of a text: lower-cased, trimmed, every run of characters outside
//! a-z and 0-9 one "-" (hyphens left at the ends stay).
QString toSlug(const QString &text);
//! The id of a row as a whole number.
qint64 id(const JsonMap &row);

} // namespace CatalogueRows

//! The slug follows the name while the name is typed at its end: on each change
//! of the name, an empty slug, or one equal to the slug of the name without its
//! last character, becomes the new name's slug; a slug changed by hand stays.
class SlugFollower : public QObject
{
    Q_OBJECT
public:
    SlugFollower(QLineEdit *name, QLineEdit *slug);

private:
    QLineEdit *m_slug;
};

//! Asks with a confirmation dialog; on yes runs the delete. A failure is shown
//! (while the page is) as `failurePrefix` and the failure's text, in red.
//! Answers what became of the row when the delete ran and succeeded, none
//! when it was not asked for or failed.
QCoro::Task<std::optional<RowDeletion>> confirmAndDelete(QPointer<QWidget> page, ConfirmRequest request, QChar glyph,
                                                         std::function<QCoro::Task<RowDeletion>()> remove, QString failurePrefix);
//! What the page says once the row is gone: `deleted` ("Category deleted"),
//! or, for a row that never reached the backend, that `what` ("Category")
//! was removed before it was ever sent, and with how many rows made offline
//! that needed it.
QString deletedMessage(const RowDeletion &outcome, const QString &deleted, const QString &what);

//! Runs a catalogue editor (saveWhileOpen): a failed save shows
//! `failurePrefix` and the failure's text in red while the page is shown.
QCoro::Task<bool> saveFromEditor(QPointer<QWidget> page, QPointer<ModalForm> form, std::function<EditorCheck()> check,
                                 QString failurePrefix = QStringLiteral("Error: "));

//! The save of a row: `validate` refuses (CatalogueException) with the
//! message in the open editor, else `save` runs.
EditorCheck checkedSave(const std::function<void()> &validate, std::function<QCoro::Task<>()> save);

} // namespace brivanta
