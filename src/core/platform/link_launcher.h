#pragma once

#include <memory>
#include <optional>

#include <QList>
#include <QUrl>

#include "core/providers/provider_container.h"

namespace brivanta {

//! Opens web addresses in the system's browser. Only an http or https address
//! with a host is ever handed on: a link from the backend must not start a
//! local program or open a file (file:, javascript:, a custom scheme).
class LinkLauncher
{
public:
    virtual ~LinkLauncher() = default;

    //! Opens `link` when it parses as an http(s) address with a host; answers
    //! whether it was handed to the system. Anything else does nothing.
    bool openWebLink(const QString &link);

    //! Whether `link` is an http(s) address with a host (what openWebLink opens).
    static std::optional<QUrl> webAddress(const QString &link);

protected:
    //! Hands a checked address to the system.
    virtual void open(const QUrl &url);
};

//! Remembers the addresses it was asked to open (tests).
class RecordingLinkLauncher : public LinkLauncher
{
public:
    const QList<QUrl> &opened() const { return m_opened; }

protected:
    void open(const QUrl &url) override { m_opened.append(url); }

private:
    QList<QUrl> m_opened;
};

inline const Provider<std::shared_ptr<LinkLauncher>> linkLauncherProvider{"linkLauncherProvider",
                                                                          [](Ref &) { return std::make_shared<LinkLauncher>(); }};

} // namespace brivanta
