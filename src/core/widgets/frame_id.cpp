/*
 * Stores a frame's id as a dynamic property on the object itself, so it can be read back from any
 * QObject pointer.
 */
#include "core/widgets/frame_id.h"

#include <QObject>
#include <QVariant>

namespace brivanta {

namespace {

const char *const FrameIdProperty = "frameId";

} // namespace

void declareFrame(QObject *frame, FrameId id)
{
    if (frame && !id.isEmpty())
        frame->setProperty(FrameIdProperty, id.toString());
}

QString declaredFrame(const QObject *frame)
{
    return frame ? frame->property(FrameIdProperty).toString() : QString();
}

} // namespace brivanta
