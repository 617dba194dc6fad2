#pragma once

#include <chrono>
#include <optional>

#include <QString>

class QWidget;

namespace brivanta {

enum class SnackKind {
    Failure, //!< red: something did not happen
    Offline, //!< orange: saved on this device, sent later
    Success, //!< green
    Plain,   //!< the default dark grey: a neutral message
    Info,    //!< blue: a change that went through (an order updated)
    Deletion, //!< near-black (black at 87 %): something was removed
    Accent,  //!< the accent colour: an order's new status
};

//! A short message at the bottom of a window, gone after displayDuration. A
//! window shows one at a time: a new message replaces the one shown. The toast
//! is the window's child named "snackBar"; its text is a QLabel inside it.
//!
//! The toast never takes a click: it has no control of its own, so a press on
//! it reaches whatever lies below (the next order's Place Order is pressed
//! while the last one's message still shows). It also stands above a page's
//! primary action (keepClearOf) rather than over it, following the action as
//! it shows, hides or moves.
namespace SnackBar {

inline constexpr std::chrono::milliseconds displayDuration{4000};

//! How long messages shown from now on stay: displayDuration unless a test
//! holds them longer, so that a check made while one shows does not race the
//! clock on a loaded machine.
void setDisplayDurationForTests(std::chrono::milliseconds duration);

//! Shows the message over the window that `widget` belongs to, unless that
//! window is silent (setSilent).
void show(QWidget *widget, const QString &message, SnackKind kind);

//! While `silent`, messages for the window of `widget` are dropped (not kept
//! for later): between the end of a session and the sign-in page saying so,
//! what was under way has nothing left to report.
void setSilent(QWidget *widget, bool silent);

//! Marks `action` as a page's primary action: while it is visible, a message
//! is placed above it instead of over it.
void keepClearOf(QWidget *action);

//! The message shown over the window of `widget`; empty when none.
QString currentMessage(const QWidget *widget);

//! The kind of the message shown over the window of `widget`; none when none.
std::optional<SnackKind> currentKind(const QWidget *widget);

} // namespace SnackBar

} // namespace brivanta
