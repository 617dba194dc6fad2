#pragma once

#include <memory>

#include <QStringList>

#include "core/providers/provider_container.h"

namespace brivanta {

//! Touch feedback. A desktop has no vibration motor, so the real one does
//! nothing; tests swap in a recorder to see which feedback a tap asked for.
class Haptics
{
public:
    virtual ~Haptics() = default;
    virtual void lightImpact() {}
    virtual void selectionClick() {}
};

//! Remembers every feedback asked for, oldest first ("light", "selection").
class RecordingHaptics : public Haptics
{
public:
    void lightImpact() override { m_events.append(QStringLiteral("light")); }
    void selectionClick() override { m_events.append(QStringLiteral("selection")); }
    const QStringList &events() const { return m_events; }
    void clear() { m_events.clear(); }

private:
    QStringList m_events;
};

inline const Provider<std::shared_ptr<Haptics>> hapticsProvider{"hapticsProvider", [](Ref &) { return std::make_shared<Haptics>(); }};

} // namespace brivanta
