#pragma once

#include <QString>

class QObject;

namespace brivanta {

//! What a frame (a dialog, a sheet, a menu, a question, a picker) is known
//! by, named where it is opened: "tables.edit". It tells the frame from
//! every other one shown by the same class (the Add and the Edit of one form
//! are two frames), so that what looks at the open frames (the layout walk,
//! a log line) knows which one it met. Written as FrameId("…") at the place
//! that opens the frame, or in the request that asks a shared opener for it
//! (a question, a date), so that a reading of the sources finds every frame
//! the application can show, once each.
class FrameId
{
public:
    constexpr FrameId() = default;
    constexpr explicit FrameId(const char *name) : m_name(name) {}

    bool isEmpty() const { return !m_name || !*m_name; }
    QString toString() const { return QString::fromLatin1(m_name); }

private:
    const char *m_name = nullptr;
};

//! Names `frame` (the dialog, the sheet or the menu itself) as `id`, kept as
//! its "frameId" property. An empty id leaves it as it was.
void declareFrame(QObject *frame, FrameId id);

//! The name `frame` was declared with; empty when it was not.
QString declaredFrame(const QObject *frame);

} // namespace brivanta
