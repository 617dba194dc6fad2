#pragma once

#include <functional>

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include "core/widgets/frame_id.h"

class QLabel;
class QWidget;

namespace brivanta {

// What the administration pages share.
namespace AdminViews {
//! A centred spinner for a list's first load.
QWidget *centredSpinner();
//! A word-wrapped label in a text role of the theme.
QLabel *label(const QString &text, const QString &role, QWidget *parent, const QString &name = {});
//! Asks "Remove "<name>"?" under the title; on yes runs `remove`. A failure
//! shows its text in a plain snack bar while the page is shown. Answers
//! whether the row was removed. The question is the frame `frameId`.
QCoro::Task<bool> confirmRemoval(QPointer<QWidget> page, QString title, QString name, QChar glyph, std::function<QCoro::Task<>()> remove,
                                 FrameId frameId);
} // namespace AdminViews

} // namespace brivanta
