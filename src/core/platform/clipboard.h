#pragma once

#include <memory>

#include <QString>

#include "core/providers/provider_container.h"

namespace brivanta {

//! The system clipboard, behind an interface so tests read what was copied.
class Clipboard
{
public:
    virtual ~Clipboard() = default;
    //! Replaces the clipboard's text.
    virtual void setText(const QString &text);
    virtual QString text() const;
};

//! Keeps the text in memory (tests).
class MemoryClipboard : public Clipboard
{
public:
    void setText(const QString &text) override { m_text = text; }
    QString text() const override { return m_text; }

private:
    QString m_text;
};

inline const Provider<std::shared_ptr<Clipboard>> clipboardProvider{"clipboardProvider",
                                                                    [](Ref &) { return std::make_shared<Clipboard>(); }};

} // namespace brivanta
