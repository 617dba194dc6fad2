#pragma once

#include <QString>

#include "core/widgets/snack_bar.h"

class QWidget;

namespace brivanta {

// Messages of back-office pages after an awaited call. A message is shown only
// while the page that asked is still shown: a page that was closed, or left
// for another page of the shell, says nothing.
namespace PageMessages {

//! Whether `page` (null when it is gone) is on screen.
bool isShown(const QWidget *page);

//! Shows the message in a snack bar of `kind` (for SnackBar::displayDuration)
//! when the page is shown; answers whether it was shown.
bool show(const QWidget *page, const QString &message, SnackKind kind);

inline bool saved(const QWidget *page, const QString &message) { return show(page, message, SnackKind::Success); }
inline bool deleted(const QWidget *page, const QString &message) { return show(page, message, SnackKind::Deletion); }
inline bool failed(const QWidget *page, const QString &message) { return show(page, message, SnackKind::Failure); }
inline bool plain(const QWidget *page, const QString &message) { return show(page, message, SnackKind::Plain); }

} // namespace PageMessages

} // namespace brivanta
