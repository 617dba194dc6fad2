#pragma once

#include <functional>
#include <optional>
#include <variant>

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QWidget>

#include "core/providers/provider_container.h"
#include "features/pos/models/menu_item.h"
#include "features/promotions/models/promotion_models.h"
#include "features/promotions/views/promotion_widgets.h"

class QCheckBox;
class QLineEdit;
class QListView;
class QStandardItemModel;
class QVBoxLayout;

namespace brivanta {

class ChoiceChip;

//! A set of distinct values in the order they were added.
template<class T>
class OrderedSet
{
public:
    void insert(const T &value)
    {
        if (!m_values.contains(value))
            m_values.append(value);
    }
    void remove(const T &value) { m_values.removeAll(value); }
    bool contains(const T &value) const { return m_values.contains(value); }
    bool isEmpty() const { return m_values.isEmpty(); }
    const QList<T> &values() const { return m_values; }

private:
    QList<T> m_values;
};

//! A list of every menu item with a tick box (name in bold, price under it),
//! at most 180 high; "No menu items available" for an empty menu. Ids that
//! match no item have no row and are kept.
class CampaignItemPicker : public QWidget
{
    Q_OBJECT
public:
    CampaignItemPicker(const QString &title, const QString &hint, const QList<MenuItem> &menu, const QSet<qint64> &selected,
                       std::function<void(qint64 id, bool ticked)> changed, QWidget *parent = nullptr);
    QListView *list() const { return m_list; }
    //! Ticks or unticks the row of the item (as a click on its box does).
    void setTicked(qint64 id, bool ticked);

private:
    QListView *m_list = nullptr;
    QStandardItemModel *m_model = nullptr;
};

//! The campaign editor: creates a campaign or edits one, checks the four rules
//! in order and saves through DiscountsService while it stays open (run it
//! with PromotionEditor::run).
class CampaignEditor : public PromotionEditor
{
    Q_OBJECT
public:
    CampaignEditor(ProviderContainer &container, std::optional<OfferCampaign> existing, QList<MenuItem> menu, QWidget *parent = nullptr);

    //! The request map the save sends, or the message of the first rule that fails.
    std::variant<JsonMap, QString> request() const;
    //! The first failing rule's message in a snack bar, else the save.
    EditorCheck check() override;

    CampaignItemPicker *eligiblePicker() const { return m_eligiblePicker; }
    CampaignItemPicker *rewardPicker() const { return m_rewardPicker; }

private:
    void rebuildTypeFields();

    ProviderContainer &m_container;
    std::optional<OfferCampaign> m_existing;
    QList<MenuItem> m_menu;
    QString m_type;
    OrderedSet<qint64> m_eligible;
    OrderedSet<qint64> m_rewards;
    OrderedSet<QString> m_days;
    QLineEdit *m_name, *m_code, *m_priority, *m_usageLimit, *m_buy, *m_get, *m_combo;
    QLineEdit *m_validFrom, *m_validUntil, *m_startTime, *m_endTime, *m_description;
    QWidget *m_quantities, *m_comboBox;
    QCheckBox *m_autoApply, *m_stackable, *m_active;
    QList<ChoiceChip *> m_typeChips;
    CampaignItemPicker *m_eligiblePicker;
    CampaignItemPicker *m_rewardPicker;
};

//! A switch row: the label at the start, the switch at the end.
QCheckBox *addSwitchRow(QVBoxLayout *column, const QString &label, bool on, QWidget *parent);

} // namespace brivanta
