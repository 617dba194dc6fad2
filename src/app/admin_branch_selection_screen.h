#pragma once

#include <QWidget>

#include "core/providers/provider_container.h"

class QLabel;

//! Shown to an admin while no branch is current. The branch list comes with
//! the branch endpoints; until then it greets the admin and offers the theme
//! button and "Sign Out".
class AdminBranchSelectionScreen : public QWidget
{
    Q_OBJECT
public:
    explicit AdminBranchSelectionScreen(ProviderContainer &container, QWidget *parent = nullptr);

private:
    ProviderContainer &m_container;
    QLabel *m_welcome = nullptr;
};
