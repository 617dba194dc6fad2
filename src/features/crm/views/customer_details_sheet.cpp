#include "features/crm/views/customer_details_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/theme/app_theme.h"
#include "core/utils/async_utils.h"
#include "features/crm/views/guest_widgets.h"
#include "shared/widgets/modal_form.h"

using namespace Qt::StringLiterals;

namespace brivanta {

CustomerDetailsSheet::CustomerDetailsSheet(ProviderContainer &container, CustomerSummary customer, std::function<void()> afterAdjust,
                                           QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_customer(std::move(customer))
    , m_afterAdjust(std::move(afterAdjust))
{
    setObjectName(u"customerDetails"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 16, 24, 16);
    auto *name = new QLabel(m_customer.name, this);
    name->setObjectName(u"sheetName"_s);
    AppTheme::setTextRole(name, u"title"_s);
    auto *phone = new QLabel(m_customer.phone, this);
    AppTheme::setTone(phone, Tone::Secondary);
    column->addWidget(name);
    column->addWidget(phone);
    m_body = new QStackedWidget(this);
    column->addWidget(m_body, 1);
}

ModalForm *CustomerDetailsSheet::open(ProviderContainer &container, QWidget *page, CustomerSummary customer, std::function<void()> afterAdjust)
{
    auto *sheet = new CustomerDetailsSheet(container, std::move(customer), std::move(afterAdjust));
    return ModalForm::open(page, sheet, ModalForm::Presentation::Sheet, 720, 0.9);
}

void CustomerDetailsSheet::showAdjustPointsDialog()
{
    runLogged(u"Adjust Points"_s, adjustPoints());
}

QCoro::Task<> CustomerDetailsSheet::adjustPoints()
{
    co_return;
}

} // namespace brivanta
