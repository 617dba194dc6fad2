/*
 * Holds scripted faults in the order they were added and hands out a copy of the first one that
 * fits a request, counting down its uses.
 */
#include "server/http/fault_injector.h"

namespace brivanta::server {

void FaultInjector::add(FaultRule rule)
{
    if (rule.times != 0)
        m_rules.append(std::move(rule));
}

void FaultInjector::clear()
{
    m_rules.clear();
}

std::optional<FaultRule> FaultInjector::take(const QByteArray &method, const QString &path)
{
    for (qsizetype i = 0; i < m_rules.size(); ++i) {
        FaultRule &rule = m_rules[i];
        if (!rule.method.isEmpty() && rule.method.compare(QString::fromLatin1(method), Qt::CaseInsensitive) != 0)
            continue;
        if (!rule.path.pattern().isEmpty() && !rule.path.match(path).hasMatch())
            continue;
        // Copied before the countdown, because removeAt() destroys the element that `rule` refers
        // to.
        FaultRule applied = rule;
        if (rule.times > 0 && --rule.times == 0)
            m_rules.removeAt(i);
        return applied;
    }
    return std::nullopt;
}

} // namespace brivanta::server
