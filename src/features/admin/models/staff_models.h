#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "core/utils/json.h"

namespace brivanta {

//! One staff account of the branch as the staff list shows it.
struct StaffMember
{
    qint64 id = 0;
    QString name;
    QString email;
    std::optional<QString> phone;
    QString role;
    bool isActive = true;

    //! Strict: "id" must be an integer; "name", "email", "phone" and "role"
    //! text or null; "is_active" a boolean or null; "roles" a list or null
    //! whose objects hold "name" as text or null; "branch_id" an integer and
    //! "created_at" text when present. Anything else throws JsonError.
    //! The role is "role" when it holds text, else the first of "roles" (an
    //! object's "name", any other element's text form), else "waiter".
    static StaffMember fromJson(const JsonMap &json);
};

//! One role of "/roles".
struct StaffRole
{
    std::optional<qint64> id;
    std::optional<QString> name;
    QStringList permissions;

    //! Strict like StaffMember: every permission must be text.
    static StaffRole fromJson(const JsonMap &json);
};

// Arithmetic of the staff screen.
namespace StaffRules {
//! The avatar letter: the name's first character in upper case, "S" for an empty name.
QString avatarLetter(const QString &name);
//! The roles the staff dialog offers, in order.
QStringList roleChoices();
} // namespace StaffRules

} // namespace brivanta
