#pragma once

#include <QList>

#include <optional>

#include "server/http/fault_rule.h"

namespace brivanta::server {

//! The scripted faults of a server, consumed in the order they were added.
class FaultInjector
{
public:
    void add(FaultRule rule);
    void clear();
    //! The first live rule matching the request, counting one use of it.
    std::optional<FaultRule> take(const QByteArray &method, const QString &path);

private:
    QList<FaultRule> m_rules;
};

} // namespace brivanta::server
