/*
 * Builds the heading and the answer row that a picker's content places in its own layout;
 * connecting the two buttons is left to the caller.
 */
#include "shared/widgets/picker_frame.h"

#include <QBoxLayout>
#include <QLabel>

#include "core/theme/app_theme.h"
#include "core/widgets/tone_widgets.h"

namespace brivanta {

QLabel *pickerTitle(QWidget *content)
{
    // The title is read once, so the content must have its window title set before this call.
    auto *title = new QLabel(content->windowTitle(), content);
    title->setObjectName(QStringLiteral("pickerTitle"));
    AppTheme::setTextRole(title, QStringLiteral("title"));
    return title;
}

PickerButtons pickerButtons(QWidget *content, QBoxLayout *layout)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addStretch(1);
    auto *cancel = new ToneButton(QStringLiteral("Cancel"), StatusTone::Muted, ToneButton::Look::Outlined, content);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto *ok = new ToneButton(QStringLiteral("OK"), StatusTone::Accent, ToneButton::Look::Filled, content);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(ok);
    layout->addLayout(row);
    // The order follows the fields of PickerButtons, not the row, where Cancel comes first.
    return {ok, cancel};
}

} // namespace brivanta
