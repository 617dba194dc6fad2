#pragma once

#include <functional>
#include <memory>

#include <QCoroTask>

#include "core/providers/provider_container.h"
#include "core/utils/json.h"

namespace brivanta {

//! How a screen of a feature switches the signed-in user's shell to another
//! page without knowing the shells. The application fills it in when it
//! registers the features; until then (and in tests that build a screen alone)
//! the calls do nothing.
struct ShellNavigator
{
    //! The shell's POS menu page.
    std::function<void(ProviderContainer &)> toPos;
    //! The shell's orders page.
    std::function<void(ProviderContainer &)> toOrders;
    //! The printer settings page, for the roles whose shell has one.
    std::function<void(ProviderContainer &)> toPrinterSettings;
    //! Makes the branch (its JSON as the branch list holds it) current the way
    //! the branch switcher does: the stored branch id, the printer's branding,
    //! the table drafts and every branch-scoped list read again.
    std::function<QCoro::Task<>(ProviderContainer &, JsonMap)> toBranch;

    void goToPos(ProviderContainer &container) const
    {
        if (toPos)
            toPos(container);
    }
    void goToOrders(ProviderContainer &container) const
    {
        if (toOrders)
            toOrders(container);
    }
    void goToPrinterSettings(ProviderContainer &container) const
    {
        if (toPrinterSettings)
            toPrinterSettings(container);
    }
};

inline const Provider<std::shared_ptr<ShellNavigator>> shellNavigatorProvider{"shellNavigatorProvider",
                                                                             [](Ref &) { return std::make_shared<ShellNavigator>(); }};

} // namespace brivanta
