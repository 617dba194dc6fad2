#include "sync/offline_differential.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include <QCoreApplication>
#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include "core/network/api_client.h"
#include "core/network/connectivity.h"
#include "core/services/app_registries.h"
#include "core/services/session_scope.h"
#include "core/storage/offline_order_store.h"
#include "core/storage/offline_order_store_provider.h"
#include "core/storage/offline_order_sync_service.h"
#include "core/storage/offline_warmup_service.h"
#include "core/storage/row_deletion.h"
#include "core/utils/app_parser.h"
#include "core/utils/money.h"
#include "features/auth/providers/session_controller.h"
#include "features/inventory/providers/inventory_service.h"
#include "features/manager/providers/managed_categories_service.h"
#include "features/manager/providers/managed_menu_items_service.h"
#include "features/manager/providers/managed_tables_service.h"
#include "features/manager/providers/managed_taxes_service.h"
#include "features/orders/models/bill_split_math.h"
#include "features/orders/models/payment_math.h"
#include "features/pos/providers/cart_provider.h"
#include "features/pos/providers/menu_service.h"
#include "features/pos/providers/order_providers.h"
#include "features/pos/providers/order_service.h"
#include "features/pos/providers/pricing_zones_service.h"
#include "features/pos/providers/table_service.h"
#include "server/seed/demo_seeder.h"
#include "server/store/database.h"
#include "support/await.h"
#include "support/order_terminal.h"
#include "support/test_backend.h"

using namespace Qt::StringLiterals;

namespace brivanta::OfflineDifferential {

namespace {

using server::BackendServer;
using server::FaultRule;
using TestSupport::await;

// ================================================================ the sequence

// Dishes the orders take: every dish the seed menu sells, with all of its
// variations and add-ons (a dish whose add-on is required always takes it).
// Recipes are made for the dishes of DifferentialRecipeDishes, which orders
// take as well: the backend takes a dish's recipe amounts off the stock for
// every round, the first as the later ones, so a round folded into the
// create of an order that never left the terminal moves the stock as it
// moves online, and the stock is compared through the ingredients.
const QStringList DifferentialOrderDishes{u"Latte"_s,          u"Masala Chai"_s, u"Margherita Pizza"_s, u"Paneer Tikka"_s,
                                          u"Butter Chicken"_s, u"Gulab Jamun"_s, u"Fresh Lime Soda"_s,  u"Mango Lassi"_s,
                                          u"Veg Biryani"_s};
const QStringList DifferentialRecipeDishes{u"Veg Spring Rolls"_s, u"Chicken Wings"_s, u"Tomato Soup"_s, u"Paneer Butter Masala"_s,
                                           u"Chocolate Brownie"_s};
//! The dishes sold in variations, and the variations of each.
const QHash<QString, QStringList> DifferentialVariations{{u"Latte"_s, {u"Regular"_s, u"Large"_s}},
                                                         {u"Margherita Pizza"_s, {u"Regular"_s, u"Large"_s}}};
const QStringList DifferentialTables{u"T1"_s, u"T2"_s, u"T3"_s, u"T4"_s, u"T5"_s, u"T6"_s, u"T7"_s, u"T8"_s};
const QStringList DifferentialZones{u"Indoor"_s, u"Patio"_s};
const QStringList DifferentialTaxes{u"CGST"_s, u"SGST"_s};
const QStringList DifferentialWastageReasons{u"Spoilage"_s, u"Expired"_s, u"Damaged"_s, u"Other"_s};
//! Tables the sequence may make besides the seed's.
constexpr int DifferentialTablesMade = 3;

const QString StatusPending = u"Pending"_s;
const QString StatusPreparing = u"Preparing"_s;
const QString StatusServed = u"Served"_s;
const QString StatusCancelled = u"Cancelled"_s;

const QString EditAgain = u"again"_s;
const QString EditRaise = u"raise"_s;
const QString EditNew = u"new"_s;
const QString EditLower = u"lower"_s;
const QString EditRemove = u"remove"_s;

//! How many steps after a change of a bill (a merge, a round, an edit, a
//! split, a reprice, a tax change) payments come more often.
constexpr int DifferentialBillChangeSteps = 2;

//! What the steps so far imply, as the generator keeps it. It follows the
//! rules of money the system holds: a change of an order's lines (a round,
//! an edit, an order merged into it) is refused while a share of a split of
//! it is paid and drops its unpaid splits otherwise; paying the last share
//! completes the order; an order only this terminal has is not split.
struct SequenceWorld
{
    struct Row
    {
        bool alive = true;
        int edits = 0;
        QString dish; //!< a recipe's
    };
    struct Order
    {
        QString table; //!< empty: takeaway
        QString status = u"Pending"_s;
        bool closed = false;
        int splits = 0;
        QList<bool> splitPaid;
        //! The guests of a split a change of the lines dropped: a user who saw
        //! its shares may still try to pay one, which no terminal shows.
        int droppedSplits = 0;
        QString mergedInto; //!< the order it was moved onto (it is closed then)
        QList<OrderLine> lines;
        QList<int> lineRounds; //!< the round each of `lines` came in
        //! Placed without a network, and none came since: only this terminal has it.
        bool unsent = false;

        void give(const QList<OrderLine> &more, int round)
        {
            for (const OrderLine &line : more) {
                lines << line;
                lineRounds << round;
            }
        }
        int latestRound() const
        {
            int latest = 0;
            for (const int round : lineRounds)
                latest = std::max(latest, round);
            return latest;
        }
        bool sharePaid() const { return splitPaid.contains(true); }
        //! Whether a change of the lines goes through: not while a share is
        //! paid; otherwise the unpaid splits are dropped.
        bool takesLineChange()
        {
            if (sharePaid())
                return false;
            if (splits > 0)
                droppedSplits = splits;
            splits = 0;
            splitPaid.clear();
            return true;
        }
        //! The lines the editor lets the user lower or remove: the latest
        //! round's while the kitchen has not served the order.
        QList<int> editableLines() const
        {
            QList<int> out;
            if (status == StatusServed)
                return out;
            const int latest = latestRound();
            for (int i = 0; i < lines.size(); ++i) {
                if (lineRounds.at(i) == latest)
                    out << i;
            }
            return out;
        }
    };
    QMap<QString, Row> ingredients;
    QMap<QString, Row> recipes;
    QMap<QString, Row> categories;
    QMap<QString, Row> wastage;
    QMap<QString, Order> orders;
    QStringList tables = DifferentialTables;
    int made = 0; //!< rows made so far, for labels
    bool online = true;
    //! The order open in the editor, and the user steps made since it opened.
    QString editing;
    int editSteps = 0;
    bool editSynced = false; //!< a sync ran since it opened
    //! The dish given to an order in the current period without a network,
    //! and the orders given it.
    std::optional<OrderLine> outageDish;
    QStringList outageOrders;
    //! User steps since a bill or what bills are made of last changed.
    int sinceBillChange = DifferentialBillChangeSteps + 1;

    QStringList alive(const QMap<QString, Row> &rows) const
    {
        QStringList out;
        for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
            if (it->alive)
                out << it.key();
        }
        return out;
    }
    //! The order a label stands for now: the one it merged into, if it did.
    QString resolve(QString label) const
    {
        for (int hops = 0; hops < orders.size() && !orders.value(label).mergedInto.isEmpty(); ++hops)
            label = orders.value(label).mergedInto;
        return label;
    }
    //! The order open in the editor, or merged into it: no other step touches it.
    bool busy(const QString &label) const { return !editing.isEmpty() && resolve(label) == editing; }
    QStringList openOrders(bool dineInOnly = false) const
    {
        QStringList out;
        for (auto it = orders.cbegin(); it != orders.cend(); ++it) {
            if (!it->closed && !busy(it.key()) && (!dineInOnly || !it->table.isEmpty()))
                out << it.key();
        }
        return out;
    }
    //! Orders merged into an open order that is not busy, by the label they
    //! still carry on a terminal that shows them.
    QStringList mergedAway() const
    {
        QStringList out;
        for (auto it = orders.cbegin(); it != orders.cend(); ++it) {
            if (!it->mergedInto.isEmpty() && !orders.value(resolve(it.key())).closed && !busy(it.key()))
                out << it.key();
        }
        return out;
    }
    QStringList freeTables() const
    {
        QStringList out = tables;
        for (const Order &order : orders) {
            if (!order.closed)
                out.removeAll(order.table);
        }
        return out;
    }
    QStringList freeRecipeDishes() const
    {
        QStringList out = DifferentialRecipeDishes;
        for (const Row &recipe : recipes) {
            if (recipe.alive)
                out.removeAll(recipe.dish);
        }
        return out;
    }
    QString label(const QString &prefix)
    {
        return prefix + QString::number(++made);
    }
    //! The network is there: what was queued is sent.
    void networkCame()
    {
        for (Order &order : orders)
            order.unsent = false;
    }
};

class SequenceMaker
{
public:
    explicit SequenceMaker(quint32 seed)
        : m_random(seed)
    {
    }

    Script make(int userSteps)
    {
        Script script;
        for (int i = 0; i < userSteps; ++i) {
            const bool editing = !m_world.editing.isEmpty();
            // An edit left open mostly sees a sync before it is saved, and
            // the network go again after it.
            if (i > 0 && m_world.online && percent() < (editing ? (m_world.editSynced ? 30 : 80) : 12)) {
                if (editing)
                    m_world.editSynced = true;
                Step sync;
                sync.action = Action::Sync;
                sync.network = percent() < 60 ? Network::Online : loss();
                m_world.networkCame();
                script << sync;
            }
            // A kill closes the editor: the edit a seed opens is saved first.
            if (i > 0 && !editing && percent() < 6)
                script << Step{Action::Kill};
            if (editing)
                ++m_world.editSteps;
            const Network network = this->network();
            if (network != Network::Offline) {
                m_world.outageDish.reset();
                m_world.outageOrders.clear();
                m_world.networkCame();
            }
            ++m_world.sinceBillChange;
            Step step = userStep(network == Network::Offline, i == userSteps - 1);
            // Opening an edit writes nothing: no reply of it to lose.
            step.network = step.action == Action::OpenEdit && network != Network::Offline ? Network::Online : network;
            script << step;
        }
        return script;
    }

private:
    int percent() { return int(m_random.bounded(100)); }
    int between(int low, int high) { return low + int(m_random.bounded(high - low + 1)); }
    template<class T>
    const T &pick(const QList<T> &list) { return list.at(int(m_random.bounded(quint32(list.size())))); }
    //! A quantity in halves.
    double halves(int low, int high) { return between(low * 2, high * 2) / 2.0; }

    Network loss()
    {
        const int r = percent();
        return r < 25 ? Network::ReplyDropped : r < 60 ? Network::ReplyHeld : Network::BackendStopped;
    }

    //! The network for the next user step: periods without it, and lost
    //! replies while it is there. An edit left open sees the network go more
    //! often.
    Network network()
    {
        const int r = percent();
        if (m_world.online) {
            if (r < (m_world.editSynced ? 45 : 20)) {
                m_world.online = false;
                return Network::Offline;
            }
            return r < 38 ? loss() : Network::Online;
        }
        if (r < 70)
            return Network::Offline;
        m_world.online = true;
        return r < 85 ? loss() : Network::Online;
    }

    //! A dish as the menu grid gives it: its variation and add-ons chosen.
    OrderLine dish()
    {
        OrderLine line;
        line.dish = percent() < 65 ? pick(DifferentialOrderDishes) : pick(DifferentialRecipeDishes);
        line.quantity = between(1, 3);
        if (line.dish == u"Latte") {
            if (percent() < 60)
                line.variation = pick(DifferentialVariations.value(line.dish));
            const int shots = percent() < 50 ? 0 : between(1, 2);
            for (int i = 0; i < shots; ++i)
                line.addons << u"Extra Shot"_s;
        } else if (line.dish == u"Margherita Pizza") {
            if (percent() < 70)
                line.variation = pick(DifferentialVariations.value(line.dish));
            const int r = percent();
            if (r < 30)
                line.addons << u"Extra Cheese"_s;
            else if (r < 50)
                line.addons << u"Olives"_s;
            else if (r < 70)
                line.addons << u"Extra Cheese"_s << u"Olives"_s;
        } else if (line.dish == u"Veg Biryani") {
            line.addons << u"Raita"_s;
            if (percent() < 30)
                line.addons << u"Raita"_s;
        } else if (line.dish == u"Chocolate Brownie" && percent() < 50) {
            line.addons << u"Vanilla Scoop"_s;
        }
        return line;
    }

    //! The lines of a placement or round for `order`. Without a network, the
    //! dish given to another order in the same period often comes again.
    QList<OrderLine> orderLines(int most, bool offline, const QString &order)
    {
        QList<OrderLine> lines;
        const int count = between(1, most);
        for (int i = 0; i < count; ++i)
            lines << dish();
        if (!offline)
            return lines;
        SequenceWorld &w = m_world;
        if (!w.outageDish) {
            w.outageDish = lines.first();
            w.outageOrders = {order};
        } else if (!w.outageOrders.contains(order) && percent() < 80) {
            lines.first() = *w.outageDish;
            lines.first().quantity = between(1, 3);
            w.outageOrders << order;
        }
        return lines;
    }

    //! One or two of the ingredients with an amount each.
    void recipeLines(Step &step, const QStringList &ingredients)
    {
        const int lines = std::min<int>(between(1, 2), ingredients.size());
        step.named = ingredients;
        while (step.named.size() > lines)
            step.named.removeAt(int(m_random.bounded(quint32(step.named.size()))));
        for (int i = 0; i < step.named.size(); ++i)
            step.values << halves(1, 4) / 10.0;
    }

    //! The name a row gets by its next edit: "Spice 3 v2", "Spice 3 v3", ...
    static QString editedName(QMap<QString, SequenceWorld::Row> &rows, const QString &label, const QString &base)
    {
        return base + label.mid(1) + u" v"_s + QString::number(++rows[label].edits + 1);
    }

    //! The open edit saved with one change: a dish of the order pressed again,
    //! a line of its latest round raised, a new dish, or a line the editor
    //! lets go lowered or removed.
    void saveEdit(Step &step, bool offline)
    {
        SequenceWorld &w = m_world;
        step.row = w.editing;
        SequenceWorld::Order &order = w.orders[step.row];
        const int latestRound = order.latestRound();
        QList<OrderLine> latest;
        for (int i = 0; i < order.lines.size(); ++i) {
            if (order.lineRounds.at(i) == latestRound)
                latest << order.lines.at(i);
        }
        const QList<int> editable = order.editableLines();
        QList<int> lowerable;
        for (const int i : editable) {
            if (order.lines.at(i).quantity >= 2)
                lowerable << i;
        }
        const int r = percent();
        int changed = -1; //!< the line lowered or removed
        if (r < 25 && !order.lines.isEmpty()) {
            step.text = EditAgain;
            step.lines = {pick(order.lines)};
        } else if (r < 45 && !latest.isEmpty()) {
            step.text = EditRaise;
            step.lines = {pick(latest)};
        } else if (r >= 65 && r < 83 && !lowerable.isEmpty()) {
            step.text = EditLower;
            changed = pick(lowerable);
            step.lines = {order.lines.at(changed)};
            step.lines.first().quantity = between(1, order.lines.at(changed).quantity - 1);
        } else if (r >= 83 && !editable.isEmpty() && order.lines.size() > 1) {
            // The line as the model holds it goes whole.
            step.text = EditRemove;
            changed = pick(editable);
            step.lines = {order.lines.at(changed)};
        } else {
            step.text = EditNew;
            step.lines = orderLines(1, offline, step.row);
        }
        if (step.text == EditAgain || step.text == EditRaise)
            step.lines.first().quantity = between(1, 2);
        if (order.takesLineChange()) {
            if (step.text == EditLower) {
                order.lines[changed].quantity -= step.lines.first().quantity;
            } else if (step.text == EditRemove) {
                order.lines.removeAt(changed);
                order.lineRounds.removeAt(changed);
            } else {
                order.give(step.lines, latestRound + 1);
                // A new round goes back to the kitchen.
                if (order.status == StatusServed)
                    order.status = StatusPending;
            }
            w.sinceBillChange = 0;
        }
        w.editing.clear();
        w.editSteps = 0;
        w.editSynced = false;
    }

    Step userStep(bool offline, bool last)
    {
        SequenceWorld &w = m_world;
        Step step;
        if (!w.editing.isEmpty() && (last || w.editSteps >= 6)) {
            step.action = Action::SaveEdit;
            saveEdit(step, offline);
            return step;
        }
        const QStringList ingredients = w.alive(w.ingredients);
        const QStringList recipes = w.alive(w.recipes);
        const QStringList categories = w.alive(w.categories);
        const QStringList wastage = w.alive(w.wastage);
        const QStringList open = w.openOrders();
        const QStringList dineIn = w.openOrders(true);
        const QStringList freeTables = w.freeTables();
        // Every open order takes a round, an edit and a whole payment (a
        // change of its lines is refused while a share of it is paid); one
        // with a share paid is neither split again, cancelled nor merged.
        QStringList splittable, roundable, payable, withUnpaidSplits, withDroppedSplits, cancellable, movable, transferable;
        QHash<QString, QStringList> hostsOf; //!< the orders an order may be moved onto (merged into)
        for (const QString &label : open) {
            const SequenceWorld::Order &order = w.orders.value(label);
            const bool anySplitPaid = order.sharePaid();
            roundable << label;
            payable << label;
            if (!anySplitPaid) {
                splittable << label;
                cancellable << label;
            }
            if (order.splitPaid.contains(false))
                withUnpaidSplits << label;
            if (order.droppedSplits > 0)
                withDroppedSplits << label;
            if (order.status == StatusPending || order.status == StatusPreparing)
                movable << label;
            if (order.table.isEmpty())
                continue;
            // The backend merges no order partly paid.
            if (!anySplitPaid) {
                for (const QString &host : dineIn) {
                    if (host != label)
                        hostsOf[label] << host;
                }
            }
            if (!freeTables.isEmpty() || hostsOf.contains(label))
                transferable << label;
        }
        // A step on an order merged away is made on the order it merged into
        // where the terminal shows that.
        const QStringList away = w.mergedAway();
        for (const QString &label : away) {
            const QString host = w.resolve(label);
            for (QStringList *list : {&roundable, &movable, &cancellable, &payable, &splittable, &withUnpaidSplits}) {
                if (list->contains(host))
                    *list << label;
            }
        }
        //! An order of the list, often one merged away when the list has one.
        const auto pickOrder = [this, &away](const QStringList &labels) {
            QStringList merged = labels;
            merged.removeIf([&away](const QString &label) { return !away.contains(label); });
            return !merged.isEmpty() && percent() < 45 ? pick(merged) : pick(labels);
        };
        QStringList editable = roundable;
        editable.removeIf([&w](const QString &label) { return !w.orders.value(label).mergedInto.isEmpty(); });
        const bool billChanged = w.sinceBillChange <= DifferentialBillChangeSteps;

        QList<std::pair<Action, int>> weights;
        const auto add = [&weights](Action action, int weight, bool possible) {
            if (possible && weight > 0)
                weights.append({action, weight});
        };
        add(Action::CreateIngredient, ingredients.isEmpty() ? 30 : 8, ingredients.size() < 4);
        add(Action::EditIngredient, 10, !ingredients.isEmpty());
        add(Action::Restock, 10, !ingredients.isEmpty());
        add(Action::LogWastage, 6, !ingredients.isEmpty());
        add(Action::DeleteWastage, 5, !wastage.isEmpty());
        add(Action::DeleteIngredient, 2, !ingredients.isEmpty());
        add(Action::CreateRecipe, 4, !ingredients.isEmpty() && !w.freeRecipeDishes().isEmpty());
        add(Action::EditRecipe, 3, !recipes.isEmpty() && !ingredients.isEmpty());
        add(Action::DeleteRecipe, 1, !recipes.isEmpty());
        add(Action::CreateCategory, 3, categories.size() < 3);
        add(Action::EditCategory, 2, !categories.isEmpty());
        add(Action::DeleteCategory, 1, !categories.isEmpty());
        add(Action::RepriceDish, 4, true);
        add(Action::ChangeTaxRate, 2, true);
        add(Action::ChangeZone, 3, true);
        add(Action::CreateTable, 3, w.tables.size() < DifferentialTables.size() + DifferentialTablesMade);
        // Without a network, an order given a dish is often followed by
        // another order given it too, and two such by a third.
        const bool dishToShare = offline && !w.outageOrders.isEmpty();
        add(Action::PlaceOrder, open.isEmpty() || dishToShare ? 25 : 10, open.size() < 4);
        add(Action::AddRound, dishToShare ? 18 : 10, !roundable.isEmpty());
        add(Action::Transfer, hostsOf.isEmpty() ? 7 : 12, !transferable.isEmpty());
        add(Action::ChangeStatus, 6, !movable.isEmpty() || !cancellable.isEmpty());
        // A bill just changed is often paid, split or paid in shares next.
        add(Action::Pay, billChanged ? 10 : 4, !payable.isEmpty());
        add(Action::Split, billChanged ? 6 : 3, !splittable.isEmpty());
        add(Action::PaySplit, withUnpaidSplits.isEmpty() ? 4 : billChanged ? 16 : 10, !withUnpaidSplits.isEmpty() || !withDroppedSplits.isEmpty());
        add(Action::OpenEdit, 4, w.editing.isEmpty() && !editable.isEmpty());
        add(Action::SaveEdit, 14, !w.editing.isEmpty() && w.editSteps >= 2);

        int total = 0;
        for (const auto &[action, weight] : weights)
            total += weight;
        int r = int(m_random.bounded(quint32(total)));
        Action chosen = weights.first().first;
        for (const auto &[action, weight] : weights) {
            if (r < weight) {
                chosen = action;
                break;
            }
            r -= weight;
        }

        step.action = chosen;
        switch (chosen) {
        case Action::CreateIngredient: {
            step.row = w.label(u"I"_s);
            step.text = u"Spice "_s + step.row.mid(1);
            step.values = {halves(0, 12), double(between(1, 4)), halves(2, 12)};
            w.ingredients.insert(step.row, {});
            break;
        }
        case Action::EditIngredient: {
            step.row = pick(ingredients);
            const QString renamed = editedName(w.ingredients, step.row, u"Spice "_s);
            const int r2 = percent();
            if (r2 < 30)
                step.text = renamed;
            const double threshold = r2 >= 20 && r2 < 55 ? double(between(1, 6)) : qQNaN();
            const double cost = r2 >= 45 || step.text.isEmpty() ? halves(2, 14) : qQNaN();
            step.values = {threshold, cost};
            break;
        }
        case Action::DeleteIngredient:
            step.row = pick(ingredients);
            w.ingredients[step.row].alive = false;
            break;
        case Action::Restock:
            step.row = pick(ingredients);
            step.values = {halves(1, 8), percent() < 75 ? halves(2, 14) : qQNaN()};
            break;
        case Action::LogWastage:
            step.row = w.label(u"W"_s);
            step.named = {pick(ingredients)};
            step.values = {halves(1, 3)};
            step.text = pick(DifferentialWastageReasons);
            w.wastage.insert(step.row, {});
            break;
        case Action::DeleteWastage:
            step.row = pick(wastage);
            w.wastage[step.row].alive = false;
            break;
        case Action::CreateRecipe: {
            step.row = w.label(u"R"_s);
            step.text = pick(w.freeRecipeDishes());
            recipeLines(step, ingredients);
            w.recipes.insert(step.row, {true, 0, step.text});
            break;
        }
        case Action::EditRecipe: {
            step.row = pick(recipes);
            step.text = editedName(w.recipes, step.row, u"Recipe "_s);
            recipeLines(step, ingredients);
            break;
        }
        case Action::DeleteRecipe:
            step.row = pick(recipes);
            w.recipes[step.row].alive = false;
            break;
        case Action::CreateCategory:
            step.row = w.label(u"C"_s);
            step.text = u"Section "_s + step.row.mid(1);
            w.categories.insert(step.row, {});
            break;
        case Action::EditCategory:
            step.row = pick(categories);
            step.text = editedName(w.categories, step.row, u"Section "_s);
            break;
        case Action::DeleteCategory:
            step.row = pick(categories);
            w.categories[step.row].alive = false;
            break;
        case Action::RepriceDish:
            step.text = percent() < 65 ? pick(DifferentialOrderDishes) : pick(DifferentialRecipeDishes);
            if (DifferentialVariations.contains(step.text))
                step.named = {pick(DifferentialVariations.value(step.text))};
            // Never below what a fixed discount takes off.
            step.values = {double(between(6, 50) * 10)};
            w.sinceBillChange = 0;
            break;
        case Action::ChangeTaxRate:
            step.text = pick(DifferentialTaxes);
            step.values = {pick(QList<double>{0, 2.5, 5, 6, 9, 12})};
            w.sinceBillChange = 0;
            break;
        case Action::ChangeZone: {
            step.text = pick(DifferentialZones);
            const int r2 = percent();
            step.named = {r2 < 10 ? u"none"_s : r2 < 60 ? u"percentage"_s : u"fixed_amount"_s};
            step.values = {r2 < 10 ? 0.0 : r2 < 60 ? double(between(0, 25)) : double(between(0, 8) * 5)};
            break;
        }
        case Action::CreateTable:
            step.text = u"T"_s + QString::number(w.tables.size() + 1);
            if (percent() < 70)
                step.named = {pick(DifferentialZones)};
            step.values = {double(pick(QList<int>{2, 4, 6}))};
            w.tables << step.text;
            break;
        case Action::PlaceOrder: {
            step.row = w.label(u"O"_s);
            SequenceWorld::Order order;
            if (!freeTables.isEmpty() && percent() < 65)
                order.table = pick(freeTables);
            step.text = order.table;
            step.lines = orderLines(3, offline, step.row);
            order.give(step.lines, 1);
            order.unsent = offline;
            w.orders.insert(step.row, order);
            break;
        }
        case Action::AddRound: {
            step.row = pickOrder(roundable);
            SequenceWorld::Order &order = w.orders[w.resolve(step.row)];
            step.lines = orderLines(2, offline, w.resolve(step.row));
            if (order.takesLineChange()) {
                order.give(step.lines, order.latestRound() + 1);
                // A new round goes back to the kitchen.
                if (order.status == StatusServed)
                    order.status = StatusPending;
                w.sinceBillChange = 0;
            }
            break;
        }
        case Action::Transfer: {
            step.row = pick(transferable);
            SequenceWorld::Order &moved = w.orders[step.row];
            const QStringList hosts = hostsOf.value(step.row);
            if (!hosts.isEmpty() && (freeTables.isEmpty() || percent() < 65)) {
                // Onto an occupied table: the lines join the order there, and
                // the moved order is closed.
                const QString hostLabel = pick(hosts);
                SequenceWorld::Order &host = w.orders[hostLabel];
                step.text = host.table;
                step.named = {hostLabel};
                if (host.takesLineChange()) {
                    for (int i = 0; i < moved.lines.size(); ++i)
                        host.give({moved.lines.at(i)}, moved.lineRounds.at(i));
                    moved.closed = true;
                    moved.status = StatusCancelled;
                    moved.mergedInto = hostLabel;
                    w.sinceBillChange = 0;
                }
            } else {
                step.text = pick(freeTables);
                moved.table = step.text;
            }
            break;
        }
        case Action::ChangeStatus: {
            SequenceWorld::Order *order = nullptr;
            if (!cancellable.isEmpty() && (movable.isEmpty() || percent() < 15)) {
                step.row = pickOrder(cancellable);
                step.text = StatusCancelled;
                order = &w.orders[w.resolve(step.row)];
                order->closed = true;
            } else {
                step.row = pickOrder(movable);
                order = &w.orders[w.resolve(step.row)];
                step.text = order->status == StatusPending ? StatusPreparing : StatusServed;
            }
            order->status = step.text;
            break;
        }
        case Action::Pay: {
            step.row = pickOrder(payable);
            SequenceWorld::Order &order = w.orders[w.resolve(step.row)];
            step.text = percent() < 60 ? u"Cash"_s : u"Card"_s;
            const int r2 = percent();
            if (r2 < 25) {
                step.named = {u"percentage"_s};
                step.values = {double(between(1, 6) * 5)};
            } else if (r2 < 45 && !order.sharePaid()) {
                // At most what the cheapest dish costs: never more than is
                // due, unless shares paid left less.
                step.named = {u"fixed"_s};
                step.values = {double(between(1, 10) * 5)};
            }
            order.closed = true;
            order.splits = 0;
            order.splitPaid.clear();
            order.droppedSplits = 0;
            break;
        }
        case Action::Split: {
            step.row = pickOrder(splittable);
            SequenceWorld::Order &order = w.orders[w.resolve(step.row)];
            const int guests = between(2, 3);
            step.values = {double(guests)};
            const int r2 = percent();
            if (r2 < 40) {
                step.text = u"equal"_s;
            } else if (r2 < 70) {
                // Each guest's part of what is due.
                step.text = u"custom"_s;
                for (int g = 0; g < guests; ++g)
                    step.values << double(between(1, 4));
            } else {
                // Per dish of the order (in the order of their names), the
                // guest given it, or a number past the guests: shared in halves.
                step.text = u"by_items"_s;
                for (int k = 0; k < 6; ++k)
                    step.values << double(between(0, guests));
            }
            if (!order.unsent) {
                order.splits = guests;
                order.splitPaid = QList<bool>(guests, false);
                order.droppedSplits = 0;
                w.sinceBillChange = 0;
            }
            break;
        }
        case Action::PaySplit: {
            // Now and then a share of a split the order's change dropped.
            const bool dropped = !withDroppedSplits.isEmpty() && (withUnpaidSplits.isEmpty() || percent() < 25);
            step.row = dropped ? pick(withDroppedSplits) : pickOrder(withUnpaidSplits);
            SequenceWorld::Order &order = w.orders[w.resolve(step.row)];
            QList<int> unpaid;
            for (int i = 0; i < order.splitPaid.size(); ++i) {
                if (!order.splitPaid.at(i))
                    unpaid << i;
            }
            const int index = dropped ? between(0, order.droppedSplits - 1) : pick(unpaid);
            const int r2 = percent();
            step.text = r2 < 55 ? u"Cash"_s : r2 < 80 ? u"UPI"_s : u"Card"_s;
            // Cash tenders the share, sometimes more.
            const double more = step.text == u"Cash" && percent() < 35 ? pick(QList<double>{10, 50, 100, 500}) : 0.0;
            step.values = {double(index + 1), more};
            if (dropped)
                break;
            order.splitPaid[index] = true;
            // The shares cover the bill: no line changed while they stood.
            if (!order.splitPaid.contains(false))
                order.closed = true;
            break;
        }
        case Action::OpenEdit:
            step.row = pick(editable);
            w.editing = step.row;
            w.editSteps = 0;
            w.editSynced = false;
            break;
        case Action::SaveEdit:
            saveEdit(step, offline);
            break;
        case Action::Sync:
        case Action::Kill:
            break;
        }
        return step;
    }

    QRandomGenerator m_random;
    SequenceWorld m_world;
};

JsonMap differentialBody(std::initializer_list<std::pair<QString, JsonValue>> fields)
{
    JsonMap body;
    for (const auto &[key, value] : fields)
        body.insert(key, value);
    return body;
}

// A catalogue row as the back office's editors read it into their fields.

//! A flag: on only for the boolean true or the number 1.
bool differentialFlag(const JsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isInteger())
        return value.toInteger() == 1;
    return value.isDouble() && value.toDouble() == 1.0;
}

//! The text under the key; empty when missing or not text.
QString differentialText(const JsonMap &row, const QString &key)
{
    const JsonValue value = row.value(key);
    return value.isString() ? value.toString() : QString();
}

//! The row of that name as a list shows it; none when it is not listed.
std::optional<JsonMap> differentialRowNamed(const QList<JsonMap> &rows, const QString &name)
{
    for (const JsonMap &row : rows) {
        if (differentialText(row, u"name"_s) == name)
            return row;
    }
    return std::nullopt;
}

qint64 differentialRowId(const JsonMap &row)
{
    return AppParser::toInt(row.value(u"id"_s));
}

//! The slug the menu item editor gives an item whose slug is empty.
QString differentialSlug(const QString &name)
{
    static const QRegularExpression outside(u"[^a-z0-9]+"_s);
    return name.toLower().trimmed().replace(outside, u"-"_s);
}

QString differentialNumber(double value)
{
    return QString::number(value, 'f', 2);
}

QString differentialNetworkText(Network network)
{
    switch (network) {
    case Network::Online:
        return {};
    case Network::Offline:
        return u" [offline]"_s;
    case Network::ReplyDropped:
        return u" [reply dropped]"_s;
    case Network::ReplyHeld:
        return u" [reply held]"_s;
    case Network::BackendStopped:
        return u" [backend stopped after the write]"_s;
    }
    return {};
}

QString differentialLinesText(const QList<OrderLine> &lines)
{
    QStringList out;
    for (const OrderLine &line : lines) {
        QString text = u"%1 × %2"_s.arg(line.quantity).arg(line.dish);
        if (!line.variation.isEmpty())
            text += u" ("_s + line.variation + u')';
        for (const QString &addon : line.addons)
            text += u" + "_s + addon;
        out << text;
    }
    return out.join(u", "_s);
}

} // namespace

Script generate(quint32 seed, const Options &options)
{
    return SequenceMaker(seed).make(options.steps);
}

QString describe(const Step &step)
{
    // The steps that read as their row ("%1"), and their text ("%2").
    static const QHash<Action, QString> byRow{
        {Action::DeleteIngredient, u"delete ingredient %1"_s}, {Action::DeleteRecipe, u"delete recipe %1"_s},
        {Action::DeleteCategory, u"delete category %1"_s},     {Action::DeleteWastage, u"delete wastage entry %1"_s},
        {Action::OpenEdit, u"open %1 for editing"_s},
    };
    static const QHash<Action, QString> byRowAndText{
        {Action::CreateCategory, u"create category %1 \"%2\""_s},
        {Action::EditCategory, u"rename category %1 to \"%2\""_s},
        {Action::ChangeStatus, u"set %1 %2"_s},
    };
    const auto value = [&step](int i) { return i < step.values.size() ? step.values.at(i) : qQNaN(); };
    QString text = byRow.contains(step.action)          ? byRow.value(step.action).arg(step.row)
                   : byRowAndText.contains(step.action) ? byRowAndText.value(step.action).arg(step.row, step.text)
                                                        : QString();
    switch (step.action) {
    case Action::CreateIngredient:
        text = u"create ingredient %1 \"%2\": stock %3 kg, threshold %4, cost %5"_s.arg(step.row, step.text, differentialNumber(value(0)),
                                                                                       differentialNumber(value(1)), differentialNumber(value(2)));
        break;
    case Action::EditIngredient: {
        QStringList changes;
        if (!step.text.isEmpty())
            changes << u"name \"%1\""_s.arg(step.text);
        if (!std::isnan(value(0)))
            changes << u"threshold "_s + differentialNumber(value(0));
        if (!std::isnan(value(1)))
            changes << u"cost "_s + differentialNumber(value(1));
        text = u"edit ingredient %1: %2"_s.arg(step.row, changes.join(u", "_s));
        break;
    }
    case Action::Restock:
        text = u"restock %1: +%2"_s.arg(step.row, differentialNumber(value(0)));
        if (!std::isnan(value(1)))
            text += u" at unit cost "_s + differentialNumber(value(1));
        break;
    case Action::LogWastage:
        text = u"log wastage %1 of %2: %3 (%4)"_s.arg(step.row, step.named.value(0), differentialNumber(value(0)), step.text);
        break;
    case Action::CreateRecipe:
    case Action::EditRecipe: {
        QStringList lines;
        for (int i = 0; i < step.named.size(); ++i)
            lines << u"%1 × %2"_s.arg(step.named.at(i), differentialNumber(value(i)));
        text = step.action == Action::CreateRecipe ? u"create recipe %1 for %2: %3"_s.arg(step.row, step.text, lines.join(u", "_s))
                                                   : u"edit recipe %1: name \"%2\", lines %3"_s.arg(step.row, step.text, lines.join(u", "_s));
        break;
    }
    case Action::RepriceDish:
        text = u"reprice %1%2 to %3"_s.arg(step.text, step.named.isEmpty() ? QString() : u" ("_s + step.named.first() + u')',
                                            differentialNumber(value(0)));
        break;
    case Action::ChangeTaxRate:
        text = u"set tax %1's rate to %2%"_s.arg(step.text, differentialNumber(value(0)));
        break;
    case Action::ChangeZone:
        text = u"set zone %1's markup to %2 %3"_s.arg(step.text, step.named.value(0), differentialNumber(value(0)));
        break;
    case Action::CreateTable:
        text = u"create table %1 (%2 seats) %3"_s.arg(step.text)
                   .arg(int(value(0)))
                   .arg(step.named.isEmpty() ? u"without a zone"_s : u"in zone "_s + step.named.first());
        break;
    case Action::PlaceOrder:
        text = u"place order %1 %2: %3"_s.arg(step.row, step.text.isEmpty() ? u"(takeaway)"_s : u"at "_s + step.text,
                                                 differentialLinesText(step.lines));
        break;
    case Action::AddRound:
        text = u"add a round to %1: %2"_s.arg(step.row, differentialLinesText(step.lines));
        break;
    case Action::Transfer:
        text = u"transfer %1 to %2"_s.arg(step.row, step.text);
        if (!step.named.isEmpty())
            text += u" (onto %1, which it merges into)"_s.arg(step.named.first());
        break;
    case Action::Pay:
        text = u"pay %1 (%2)"_s.arg(step.row, step.text == u"Cash" ? u"Cash, the amount due tendered"_s : step.text);
        if (!step.named.isEmpty())
            text += u" with a %1 discount of %2"_s.arg(step.named.first(), differentialNumber(value(0)));
        break;
    case Action::Split: {
        const int guests = int(value(0));
        QStringList parts;
        for (int i = 1; i < step.values.size(); ++i) {
            const int part = int(step.values.at(i));
            if (step.text != u"by_items")
                parts << QString::number(part);
            else
                parts << (part >= guests ? u"halves"_s : QString::number(part + 1));
        }
        text = step.text == u"custom" ? u"split %1 in custom amounts among %2 guests (parts %3 of what is due)"_s
               : step.text == u"by_items" ? u"split %1 by items among %2 guests (dish by dish: guest %3)"_s
                                          : u"split %1 equally among %2 guests"_s;
        text = text.arg(step.row).arg(guests).arg(parts.join(u':'));
        break;
    }
    case Action::PaySplit:
        text = u"pay Guest %1's split of %2 (%3)"_s.arg(int(value(0))).arg(step.row, step.text);
        if (step.text == u"Cash")
            text += value(1) > 0 ? u", the share and %1 more tendered"_s.arg(differentialNumber(value(1))) : u", the share tendered"_s;
        break;
    case Action::SaveEdit: {
        static const QHash<QString, QString> saves{
            {EditRaise, u"save the open edit of %1, a line raised: +%2"_s},
            {EditAgain, u"save the open edit of %1, a dish of it pressed again: %2"_s},
            {EditLower, u"save the open edit of %1, a line lowered: -%2"_s},
            {EditRemove, u"save the open edit of %1, a line removed: %2"_s},
        };
        text = saves.value(step.text, u"save the open edit of %1, a new dish: %2"_s).arg(step.row, differentialLinesText(step.lines));
        break;
    }
    case Action::Sync:
        return u"(sync)"_s + differentialNetworkText(step.network);
    case Action::Kill:
        return u"(the terminal is killed and started again)"_s;
    default:
        break;
    }
    return text + differentialNetworkText(step.network);
}

QString describe(const Script &script)
{
    QStringList out;
    for (int i = 0; i < script.size(); ++i)
        out << u"  %1. %2"_s.arg(i + 1, 2).arg(describe(script.at(i)));
    return out.join(u'\n');
}

namespace {

// ================================================================ one run of a sequence

//! The client's limit while a step's reply is held by the backend: short, so
//! a held reply costs little, yet long enough that a loaded machine's slow
//! answer to the step's other requests is rarely taken for a lost one (which
//! would only be one more lost reply, as valid a case, but another case
//! than the seed's).
constexpr std::chrono::milliseconds DifferentialHeldLimit{800};
//! The offline terminal's placement limit, for every placement (the order
//! service takes its limit once): a held placement reply meets it.
constexpr std::chrono::milliseconds DifferentialPlacementLimit{1500};
//! What nothing else waits for longer than.
constexpr int DifferentialWaitMs = 60000;

//! A terminal of the admin (every permission: stock, recipes, catalogue,
//! orders, the kitchen's statuses) whose connectivity the run sets. Signs in
//! the first time; a terminal started on a killed one's database takes up
//! the stored session, as the application does at start. With the network
//! on, it then fills its offline copies as the application does when a
//! session starts (the table-less menu, the floor, the zones' item prices).
class DifferentialTerminal
{
public:
    DifferentialTerminal(TestBackend &backend, TestApp::Reuse reuse, const std::optional<User> &user, bool networkOn,
                         std::chrono::milliseconds placementLimit)
        : m_monitor(std::make_shared<ManualConnectivityMonitor>(QList<ConnectionKind>{networkOn ? ConnectionKind::Wifi : ConnectionKind::None}))
        , m_app(std::make_unique<TestApp>(backend, std::move(reuse)))
    {
        ProviderContainer &c = m_app->container();
        auto monitor = m_monitor;
        c.overrideWith(connectivityMonitorProvider, Provider<std::shared_ptr<ConnectivityMonitor>>{
                                                        "connectivityMonitorProvider", [monitor](Ref &) -> std::shared_ptr<ConnectivityMonitor> { return monitor; }});
        // Runs are started by the steps, by connectivity and by follow-ups, never by the clock.
        c.overrideWith(offlineOrderSyncOptionsProvider,
                       Provider<OfflineOrderSyncOptions>{"offlineOrderSyncOptionsProvider", [](Ref &) { return OfflineOrderSyncOptions{std::chrono::hours(1)}; }});
        OrderServiceOptions limits;
        limits.placementTimeout = placementLimit;
        c.overrideWith(orderServiceOptionsProvider, Provider<OrderServiceOptions>{"orderServiceOptionsProvider", [limits](Ref &) { return limits; }});
        if (user) {
            m_user = *user;
            SessionController::publishSignedInUser(c, m_user, false);
        } else {
            m_user = m_app->signIn(server::demo::AdminEmail);
        }
        if (networkOn)
            warmUp();
        sync()->start();
        settle();
    }

    ~DifferentialTerminal() { settle(); }

    ProviderContainer &c() { return m_app->container(); }
    TestApp &app() { return *m_app; }
    ManualConnectivityMonitor &monitor() { return *m_monitor; }
    const User &user() const { return m_user; }
    qint64 branchId() const { return m_user.branchId.value_or(0); }
    std::shared_ptr<OfflineOrderStore> store() { return c().read(offlineOrderStoreProvider); }
    std::shared_ptr<OfflineOrderSyncService> sync() { return c().read(offlineOrderSyncServiceProvider); }

    //! The warm-up of a session's start: the shared lists, and the lists of
    //! the branch (the menu, the floor, the zones' item prices), which an
    //! admin's terminal warms once a branch is chosen; this one works in the
    //! user's own branch without choosing it, so they are warmed here.
    void warmUp()
    {
        await(c().read(offlineWarmupServiceProvider)->warmAllCaches(), DifferentialWaitMs);
        const QDate today = QDate::currentDate();
        const WarmupDates dates{today.toString(Qt::ISODate), today.addDays(-1).toString(Qt::ISODate), today.addDays(-7).toString(Qt::ISODate)};
        const SessionScope scope = c().read(sessionScopeProvider);
        for (const WarmupTask &task : c().read(appRegistriesProvider)->warmupTasks()) {
            if (task.group != WarmupGroup::Branch || !audienceIncludes(task.audience, scope))
                continue;
            try {
                await(task.run(c(), dates), DifferentialWaitMs);
            } catch (...) {
                // As the warm-up service does: a failed read ends only its task.
            }
        }
    }

    //! Lets what a step left to run (follow-ups, a run started by
    //! connectivity or by a follow-up) end.
    void settle()
    {
        QDeadlineTimer deadline(DifferentialWaitMs);
        int quiet = 0;
        while (quiet < 3 && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            quiet = sync()->isSyncing() ? 0 : quiet + 1;
        }
    }

    //! Rows still waiting in both queues (pending or failed).
    int waiting()
    {
        return int(store()->getPendingIds(OfflineQueueKind::Orders, m_user.id).size() + store()->getPendingIds(OfflineQueueKind::Mutations, m_user.id).size());
    }

private:
    std::shared_ptr<ManualConnectivityMonitor> m_monitor;
    std::unique_ptr<TestApp> m_app;
    User m_user;
};

enum class StepEnd {
    Done,       //!< sent, queued or applied on the terminal
    Refused,    //!< refused (by the terminal at once, or by the backend)
    Unresolved, //!< a row it names is not there (dropped from the sequence, or never shown)
};

struct StepOutcome
{
    StepEnd end = StepEnd::Done;
    QString text;
};

//! What one run of a sequence left.
struct RunResult
{
    QString state;               //!< the backend's normalised state
    QSet<int> refused;           //!< steps refused or unresolved
    QStringList refusals;        //!< "step N: text"
    QHash<int, QString> refusalTexts; //!< by step: "text" (what the user was told)
    //! The rules of money the backend broke: "order O3 is Paid ..."
    QStringList broken;
    //! A probing run's outcome of the step it was made for.
    std::optional<StepOutcome> probed;
    QStringList notes;           //!< what else happened worth telling
    QStringList left;            //!< rows left in the queues at the end
    QStringList trace;           //!< each step's outcome and the queues after it, when traced
};

//! Runs one sequence against a fresh backend; a probing run (`probe` set)
//! stops after that step, reads nothing back and keeps only its outcome.
class SequenceRun
{
public:
    SequenceRun(const Script &script, bool offline, QSet<int> leftOut, bool traced, std::optional<int> probe = std::nullopt)
        : m_script(script)
        , m_offline(offline)
        , m_leftOut(std::move(leftOut))
        , m_traced(traced)
        , m_probe(probe)
    {
    }

    RunResult run()
    {
        m_backend = std::make_unique<TestBackend>();
        m_terminal = std::make_unique<DifferentialTerminal>(*m_backend, TestApp::Reuse{}, std::nullopt, true,
                                                             m_offline ? DifferentialPlacementLimit : std::chrono::milliseconds(30000));
        m_user = m_terminal->user();
        prime();
        for (int i = 0; i < m_script.size() && (!m_probe || i <= *m_probe); ++i) {
            if (m_leftOut.contains(i))
                continue;
            const Step &step = m_script.at(i);
            if (step.action == Action::Kill || step.action == Action::Sync) {
                if (!m_offline)
                    continue;
                if (step.action == Action::Kill) {
                    kill();
                } else {
                    syncWith(step.network);
                    lookAtTheOrders();
                }
                if (m_traced)
                    m_result.trace << u"%1. %2; the backend received: %3; queued: %4"_s.arg(i + 1).arg(describe(step), writesText(), queueText());
                continue;
            }
            const StepOutcome outcome = m_offline ? performOffline(step) : perform(step);
            lookAgain(step.action);
            if (m_traced)
                m_result.trace << u"%1. %2: %3%4; the backend received: %5; queued: %6"_s.arg(i + 1)
                                      .arg(describe(step), outcome.end == StepEnd::Done ? (outcome.text.isEmpty() ? u"done"_s : u"done, "_s) : outcome.end == StepEnd::Refused ? u"refused: "_s : u"not shown: "_s,
                                           outcome.text, writesText(), queueText());
            if (m_probe && i == *m_probe)
                m_result.probed = outcome;
            if (outcome.end != StepEnd::Done) {
                const QString told = (outcome.end == StepEnd::Unresolved ? u"not shown: "_s : QString()) + outcome.text;
                m_result.refused.insert(i);
                m_result.refusalTexts.insert(i, told);
                m_result.refusals << u"step %1 (%2): %3"_s.arg(i + 1).arg(describe(step), told);
            }
        }
        if (!m_probe) {
            finish();
            m_result.state = readState();
            m_result.broken = brokenMoneyRules();
        }
        m_terminal.reset();
        m_backend.reset();
        return m_result;
    }

private:
    BackendServer &backendServer() { return m_backend->server(); }
    ProviderContainer &c() { return m_terminal->c(); }

    //! The writes the backend received since the last call, for a trace.
    QString writesText()
    {
        QStringList rows;
        const QList<server::RecordedRequest> requests = backendServer().requests();
        for (qsizetype i = m_requestsSeen; i < requests.size(); ++i) {
            const server::RecordedRequest &request = requests.at(i);
            if (request.method != "GET")
                rows << QString::fromLatin1(request.method) + u' ' + request.path + u' ' + QString::fromUtf8(request.body);
        }
        m_requestsSeen = requests.size();
        return rows.isEmpty() ? u"nothing"_s : u"\n      "_s + rows.join(u"\n      "_s);
    }

    //! The rows waiting in the terminal's queues, for a trace.
    QString queueText()
    {
        QStringList rows;
        auto store = m_terminal->store();
        for (const OfflineQueuedOrder &order : store->getPendingOrders(m_user.id))
            rows << u"create order %1 %2"_s.arg(order.status, QString::fromUtf8(Json::write(order.payload)));
        for (const OfflineQueuedMutation &row : store->getActiveMutations(m_user.id))
            rows << u"%1 %2 %3 %4"_s.arg(row.httpMethod, row.requestPath, row.status,
                                        row.payload ? QString::fromUtf8(Json::write(*row.payload)) : QString());
        return rows.isEmpty() ? u"nothing"_s : u"\n      "_s + rows.join(u"\n      "_s);
    }

    // ---------------------------------------------------------------- set-up

    //! What the terminal read before the first step, as the pages a user
    //! opens read it: the menu, the floor, the stock, recipes, wastage,
    //! categories, the back office's menu items, taxes, tables and zones.
    void prime()
    {
        const QueryParams all{{u"per_page"_s, u"-1"_s}};
        const HttpResponse response = await(c().read(ApiClient::provider)->get(u"/menu-items"_s, all));
        for (const JsonValue &v : response.data().toArray()) {
            const MenuItem item = MenuItem::fromJson(Json::asStringKeyedMap(v));
            m_menu.insert(item.name, item);
        }
        for (const RestaurantTable &table : await(c().read(tableServiceProvider)->fetchTables())) {
            m_tables.insert(table.tableNumber, table.id);
            m_floor.insert(table.tableNumber, table);
        }
        auto inventory = c().read(inventoryServiceProvider);
        await(inventory->getIngredients());
        await(inventory->getRecipes());
        await(inventory->getLowStockAlerts());
        await(c().read(managedCategoriesServiceProvider)->getCategories());
        await(inventory->getWastageLogs());
        await(c().read(managedMenuItemsServiceProvider)->getMenuItems());
        await(c().read(managedTaxesServiceProvider)->getTaxes());
        await(c().read(managedTablesServiceProvider)->getTables());
        await(c().read(pricingZonesServiceProvider)->getZones());
        // The offline quote's tax rules.
        await(c().read(orderServiceProvider)->quoteCart({cartLine(m_menu.value(u"Masala Chai"_s), 1, 60)}, std::nullopt, false));
        m_terminal->settle();
    }

    //! The page a step was made on reads its list again once the step is
    //! saved, as the pages do; the POS keeps its order list on screen (read
    //! again after every step and sync), so an order placed or replayed
    //! online is there to open once the network is gone.
    void lookAgain(Action action)
    {
        auto inventory = c().read(inventoryServiceProvider);
        try {
            switch (action) {
            case Action::CreateIngredient:
            case Action::EditIngredient:
            case Action::DeleteIngredient:
            case Action::Restock:
                await(inventory->getIngredients());
                break;
            case Action::LogWastage:
            case Action::DeleteWastage:
                await(inventory->getWastageLogs());
                await(inventory->getIngredients());
                break;
            case Action::RepriceDish:
                readMenuPrices();
                break;
            case Action::ChangeTaxRate:
                await(c().read(managedTaxesServiceProvider)->getTaxes());
                await(c().read(managedTaxesServiceProvider)->getActiveTaxes());
                break;
            case Action::ChangeZone:
                await(c().read(pricingZonesServiceProvider)->getZones());
                break;
            case Action::CreateTable:
                await(c().read(managedTablesServiceProvider)->getTables());
                break;
            case Action::CreateRecipe:
            case Action::EditRecipe:
            case Action::DeleteRecipe:
                await(inventory->getRecipes());
                break;
            case Action::CreateCategory:
            case Action::EditCategory:
            case Action::DeleteCategory:
                await(c().read(managedCategoriesServiceProvider)->getCategories());
                break;
            default:
                break;
            }
        } catch (...) {
        }
        lookAtTheOrders();
    }

    void lookAtTheOrders()
    {
        try {
            await(c().read(orderServiceProvider)->fetchOrders(OrderListQuery{}));
        } catch (...) {
        }
        m_terminal->settle();
    }

    //! The table as the floor shows it now: a table made here is listed by
    //! the id it has once the floor was read again (the sync run has it read).
    std::optional<qint64> tableId(const std::optional<QString> &number)
    {
        if (!number)
            return std::nullopt;
        if (m_tablesMade)
            readFloor();
        return m_tables.contains(*number) ? std::optional<qint64>(m_tables.value(*number)) : std::nullopt;
    }

    void readFloor()
    {
        try {
            for (const RestaurantTable &table : await(c().read(tableServiceProvider)->fetchTables())) {
                m_tables.insert(table.tableNumber, table.id);
                m_floor.insert(table.tableNumber, table);
            }
        } catch (...) {
        }
    }

    //! The menu the grid shows for an order at the table: priced for the
    //! table's zone as the floor shows it now (online by the backend, else
    //! from the copies kept), so the cart holds the prices the user sees.
    //! Without a table, or a table the floor does not show, the table-less
    //! menu as last read.
    QHash<QString, MenuItem> menuFor(const std::optional<QString> &tableNumber)
    {
        if (!tableNumber || tableNumber->isEmpty())
            return m_menu;
        readFloor();
        if (!m_floor.contains(*tableNumber))
            return m_menu;
        QHash<QString, MenuItem> menu;
        try {
            for (const MenuItem &item : await(c().read(menuServiceProvider)->fetchMenuItems(m_floor.value(*tableNumber))))
                menu.insert(item.name, item);
        } catch (...) {
            return m_menu;
        }
        return menu;
    }

    //! The menu grid's prices once the menu is read again (the grid's list is
    //! the back office's, stored under the same key offline).
    void readMenuPrices()
    {
        try {
            for (const JsonMap &row : await(c().read(managedMenuItemsServiceProvider)->getMenuItems())) {
                const MenuItem read = MenuItem::fromJson(row);
                if (!m_menu.contains(read.name))
                    continue;
                MenuItem &item = m_menu[read.name];
                item.price = read.price;
                for (MenuItemVariation &variation : item.variations) {
                    for (const MenuItemVariation &now : read.variations) {
                        if (now.name == variation.name)
                            variation.price = now.price;
                    }
                }
            }
        } catch (...) {
        }
    }

    // ---------------------------------------------------------------- the network of the offline run

    void setNetwork(bool on)
    {
        if (on) {
            if (!backendServer().isListening() && !backendServer().start())
                throw std::runtime_error("the backend did not start again");
            if (!m_networkOn) {
                m_networkOn = true;
                m_terminal->monitor().setResults({ConnectionKind::Wifi});
            }
        } else {
            if (m_networkOn) {
                m_networkOn = false;
                m_terminal->monitor().setResults({ConnectionKind::None});
            }
            if (backendServer().isListening())
                backendServer().stop();
        }
        m_terminal->settle();
    }

    //! Loses the replies of the writes matched (method, path), as `network` says.
    void loseReplies(Network network, const QStringList &methods, const QString &path)
    {
        for (const QString &method : methods) {
            FaultRule rule;
            rule.method = method;
            rule.path = QRegularExpression(path);
            rule.afterRoute = true;
            rule.times = 1;
            if (network == Network::ReplyDropped)
                rule.dropConnection = true;
            else if (network == Network::ReplyHeld)
                rule.delay = std::chrono::minutes(1);
            else
                rule.stopListening = true;
            backendServer().addFault(rule);
        }
        if (network == Network::ReplyHeld) {
            auto api = c().read(ApiClient::provider);
            m_usualClient = api->httpClient;
            HttpClientOptions impatient = m_usualClient->options();
            impatient.connectTimeout = impatient.sendTimeout = impatient.receiveTimeout = DifferentialHeldLimit;
            api->httpClient = m_usualClient->copyWith(impatient);
        }
    }

    void restoreReplies()
    {
        if (m_usualClient) {
            c().read(ApiClient::provider)->httpClient = m_usualClient;
            m_usualClient.reset();
        }
        backendServer().clearFaults();
    }

    //! The method and path of the step's write whose reply is lost.
    static std::pair<QString, QString> lostWrite(Action action)
    {
        static const QHash<Action, std::pair<QString, QString>> writes{
            {Action::CreateIngredient, {u"POST"_s, u"^/api/ingredients$"_s}},
            {Action::EditIngredient, {u"PUT"_s, u"^/api/ingredients/\\d+$"_s}},
            {Action::DeleteIngredient, {u"DELETE"_s, u"^/api/ingredients/\\d+$"_s}},
            {Action::Restock, {u"POST"_s, u"^/api/ingredients/\\d+/restock$"_s}},
            {Action::LogWastage, {u"POST"_s, u"^/api/wastage$"_s}},
            {Action::CreateRecipe, {u"POST"_s, u"^/api/recipes"_s}},
            {Action::EditRecipe, {u"PUT"_s, u"^/api/recipes/\\d+$"_s}},
            {Action::DeleteRecipe, {u"DELETE"_s, u"^/api/recipes/\\d+$"_s}},
            {Action::CreateCategory, {u"POST"_s, u"^/api/categories$"_s}},
            {Action::EditCategory, {u"PUT"_s, u"^/api/categories/\\d+$"_s}},
            {Action::DeleteCategory, {u"DELETE"_s, u"^/api/categories/\\d+$"_s}},
            {Action::DeleteWastage, {u"DELETE"_s, u"^/api/wastage/\\d+$"_s}},
            // The menu item editor's save is a form sent as a POST.
            {Action::RepriceDish, {u"POST"_s, u"^/api/menu-items/\\d+$"_s}},
            {Action::ChangeTaxRate, {u"PUT"_s, u"^/api/taxes/\\d+$"_s}},
            {Action::ChangeZone, {u"PUT"_s, u"^/api/pricing-zones/\\d+$"_s}},
            {Action::CreateTable, {u"POST"_s, u"^/api/tables$"_s}},
            {Action::PlaceOrder, {u"POST"_s, u"^/api/orders$"_s}},
            {Action::AddRound, {u"PUT"_s, u"^/api/orders/\\d+$"_s}},
            {Action::Transfer, {u"POST"_s, u"/transfer$"_s}},
            {Action::ChangeStatus, {u"PATCH"_s, u"/status$"_s}},
            {Action::Pay, {u"POST"_s, u"/complete-payment$"_s}},
            {Action::Split, {u"POST"_s, u"/splits$"_s}},
            {Action::PaySplit, {u"POST"_s, u"/pay$"_s}},
            {Action::SaveEdit, {u"PUT"_s, u"^/api/orders/\\d+$"_s}},
        };
        return writes.value(action, {u"POST"_s, u"^/api/"_s});
    }

    StepOutcome performOffline(const Step &step)
    {
        setNetwork(step.network != Network::Offline);
        const bool loses = step.network != Network::Online && step.network != Network::Offline;
        if (loses)
            loseReplies(step.network, {lostWrite(step.action).first}, lostWrite(step.action).second);
        StepOutcome outcome;
        try {
            outcome = perform(step);
        } catch (...) {
            restoreReplies();
            throw;
        }
        restoreReplies();
        m_terminal->settle();
        return outcome;
    }

    void syncWith(Network network)
    {
        setNetwork(true);
        if (network != Network::Online)
            loseReplies(network, {u"POST"_s, u"PUT"_s, u"PATCH"_s, u"DELETE"_s}, u"^/api/"_s);
        try {
            await(m_terminal->sync()->syncPendingOrders(), DifferentialWaitMs);
        } catch (...) {
            restoreReplies();
            throw;
        }
        restoreReplies();
        m_terminal->settle();
    }

    //! The terminal ends as a kill ends it: its database keeps what was
    //! committed, nothing else; the next one starts on that and takes up the
    //! stored session.
    void kill()
    {
        m_terminal->settle();
        const QString from = m_terminal->store()->databasePath();
        const QString oldFolder = m_terminal->app().dataDir();
        auto folder = std::make_shared<QTemporaryDir>();
        if (!folder->isValid())
            throw std::runtime_error("no folder for the killed terminal's copy");
        // What else the terminal keeps in its folder stays as it is.
        QDirIterator files(oldFolder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            if (QFileInfo(path).fileName().startsWith(QFileInfo(from).fileName()))
                continue;
            const QString target = folder->path() + path.mid(oldFolder.size());
            QDir().mkpath(QFileInfo(target).path());
            QFile::copy(path, target);
        }
        const QString to = folder->path() + from.mid(oldFolder.size());
        QDir().mkpath(QFileInfo(to).path());
        {
            const QString connection = u"differential-kill-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, connection);
                db.setDatabaseName(from);
                if (!db.open())
                    throw std::runtime_error("the killed terminal's database did not open");
                QSqlQuery copy(db);
                if (!copy.exec(u"VACUUM INTO '%1'"_s.arg(QString(to).replace(u'\'', u"''"_s))))
                    throw std::runtime_error("the killed terminal's database was not copied: " + copy.lastError().text().toStdString());
                db.close();
            }
            QSqlDatabase::removeDatabase(connection);
        }
        TestApp::Reuse reuse = m_terminal->app().reuse();
        reuse.dataDir = folder;
        // The editor closes with the terminal.
        m_openEdit.reset();
        m_terminal.reset();
        m_terminal = std::make_unique<DifferentialTerminal>(*m_backend, reuse, m_user, m_networkOn, DifferentialPlacementLimit);
    }

    //! The network comes back and stays: runs until nothing waits or
    //! nothing more moves.
    void finish()
    {
        if (m_offline) {
            setNetwork(true);
            int before = -1;
            for (int run = 0; run < 8; ++run) {
                const int waiting = m_terminal->waiting();
                if (waiting == 0 || waiting == before)
                    break;
                before = waiting;
                await(m_terminal->sync()->syncPendingOrders(), DifferentialWaitMs);
                m_terminal->settle();
            }
        }
        auto store = m_terminal->store();
        for (const OfflineQueuedOrder &order : store->getPendingOrders(m_user.id))
            m_result.left << u"order create %1: %2 (%3)"_s.arg(order.localUuid, order.status, order.lastError.value_or(QString()));
        for (const OfflineQueuedMutation &row : store->getActiveMutations(m_user.id))
            m_result.left << u"%1 %2: %3 (%4)"_s.arg(row.httpMethod, row.requestPath, row.status, row.lastError.value_or(QString()));
        for (const OfflineOrderStore::BlockedQueueRow &row : store->getBlockedRows(m_user.id)) {
            if (row.queue == OfflineQueueKind::Orders)
                m_result.left << u"order create %1: blocked (%2)"_s.arg(row.localUuid, row.lastError);
        }
    }

    // ---------------------------------------------------------------- the rows a step names

    //! Where a page shows the row now: the id it last showed while that is
    //! still listed, else the row of the name last typed for it; else the id
    //! last shown (a page still open). None for a row never shown.
    std::optional<qint64> shownId(QHash<QString, qint64> &known, const QString &label, const QList<std::pair<qint64, QString>> &shown)
    {
        if (!known.contains(label))
            return std::nullopt;
        const qint64 last = known.value(label);
        for (const auto &[id, name] : shown) {
            if (id == last)
                return last;
        }
        for (const auto &[id, name] : shown) {
            if (name == m_names.value(label)) {
                known.insert(label, id);
                return id;
            }
        }
        return last;
    }

    //! A row just made, as its page shows it once it read its list again:
    //! the row of the name typed. False (and noted) when the list lacks it.
    bool rememberMade(QHash<QString, qint64> &known, const QString &label, const QString &name, const QList<std::pair<qint64, QString>> &shown)
    {
        m_names.insert(label, name);
        for (const auto &[id, rowName] : shown) {
            if (rowName == name) {
                known.insert(label, id);
                return true;
            }
        }
        m_result.notes << u"%1 was not shown after its create"_s.arg(label);
        return false;
    }

    //! The ingredients the inventory page shows now, kept by their ids.
    QList<std::pair<qint64, QString>> shownIngredients()
    {
        QList<std::pair<qint64, QString>> rows;
        try {
            for (const Ingredient &row : await(c().read(inventoryServiceProvider)->getIngredients())) {
                m_shownIngredients.insert(row.id, row);
                rows.append({row.id, row.name});
            }
        } catch (...) {
        }
        return rows;
    }

    //! The ingredient as the inventory page shows it now (see shownId).
    std::optional<Ingredient> ingredient(const QString &label)
    {
        const std::optional<qint64> id = shownId(m_ingredientIds, label, shownIngredients());
        if (!id || !m_shownIngredients.contains(*id))
            return std::nullopt;
        return m_shownIngredients.value(*id);
    }

    std::optional<qint64> recipeId(const QString &label)
    {
        QList<std::pair<qint64, QString>> rows;
        try {
            for (const Recipe &row : await(c().read(inventoryServiceProvider)->getRecipes()))
                rows.append({row.id, row.name});
        } catch (...) {
        }
        return shownId(m_recipes, label, rows);
    }

    std::optional<qint64> categoryId(const QString &label)
    {
        QList<std::pair<qint64, QString>> rows;
        try {
            for (const JsonMap &row : await(c().read(managedCategoriesServiceProvider)->getCategories()))
                rows.append({row.value(u"id"_s).toInteger(), row.value(u"name"_s).toString()});
        } catch (...) {
        }
        return shownId(m_categories, label, rows);
    }

    //! The order as the terminal shows it: its local copy while it has one,
    //! else the backend's order it became.
    std::optional<OrderData> order(const QString &label, QString *how)
    {
        if (!m_orderUuids.contains(label))
            return std::nullopt;
        const QString uuid = m_orderUuids.value(label);
        auto store = m_terminal->store();
        qint64 id = 0;
        if (const std::optional<OfflineLocalOrderRecord> local = store->getLocalOrderByUuid(uuid)) {
            id = local->localOrderId;
        } else {
            const qint64 known = m_orderIds.value(label);
            if (OrderService::isServerOrderId(known))
                id = known;
            else if (const std::optional<qint64> synced = m_terminal->sync()->resolveOrderId(known))
                id = *synced;
        }
        if (id == 0 && backendServer().isListening()) {
            // The order list shows it once the backend has it.
            id = backendServer().database().scalar(u"SELECT id FROM orders WHERE client_order_uuid = ?"_s, {uuid}).toLongLong();
            if (id != 0 && how)
                *how = u"(found in the backend's list) "_s;
        }
        if (id == 0)
            return std::nullopt;
        m_orderIds.insert(label, id);
        return await(c().read(orderServiceProvider)->fetchOrderDetail(id));
    }

    //! Puts the line into the cart as the menu grid showing `menu` does: one
    //! press per unit, with its variation and add-on chosen.
    static void addToCart(CartNotifier &cart, const OrderLine &line, const QHash<QString, MenuItem> &menu)
    {
        const MenuItem item = menu.value(line.dish);
        std::optional<MenuItemVariation> variation;
        for (const MenuItemVariation &candidate : item.variations) {
            if (!line.variation.isEmpty() && candidate.name == line.variation)
                variation = candidate;
        }
        QList<CartAddon> addons;
        for (const AddonItem &addon : item.addons) {
            if (const int count = int(line.addons.count(addon.name)); count > 0)
                addons << CartAddon{addon.id, addon.name, addon.effectivePrice(), count};
        }
        for (int i = 0; i < line.quantity; ++i)
            cart.addToCart(item, addons, variation);
    }

    // ---------------------------------------------------------------- the steps

    StepOutcome perform(const Step &step)
    {
        // An edit left open stays as it is on its screen while the cart
        // takes another order or round, and is back when that is sent.
        auto cart = c().notifier(cartProvider);
        std::optional<std::pair<QList<CartItem>, std::optional<OrderData>>> parked;
        if (m_openEdit && (step.action == Action::PlaceOrder || step.action == Action::AddRound)) {
            parked.emplace(cart->snapshot(), c().read(editingOrderProvider));
            c().set(editingOrderProvider, std::optional<OrderData>());
            cart->clearCart();
        }
        StepOutcome outcome;
        try {
            outcome = performAction(step);
        } catch (const std::exception &failure) {
            outcome = {StepEnd::Refused, QString::fromUtf8(failure.what())};
        } catch (...) {
            outcome = {StepEnd::Refused, u"an unknown failure"_s};
        }
        if (parked) {
            c().set(editingOrderProvider, parked->second);
            cart->replaceCart(parked->first);
        }
        return outcome;
    }

    StepOutcome performAction(const Step &step)
    {
        auto inventory = c().read(inventoryServiceProvider);
        auto orders = c().read(orderServiceProvider);
        const auto value = [&step](int i) { return i < step.values.size() ? step.values.at(i) : qQNaN(); };
        const StepOutcome unresolved{StepEnd::Unresolved, step.row};
        switch (step.action) {
        case Action::CreateIngredient: {
            await(inventory->createIngredient(differentialBody({{u"name"_s, step.text}, {u"unit"_s, u"kg"_s}, {u"stock_quantity"_s, value(0)},
                                                                {u"low_stock_threshold"_s, value(1)}, {u"cost_per_unit"_s, value(2)}})));
            rememberMade(m_ingredientIds, step.row, step.text, shownIngredients());
            return {};
        }
        case Action::EditIngredient: {
            const std::optional<Ingredient> shown = ingredient(step.row);
            if (!shown)
                return unresolved;
            // The editor sends every field, as it shows them with the user's changes.
            JsonMap body;
            const QString name = step.text.isEmpty() ? shown->name : step.text;
            body.insert(u"name"_s, name);
            body.insert(u"unit"_s, shown->unit);
            body.insert(u"stock_quantity"_s, shown->stockQuantity);
            body.insert(u"low_stock_threshold"_s, std::isnan(value(0)) ? shown->lowStockThreshold : value(0));
            const std::optional<double> cost = std::isnan(value(1)) ? shown->costPerUnit : std::optional<double>(value(1));
            if (cost)
                body.insert(u"cost_per_unit"_s, *cost);
            await(inventory->updateIngredient(shown->id, body));
            m_names.insert(step.row, name);
            return {};
        }
        case Action::DeleteIngredient: {
            const std::optional<Ingredient> shown = ingredient(step.row);
            if (!shown)
                return unresolved;
            await(inventory->deleteIngredient(shown->id));
            m_ingredientIds.remove(step.row);
            return {};
        }
        case Action::Restock: {
            const std::optional<Ingredient> shown = ingredient(step.row);
            if (!shown)
                return unresolved;
            await(inventory->restockIngredient(shown->id, value(0), std::isnan(value(1)) ? std::nullopt : std::optional<double>(value(1))));
            return {};
        }
        case Action::LogWastage: {
            const std::optional<Ingredient> shown = ingredient(step.named.value(0));
            if (!shown)
                return {StepEnd::Unresolved, step.named.value(0)};
            // The entry's note names it, as the list shows it to be deleted.
            await(inventory->logWastage(
                differentialBody({{u"ingredient_id"_s, shown->id}, {u"quantity"_s, value(0)}, {u"reason"_s, step.text}, {u"notes"_s, step.row}})));
            return {};
        }
        case Action::DeleteWastage: {
            std::optional<qint64> id;
            for (const WastageLog &entry : await(inventory->getWastageLogs()).logs) {
                if (entry.notes.value_or(QString()) == step.row)
                    id = entry.id;
            }
            if (!id)
                return unresolved;
            await(inventory->deleteWastage(*id));
            return {};
        }
        case Action::RepriceDish: {
            auto service = c().read(managedMenuItemsServiceProvider);
            const std::optional<JsonMap> row = differentialRowNamed(await(service->getMenuItems()), step.text);
            if (!row)
                return {StepEnd::Unresolved, step.text};
            ManagedMenuItemDraft item = menuItemDraft(*row);
            if (step.named.isEmpty()) {
                item.price = value(0);
            } else {
                bool found = false;
                for (MenuItemVariation &variation : item.variations) {
                    if (variation.name == step.named.first()) {
                        variation.price = value(0);
                        found = true;
                    }
                }
                if (!found)
                    return {StepEnd::Unresolved, step.text + u" ("_s + step.named.first() + u')'};
            }
            await(service->saveMenuItem(item));
            return {};
        }
        case Action::ChangeTaxRate: {
            auto service = c().read(managedTaxesServiceProvider);
            const std::optional<JsonMap> row = differentialRowNamed(await(service->getTaxes()), step.text);
            if (!row)
                return {StepEnd::Unresolved, step.text};
            // As the tax editor sends it: every field as shown, the rate typed.
            JsonMap body;
            body.insert(u"name"_s, differentialText(*row, u"name"_s).trimmed());
            body.insert(u"rate"_s, value(0));
            const QString type = differentialText(*row, u"type"_s);
            body.insert(u"type"_s, type.isEmpty() ? u"percentage"_s : type);
            body.insert(u"is_active"_s, differentialFlag(row->value(u"is_active"_s)));
            body.insert(u"is_inclusive"_s, differentialFlag(row->value(u"is_inclusive"_s)));
            body.insert(u"description"_s, differentialText(*row, u"description"_s).trimmed());
            ManagedTaxesService::validate(body);
            await(service->updateTax(differentialRowId(*row), body));
            return {};
        }
        case Action::ChangeZone: {
            auto service = c().read(pricingZonesServiceProvider);
            std::optional<PricingZone> zone;
            for (const PricingZone &candidate : await(service->getZones())) {
                if (candidate.name == step.text)
                    zone = candidate;
            }
            if (!zone)
                return {StepEnd::Unresolved, step.text};
            // As the zone editor sends it.
            JsonMap body;
            body.insert(u"name"_s, zone->name);
            if (zone->description && !zone->description->trimmed().isEmpty())
                body.insert(u"description"_s, zone->description->trimmed());
            const QString type = step.named.value(0);
            body.insert(u"default_adjustment_type"_s, type);
            if (type == u"none")
                body.insert(u"default_adjustment_value"_s, qint64(0));
            else
                body.insert(u"default_adjustment_value"_s, value(0));
            await(service->updateZone(zone->id, body));
            return {};
        }
        case Action::CreateTable: {
            // As the table editor sends it.
            JsonMap body;
            body.insert(u"table_number"_s, step.text);
            body.insert(u"capacity"_s, qint64(value(0)));
            body.insert(u"status"_s, u"Available"_s);
            body.insert(u"shape"_s, u"square"_s);
            if (step.named.isEmpty()) {
                body.insert(u"zone"_s, JsonValue(nullptr));
                body.insert(u"pricing_zone_id"_s, JsonValue(nullptr));
            } else {
                std::optional<qint64> zoneId;
                for (const PricingZone &zone : await(c().read(pricingZonesServiceProvider)->getZones())) {
                    if (zone.name == step.named.first())
                        zoneId = zone.id;
                }
                if (!zoneId)
                    return {StepEnd::Unresolved, step.named.first()};
                body.insert(u"zone"_s, step.named.first());
                body.insert(u"pricing_zone_id"_s, *zoneId);
            }
            m_tablesMade = true;
            auto tables = c().read(managedTablesServiceProvider);
            ManagedTablesService::validate(body);
            await(tables->createTable(body));
            return {};
        }
        case Action::CreateRecipe:
        case Action::EditRecipe: {
            QList<JsonMap> lines;
            for (int i = 0; i < step.named.size(); ++i) {
                const std::optional<Ingredient> shown = ingredient(step.named.at(i));
                if (!shown)
                    continue; // the editor lists only the ingredients there are
                lines << differentialBody({{u"id"_s, shown->id}, {u"amount"_s, value(i)}});
            }
            JsonMap body;
            qint64 id = 0;
            if (step.action == Action::CreateRecipe) {
                body.insert(u"menu_item_id"_s, m_menu.value(step.text).id);
                body.insert(u"name"_s, u"Recipe "_s + step.row.mid(1));
                body.insert(u"description"_s, QString());
                const Recipe created = await(inventory->createRecipe(body));
                id = created.id;
                m_recipes.insert(step.row, id);
                m_recipeDishes.insert(step.row, step.text);
                m_names.insert(step.row, body.value(u"name"_s).toString());
            } else {
                const std::optional<qint64> shown = recipeId(step.row);
                if (!shown)
                    return unresolved;
                id = *shown;
                body.insert(u"menu_item_id"_s, m_menu.value(m_recipeDishes.value(step.row)).id);
                body.insert(u"name"_s, step.text);
                body.insert(u"description"_s, QString());
                await(inventory->updateRecipe(id, body));
                m_names.insert(step.row, step.text);
            }
            await(inventory->syncRecipeIngredients(id, lines));
            return {};
        }
        case Action::DeleteRecipe: {
            const std::optional<qint64> id = recipeId(step.row);
            if (!id)
                return unresolved;
            await(inventory->deleteRecipe(*id));
            m_recipes.remove(step.row);
            return {};
        }
        case Action::CreateCategory: {
            auto categories = c().read(managedCategoriesServiceProvider);
            await(categories->createCategory(differentialBody({{u"name"_s, step.text}, {u"slug"_s, u"section-"_s + step.row.mid(1)}})));
            QList<std::pair<qint64, QString>> shown;
            for (const JsonMap &row : await(categories->getCategories()))
                shown.append({row.value(u"id"_s).toInteger(), row.value(u"name"_s).toString()});
            rememberMade(m_categories, step.row, step.text, shown);
            return {};
        }
        case Action::EditCategory: {
            const std::optional<qint64> id = categoryId(step.row);
            if (!id)
                return unresolved;
            await(c().read(managedCategoriesServiceProvider)
                      ->updateCategory(*id, differentialBody({{u"name"_s, step.text}, {u"slug"_s, u"section-"_s + step.row.mid(1)}})));
            m_names.insert(step.row, step.text);
            return {};
        }
        case Action::DeleteCategory: {
            const std::optional<qint64> id = categoryId(step.row);
            if (!id)
                return unresolved;
            await(c().read(managedCategoriesServiceProvider)->deleteCategory(*id));
            m_categories.remove(step.row);
            return {};
        }
        case Action::PlaceOrder: {
            auto cart = c().notifier(cartProvider);
            cart->clearCart();
            const QHash<QString, MenuItem> menu = menuFor(step.text);
            for (const OrderLine &line : step.lines)
                addToCart(*cart, line, menu);
            const QList<CartItem> sent = cart->snapshot();
            cart->clearCart();
            QSet<QString> before;
            auto store = m_terminal->store();
            for (const OfflineLocalOrderRecord &local : store->getLocalOrders(m_user.id, m_terminal->branchId()))
                before.insert(local.localUuid);
            const bool dineIn = !step.text.isEmpty();
            const std::optional<qint64> table = dineIn ? tableId(step.text) : std::nullopt;
            if (dineIn && !table)
                return {StepEnd::Unresolved, step.text};
            const OrderPlacementResult placed =
                await(orders->placeOrder(sent, dineIn ? u"Dine-in"_s : u"Takeaway"_s, table,
                                         dineIn ? std::optional<QString>(step.text) : std::nullopt));
            if (!placed.success)
                return {StepEnd::Refused, placed.message};
            if (placed.order) {
                const qint64 id = placed.order->value(u"id"_s).toInteger();
                m_orderIds.insert(step.row, id);
                m_orderUuids.insert(step.row, backendServer().database().scalar(u"SELECT client_order_uuid FROM orders WHERE id = ?"_s, {id}).toString());
                return {};
            }
            for (const OfflineLocalOrderRecord &local : store->getLocalOrders(m_user.id, m_terminal->branchId())) {
                if (!before.contains(local.localUuid)) {
                    m_orderIds.insert(step.row, local.localOrderId);
                    m_orderUuids.insert(step.row, local.localUuid);
                }
            }
            if (!m_orderUuids.contains(step.row))
                m_result.notes << u"%1 was queued but no local order shows it"_s.arg(step.row);
            return {};
        }
        case Action::AddRound:
        case Action::Transfer:
        case Action::ChangeStatus:
        case Action::Pay:
        case Action::Split:
        case Action::PaySplit:
        case Action::OpenEdit: {
            QString how;
            QString label = step.row;
            const std::optional<OrderData> shown = shownOrder(label, &how);
            if (!shown)
                return unresolved;
            if (label != step.row)
                how += u"(shown as %1, which it merged into) "_s.arg(label);
            StepOutcome outcome = changeOrder(step, label, *shown);
            if (outcome.end == StepEnd::Refused)
                outcome.text.prepend(how);
            return outcome;
        }
        case Action::SaveEdit:
            return saveEdit(step);
        case Action::Sync:
        case Action::Kill:
            break;
        }
        return {};
    }

    //! The order a label's steps are made on: the order it merged into when
    //! this terminal was told so by the move's reply (the screen then shows
    //! that order), else its own.
    QString shownLabel(QString label) const
    {
        for (int hops = 0; hops < m_mergedInto.size() && m_mergedInto.contains(label); ++hops)
            label = m_mergedInto.value(label);
        return label;
    }

    //! The label of the order placed under that uuid; empty for none.
    QString labelOfUuid(const QString &uuid) const
    {
        for (auto it = m_orderUuids.cbegin(); it != m_orderUuids.cend(); ++it) {
            if (it.value() == uuid)
                return it.key();
        }
        return {};
    }

    //! The order a step on `label` is made on, as the terminal shows it: the
    //! order a move merged it into once the terminal shows the two as one
    //! (the move's reply said so, the terminal follows the moved order to
    //! the other, or shows the moved one merged away: not at all, or
    //! cancelled), else its own copy. `label` becomes the label of the order
    //! shown.
    std::optional<OrderData> shownOrder(QString &label, QString *how)
    {
        for (int hops = 0; hops <= m_movedOnto.size(); ++hops) {
            label = shownLabel(label);
            std::optional<OrderData> shown = order(label, how);
            const QString followed = shown && shown->clientOrderUuid ? labelOfUuid(*shown->clientOrderUuid) : QString();
            if (!followed.isEmpty() && followed != label) {
                label = followed;
                return shown;
            }
            if (!m_movedOnto.contains(label) || (shown && shown->status != StatusCancelled))
                return shown;
            label = m_movedOnto.value(label);
        }
        return std::nullopt;
    }

    //! A move's reply that is another order than the moved one: the order at
    //! the target table that the moved one merged into.
    void noteMerge(const QString &label, qint64 orderId, const OrderWriteResult &moved)
    {
        if (!moved.success || moved.savedOffline || !moved.order || !moved.order->isMap())
            return;
        const qint64 into = moved.order->toMap().value(u"id"_s).toInteger();
        if (into == 0 || into == orderId || !OrderService::isServerOrderId(into))
            return;
        const QString uuid = backendServer().database().scalar(u"SELECT client_order_uuid FROM orders WHERE id = ?"_s, {into}).toString();
        for (auto it = m_orderUuids.cbegin(); it != m_orderUuids.cend(); ++it) {
            if (it.value() == uuid && it.key() != label)
                m_mergedInto.insert(label, it.key());
        }
    }

    //! The open edit saved as the order screen saves it: the change made in
    //! the cart as it was loaded, the edited order and its table as the screen
    //! held them since it opened.
    StepOutcome saveEdit(const Step &step)
    {
        if (!m_openEdit || m_openEdit->label != step.row)
            return {StepEnd::Unresolved, u"no edit of %1 is open"_s.arg(step.row)};
        auto cart = c().notifier(cartProvider);
        const OrderLine line = step.lines.value(0);
        if (step.text == EditLower || step.text == EditRemove) {
            // The units go from the lines of the dish the editor lets go,
            // the latest round's first: the model's line may be one line
            // here and two there (a round folded into a create).
            QList<CartItem> lines = cart->state();
            std::stable_sort(lines.begin(), lines.end(),
                             [](const CartItem &a, const CartItem &b) { return a.sourceRound.value_or(0) > b.sourceRound.value_or(0); });
            int units = line.quantity;
            for (const CartItem &item : std::as_const(lines)) {
                if (units > 0 && item.sourceOrderItemId && !item.isLocked && cartLineIs(item, line)) {
                    const int taken = std::min(units, item.quantity);
                    cart->updateQuantity(item.lineId, -taken);
                    units -= taken;
                }
            }
            if (units == line.quantity) {
                m_openEdit.reset();
                c().set(editingOrderProvider, std::optional<OrderData>());
                cart->clearCart();
                return {StepEnd::Unresolved, u"no line of %1 to lower in the edit of %2"_s.arg(line.dish, step.row)};
            }
        }
        bool raised = false;
        if (step.text == EditRaise) {
            // The grid beside the cart shows the table's menu as it is now,
            // and the cart is priced against it.
            const std::optional<OrderData> shown = c().read(editingOrderProvider);
            cart->syncPricesWithMenu(menuFor(shown ? shown->tableNumber : std::nullopt).values());
            for (const CartItem &item : cart->state()) {
                if (item.sourceOrderItemId && !item.isLocked && cartLineIs(item, line)) {
                    cart->updateQuantity(item.lineId, line.quantity);
                    raised = true;
                    break;
                }
            }
        }
        // A line locked by the kitchen is not raised: the dish is pressed.
        const std::optional<OrderData> editing = c().read(editingOrderProvider);
        if (!raised && step.text != EditLower && step.text != EditRemove)
            addToCart(*cart, line, menuFor(editing ? editing->tableNumber : std::nullopt));
        const std::optional<qint64> table = m_openEdit->tableId;
        m_openEdit.reset();
        if (!editing)
            return {StepEnd::Unresolved, u"the editor lost %1"_s.arg(step.row)};
        const bool saved = await(c().read(orderServiceProvider)->updateOrder(editing, cart->snapshot(), editing->id, table));
        c().set(editingOrderProvider, std::optional<OrderData>());
        cart->clearCart();
        return saved ? StepOutcome{} : StepOutcome{StepEnd::Refused, u"the update was not saved"_s};
    }

    //! Whether a cart line is the dish, variation and add-ons of the line.
    static bool cartLineIs(const CartItem &item, const OrderLine &line)
    {
        if (item.menuItem.name != line.dish || item.variationName.value_or(QString()) != line.variation)
            return false;
        QStringList addons;
        for (const CartAddon &addon : item.addons) {
            for (int i = 0; i < addon.quantity; ++i)
                addons << addon.name;
        }
        QStringList wanted = line.addons;
        addons.sort();
        wanted.sort();
        return addons == wanted;
    }

    //! A dish as the split sheet lists it: its name, variation and add-ons.
    static QString dishKey(const OrderItemData &line)
    {
        QStringList addons;
        for (const JsonMap &addon : line.addons)
            addons << u"%1 ×%2"_s.arg(addon.value(u"name"_s).toString()).arg(AppParser::toInt(addon.value(u"quantity_per_unit"_s)));
        addons.sort();
        return line.name + u'|' + line.variationName.value_or(QString()) + u'|' + addons.join(u',');
    }

    //! The custom amounts of a split in the parts given of what is due, to
    //! the paisa, the last guest's what is left.
    static QList<double> customShares(double due, const QList<double> &parts)
    {
        const qint64 paise = wholePaise(due);
        double whole = 0;
        for (const double part : parts)
            whole += part;
        QList<double> shares;
        qint64 given = 0;
        for (int g = 0; g < parts.size(); ++g) {
            const qint64 share = g + 1 < parts.size() ? qint64(std::floor(double(paise) * parts.at(g) / whole)) : paise - given;
            given += share;
            shares << double(share) / 100.0;
        }
        return shares;
    }

    //! The split sheet's assignments of a by-items split: the lines of each
    //! dish (in the order of the dishes' names) to the guest chosen for it,
    //! or in halves to two guests. A guest left with nothing is given a dish
    //! that another holds beside others, else half of one; every unit goes
    //! to a guest. A dish's lines go together, so both sides share the bill
    //! alike however the dish came in rounds.
    static ItemAssignments itemShares(const OrderData &order, int guests, const QList<double> &choices)
    {
        QMap<QString, QList<int>> byDish;
        for (int i = 0; i < order.items.size(); ++i)
            byDish[dishKey(order.items.at(i))] << i;
        const QStringList dishes = byDish.keys();
        QList<std::pair<int, int>> holders; //!< per dish: the two guests holding it (one: whole)
        for (int k = 0; k < dishes.size(); ++k) {
            const int choice = choices.isEmpty() ? 0 : int(choices.at(k % choices.size()));
            holders << (choice < guests ? std::pair{choice, choice} : std::pair{k % guests, (k + 1) % guests});
        }
        const auto holds = [&holders](int guest) {
            return int(std::count_if(holders.cbegin(), holders.cend(), [guest](const auto &h) { return h.first == guest || h.second == guest; }));
        };
        for (int g = 0; g < guests; ++g) {
            if (holds(g) > 0)
                continue;
            const auto given = std::find_if(holders.begin(), holders.end(),
                                            [&holds](const auto &h) { return h.first == h.second && holds(h.first) > 1; });
            if (given != holders.end()) {
                *given = {g, g};
                continue;
            }
            const auto halved = std::find_if(holders.begin(), holders.end(), [](const auto &h) { return h.first == h.second; });
            if (halved != holders.end())
                halved->second = g;
        }
        ItemAssignments assignments(guests);
        for (int k = 0; k < dishes.size(); ++k) {
            const auto [first, second] = holders.at(k);
            for (const int i : byDish.value(dishes.at(k))) {
                const OrderItemData &line = order.items.at(i);
                const int halves = 2 * line.quantity;
                const int toFirst = first == second ? halves : (halves + 1) / 2;
                for (int h = 0; h < halves; ++h)
                    assignments.step(h < toFirst ? first : second, line.id, line.quantity, true);
            }
        }
        return assignments;
    }

    //! A menu item row as the menu item editor fills its fields from it and
    //! reads them back when saved.
    static ManagedMenuItemDraft menuItemDraft(const JsonMap &row)
    {
        const auto shownAmount = [](const JsonValue &value) {
            return AppParser::parseDouble(QString::number(AppParser::toDouble(value), 'f', 2)).value_or(0.0);
        };
        ManagedMenuItemDraft item;
        item.id = differentialRowId(row);
        item.name = differentialText(row, u"name"_s).trimmed();
        const QString slug = differentialText(row, u"slug"_s).trimmed();
        item.slug = slug.isEmpty() ? differentialSlug(item.name) : slug;
        item.categoryId = AppParser::toInt(row.value(u"category_id"_s));
        const JsonValue category = row.value(u"category"_s);
        if (category.isMap() && category.toMap().value(u"name"_s).isString())
            item.categoryName = category.toMap().value(u"name"_s).toString();
        item.price = shownAmount(row.value(u"price"_s));
        item.description = differentialText(row, u"description"_s).trimmed();
        item.isAvailable = differentialFlag(row.value(u"is_available"_s));
        item.isAddon = differentialFlag(row.value(u"is_addon"_s));
        item.hasVariations = differentialFlag(row.value(u"has_variations"_s));
        if (item.hasVariations && !Json::isAbsentOrNull(row.value(u"variation_type_id"_s)))
            item.variationTypeId = AppParser::toInt(row.value(u"variation_type_id"_s));
        const JsonValue prep = row.value(u"prep_time_minutes"_s);
        item.prepTimeMinutes = Json::isAbsentOrNull(prep) ? 15 : int(AppParser::toInt(prep));
        const JsonValue variations = row.value(u"variations"_s);
        if (variations.isArray()) {
            for (const JsonValue &v : variations.toArray())
                item.variations.append(MenuItemVariation::fromJson(Json::asStringKeyedMap(v)));
        }
        const JsonValue addons = row.value(u"addons"_s);
        if (addons.isArray()) {
            for (const JsonValue &addon : addons.toArray()) {
                if (addon.isMap())
                    item.addons.append(Json::asStringKeyedMap(addon));
            }
        }
        const JsonValue image = row.value(u"image_path"_s);
        if (image.isString())
            item.existingImagePath = image.toString();
        return item;
    }

    //! A step on an order the terminal shows (as `label`).
    StepOutcome changeOrder(const Step &step, const QString &label, const OrderData &shown)
    {
        auto orders = c().read(orderServiceProvider);
        const auto refusedWith = [](bool success, const QString &message) {
            return success ? StepOutcome{} : StepOutcome{StepEnd::Refused, message};
        };
        switch (step.action) {
        case Action::AddRound: {
            // As the order screen's edit does: the order goes into the cart,
            // the new lines are pressed in, and the cart is sent for the
            // order's table.
            c().set(editingOrderProvider, std::optional<OrderData>(shown));
            auto cart = c().notifier(cartProvider);
            cart->loadOrderIntoCart(shown);
            const QHash<QString, MenuItem> menu = menuFor(shown.tableNumber);
            for (const OrderLine &line : step.lines)
                addToCart(*cart, line, menu);
            const QList<CartItem> sent = cart->snapshot();
            const std::optional<qint64> table = tableId(shown.tableNumber);
            const bool saved = await(orders->updateOrder(shown, sent, shown.id, table));
            c().set(editingOrderProvider, std::optional<OrderData>());
            cart->clearCart();
            return refusedWith(saved, u"the update was not saved"_s);
        }
        case Action::Transfer: {
            const std::optional<qint64> target = tableId(step.text);
            if (!target)
                return {StepEnd::Unresolved, step.text};
            const OrderWriteResult moved = await(orders->transferOrder(shown.id, *target, step.text));
            noteMerge(label, shown.id, moved);
            if (moved.success && !step.named.isEmpty() && step.named.first() != label)
                m_movedOnto.insert(label, step.named.first());
            return refusedWith(moved.success, moved.message);
        }
        case Action::ChangeStatus: {
            const OrderStatusChange changed = await(orders->changeOrderStatus(shown.id, step.text));
            return refusedWith(changed.applied, changed.refusal.value_or(u"not applied"_s));
        }
        case Action::Pay: {
            // As the payment sheet takes it: the discount typed, and for cash
            // what is due after it tendered (the sheet's exact-amount chip),
            // due as the order shown is owed.
            PaymentForm form;
            form.method = step.text;
            if (!step.named.isEmpty()) {
                form.discountType = step.named.first();
                form.discountText = QString::number(step.values.value(0));
            }
            if (form.method == PaymentMethods::cash)
                form.tenderedText = QString::number(payableAmount(form, outstandingOf(shown)), 'f', 2);
            const PaymentRequest request = buildPaymentRequest(shown, form);
            if (request.error)
                return {StepEnd::Refused, *request.error};
            const OrderWriteResult paid = await(orders->completePayment(request.payment));
            if (!paid.success)
                return {StepEnd::Refused, paid.message};
            // For a trace: what the sheet showed.
            return {StepEnd::Done, u"shown: total %1 (subtotal %2, tax %3), paid %4, payable %5"_s.arg(
                                       differentialNumber(shown.totalPrice), differentialNumber(shown.subtotal), differentialNumber(shown.taxAmount),
                                       differentialNumber(shown.paidAmount), differentialNumber(request.payable))};
        }
        case Action::Split: {
            // As the split sheet sends it, from what the order shown still owes.
            const int guests = int(step.values.value(0));
            const QList<double> parts = step.values.mid(1);
            SplitRequest request;
            if (step.text == SplitTypes::custom)
                request = buildCustomSplit(shown.totalPrice - shown.paidAmount, customShares(shown.totalPrice - shown.paidAmount, parts));
            else if (step.text == SplitTypes::byItems)
                request = buildByItemsSplit(shown, itemShares(shown, guests, parts));
            else
                request = buildEqualSplit(guests);
            if (request.error)
                return {StepEnd::Refused, *request.error};
            const OrderWriteResult split = await(orders->createSplits(request.guests, shown.id, step.text.isEmpty() ? SplitTypes::equal : step.text));
            return refusedWith(split.success, split.message);
        }
        case Action::PaySplit: {
            const QString label = u"Guest %1"_s.arg(int(step.values.value(0)));
            std::optional<BillSplitData> split;
            for (const BillSplitData &candidate : shown.billSplits) {
                if (candidate.label == label && !candidate.paid)
                    split = candidate;
            }
            if (!split)
                return {StepEnd::Unresolved, u"%1's split of %2"_s.arg(label, step.row)};
            // The sheet's amount tendered: the share shown, or more.
            const std::optional<double> tendered =
                step.text == PaymentMethods::cash ? std::optional<double>(roundCurrency(split->amount + step.values.value(1))) : std::nullopt;
            const OrderWriteResult paid = await(orders->paySplit(shown.id, split->id, step.text, tendered));
            if (!paid.success)
                return {StepEnd::Refused, paid.message};
            // For a trace: what the sheet showed.
            return {StepEnd::Done, u"shown: the share %1 of total %2, paid %3"_s.arg(differentialNumber(split->amount), differentialNumber(shown.totalPrice),
                                                                                    differentialNumber(shown.paidAmount))};
        }
        case Action::OpenEdit: {
            // As the order screen opens an edit: the order as shown goes into
            // the cart, with its table selected.
            c().set(editingOrderProvider, std::optional<OrderData>(shown));
            try {
                c().notifier(cartProvider)->loadOrderIntoCart(shown);
            } catch (...) {
                c().set(editingOrderProvider, std::optional<OrderData>());
                throw;
            }
            const std::optional<qint64> table = tableId(shown.tableNumber);
            m_openEdit = EditLeftOpen{step.row, table};
            return {};
        }
        default:
            return {};
        }
    }

    // ---------------------------------------------------------------- the backend's state

    QString readState()
    {
        const server::Database &db = backendServer().database();
        const qint64 branch = m_user.branchId.value_or(m_backend->mainBranchId());
        QStringList out;
        const auto rows = [&db](const QString &sql, const QVariantList &values, int columns) {
            QList<QVariantList> found;
            QSqlQuery query = db.exec(sql, values);
            while (query.next()) {
                QVariantList row;
                for (int i = 0; i < columns; ++i)
                    row << query.value(i);
                found << row;
            }
            return found;
        };
        const auto money = [](const QVariant &v) { return v.isNull() ? u"none"_s : QString::number(v.toDouble(), 'f', 2); };
        const auto amount = [](const QVariant &v) { return v.isNull() ? u"none"_s : QString::number(v.toDouble(), 'f', 3); };

        //! One line a row of the query, sorted: rows have no order of their own.
        const auto section = [&out, &rows, branch](const QString &sql, int columns, const std::function<QString(const QVariantList &)> &line) {
            QStringList lines;
            for (const QVariantList &r : rows(sql, {branch}, columns))
                lines << line(r);
            lines.sort();
            out << lines;
        };

        section(u"SELECT name, unit, stock_quantity, low_stock_threshold, cost_per_unit,"
                " EXISTS (SELECT 1 FROM low_stock_alerts a WHERE a.ingredient_id = i.id AND a.status = 'open')"
                " FROM ingredients i WHERE branch_id = ?"_s,
                6, [&](const QVariantList &r) {
                    return u"ingredient %1: stock %2 %3, threshold %4, cost %5%6"_s.arg(r[0].toString(), amount(r[2]), r[1].toString(), amount(r[3]),
                                                                                        money(r[4]), r[5].toBool() ? u", low-stock alert open"_s : QString());
                });
        section(u"SELECT ingredient_name, unit, quantity, cost, reason, COALESCE(notes, '') FROM wastage_logs WHERE branch_id = ?"_s, 6,
                [&](const QVariantList &r) {
                    return u"wastage %6 of %1: %2 %3, cost %4, %5"_s.arg(r[0].toString(), amount(r[2]), r[1].toString(), money(r[3]), r[4].toString(),
                                                                         r[5].toString());
                });
        section(u"SELECT r.id, r.name, COALESCE(m.name, '(no dish)') FROM recipes r LEFT JOIN menu_items m ON m.id = r.menu_item_id"
                " WHERE r.branch_id = ?"_s,
                3, [&](const QVariantList &r) {
                    QStringList lines;
                    for (const QVariantList &l : rows(u"SELECT i.name, l.amount FROM recipe_ingredients l JOIN ingredients i ON i.id = l.ingredient_id"
                                                      " WHERE l.recipe_id = ? ORDER BY l.sort_order, l.id"_s,
                                                      {r[0]}, 2))
                        lines << u"%1 × %2"_s.arg(l[0].toString(), amount(l[1]));
                    return u"recipe %1 for %2: %3"_s.arg(r[1].toString(), r[2].toString(), lines.isEmpty() ? u"no lines"_s : lines.join(u", "_s));
                });
        section(u"SELECT name, slug FROM categories WHERE branch_id = ?"_s, 2,
                [](const QVariantList &r) { return u"category %1 (%2)"_s.arg(r[0].toString(), r[1].toString()); });
        // The catalogue the backend prices orders by.
        section(u"SELECT id, name, price, is_available FROM menu_items WHERE branch_id = ?"_s, 4, [&](const QVariantList &r) {
            QStringList variations;
            for (const QVariantList &v :
                 rows(u"SELECT name, price, is_available FROM menu_item_variations WHERE menu_item_id = ? ORDER BY sort_order, id"_s, {r[0]}, 3))
                variations << u"%1 %2%3"_s.arg(v[0].toString(), money(v[1]), v[2].toBool() ? QString() : u" (not available)"_s);
            return u"dish %1: %2%3%4"_s.arg(r[1].toString(), money(r[2]), r[3].toBool() ? QString() : u", not available"_s,
                                            variations.isEmpty() ? QString() : u", variations "_s + variations.join(u", "_s));
        });
        section(u"SELECT name, rate, type, is_active, is_inclusive FROM taxes WHERE tenant_id = (SELECT tenant_id FROM branches WHERE id = ?)"_s, 5,
                [&](const QVariantList &r) {
                    return u"tax %1: %2 %3%4%5"_s.arg(r[0].toString(), amount(r[1]), r[2].toString(), r[3].toBool() ? u", active"_s : QString(),
                                                      r[4].toBool() ? u", inclusive"_s : QString());
                });
        section(u"SELECT id, name, is_active, default_adjustment_type, default_adjustment_value FROM pricing_zones WHERE branch_id = ?"_s, 5,
                [&](const QVariantList &r) {
                    QStringList items;
                    for (const QVariantList &i : rows(u"SELECT m.name, z.adjustment_type, z.adjustment_value FROM pricing_zone_items z"
                                                      " JOIN menu_items m ON m.id = z.menu_item_id WHERE z.pricing_zone_id = ? ORDER BY m.name"_s,
                                                      {r[0]}, 3))
                        items << u"%1 %2 %3"_s.arg(i[0].toString(), i[1].toString(), amount(i[2]));
                    return u"zone %1: %2 %3%4%5"_s.arg(r[1].toString(), r[3].toString(), amount(r[4]), r[2].toBool() ? QString() : u", inactive"_s,
                                                       items.isEmpty() ? QString() : u", items "_s + items.join(u", "_s));
                });
        section(u"SELECT t.table_number, t.capacity, t.shape, COALESCE(t.zone, ''),"
                " COALESCE((SELECT z.name FROM pricing_zones z WHERE z.id = t.pricing_zone_id), '')"
                " FROM restaurant_tables t WHERE t.branch_id = ?"_s,
                5, [](const QVariantList &r) {
                    return u"table %1: %2 seats, %3, zone label \"%4\", pricing zone %5"_s.arg(r[0].toString(), r[1].toString(), r[2].toString(),
                                                                                             r[3].toString(),
                                                                                             r[4].toString().isEmpty() ? u"none"_s : r[4].toString());
                });

        QStringList labels = m_orderUuids.keys();
        std::sort(labels.begin(), labels.end(), [](const QString &a, const QString &b) { return a.mid(1).toInt() < b.mid(1).toInt(); });
        for (const QString &label : std::as_const(labels)) {
            const QList<QVariantList> found =
                rows(u"SELECT id, order_type, COALESCE(table_number, ''), status, COALESCE(payment_status, ''), subtotal, tax_amount,"
                     " discount_total, total_price, paid_amount FROM orders WHERE client_order_uuid = ? AND branch_id = ?"_s,
                     {m_orderUuids.value(label), branch}, 10);
            if (found.isEmpty()) {
                out << u"order %1: not on the backend"_s.arg(label);
                continue;
            }
            const QVariantList &o = found.first();
            out << u"order %1: %2%3, %4%5"_s.arg(label, o[1].toString(), o[2].toString().isEmpty() ? QString() : u" at "_s + o[2].toString(),
                                                 o[3].toString(), o[4].toString().isEmpty() ? QString() : u", "_s + o[4].toString());
            out << u"order %1 bill: subtotal %2, tax %3, discount %4, total %5, paid %6"_s.arg(label, money(o[5]), money(o[6]), money(o[7]),
                                                                                               money(o[8]), money(o[9]));
            // The kitchen and the bill see each dish, how it was made and
            // what it costs, however the lines came in rounds.
            QMap<QString, int> dishes;
            for (const QVariantList &l :
                 rows(u"SELECT oi.menu_item_name, COALESCE(oi.variation_name, ''), oi.price, oi.quantity,"
                      " (SELECT GROUP_CONCAT(a.name || ' ×' || a.quantity_per_unit, ', ') FROM order_item_addons a WHERE a.order_item_id = oi.id)"
                      " FROM order_items oi WHERE oi.order_id = ?"_s,
                      {o[0]}, 5)) {
                QString key = l[0].toString();
                if (!l[1].toString().isEmpty())
                    key += u" ("_s + l[1].toString() + u')';
                if (!l[4].toString().isEmpty())
                    key += u" + "_s + l[4].toString();
                key += u" at "_s + money(l[2]);
                dishes[key] += l[3].toInt();
            }
            for (auto it = dishes.cbegin(); it != dishes.cend(); ++it)
                out << u"order %1 line: %2 × %3"_s.arg(label).arg(it.value()).arg(it.key());
            for (const QVariantList &s : rows(u"SELECT label, split_type, amount, tax_amount, paid FROM bill_splits WHERE order_id = ? ORDER BY label"_s,
                                              {o[0]}, 5))
                out << u"order %1 split: %2, %3, %4 (tax %5)%6"_s.arg(label, s[0].toString(), s[1].toString(), money(s[2]), money(s[3]),
                                                                       s[4].toBool() ? u", paid"_s : QString());
            QStringList payments;
            for (const QVariantList &p : rows(u"SELECT p.payment_method, p.amount, COALESCE(p.amount_tendered, -1), p.change_amount,"
                                              " COALESCE((SELECT label FROM bill_splits s WHERE s.id = p.bill_split_id), '')"
                                              " FROM payments p WHERE p.order_id = ?"_s,
                                              {o[0]}, 5))
                payments << u"order %1 payment: %2 %3, tendered %4, change %5%6"_s.arg(label, p[0].toString(), money(p[1]), money(p[2]), money(p[3]),
                                                                                        p[4].toString().isEmpty() ? QString() : u", for "_s + p[4].toString());
            payments.sort();
            out << payments;
        }
        out << u"orders on the backend: %1"_s.arg(db.scalar(u"SELECT COUNT(*) FROM orders WHERE branch_id = ?"_s, {branch}).toInt());

        for (const QVariantList &t : rows(u"SELECT t.table_number, (SELECT COUNT(*) FROM orders o WHERE o.table_id = t.id AND o.status NOT IN"
                                          " ('Completed', 'Cancelled') AND COALESCE(o.payment_status, '') <> 'Paid')"
                                          " FROM restaurant_tables t WHERE t.branch_id = ? ORDER BY t.table_number"_s,
                                          {branch}, 2)) {
            if (t[1].toInt() > 0)
                out << u"table %1: %2 open order(s)"_s.arg(t[0].toString()).arg(t[1].toInt());
        }
        return out.join(u'\n');
    }

    //! The rules of money the backend must hold whatever the other side did:
    //! no order of the sequence is paid while its payments add up to less
    //! than its total, and no cash payment took less than its amount (one
    //! with no tendered amount recorded is fine). One line a broken rule.
    QStringList brokenMoneyRules()
    {
        const server::Database &db = backendServer().database();
        const qint64 branch = m_user.branchId.value_or(m_backend->mainBranchId());
        const auto paise = [](const QVariant &v) { return wholePaise(v.toDouble()); };
        const auto figure = [](const QVariant &v) { return QString::number(v.toDouble(), 'f', 2); };
        QStringList labels = m_orderUuids.keys();
        std::sort(labels.begin(), labels.end(), [](const QString &a, const QString &b) { return a.mid(1).toInt() < b.mid(1).toInt(); });
        QStringList broken;
        for (const QString &label : std::as_const(labels)) {
            QSqlQuery order = db.exec(u"SELECT id, COALESCE(payment_status, ''), total_price,"
                                      " (SELECT COALESCE(SUM(p.amount), 0) FROM payments p WHERE p.order_id = o.id)"
                                      " FROM orders o WHERE client_order_uuid = ? AND branch_id = ?"_s,
                                      {m_orderUuids.value(label), branch});
            if (!order.next())
                continue;
            if (order.value(1).toString() == u"Paid" && paise(order.value(3)) < paise(order.value(2)))
                broken << u"order %1 is Paid with payments of %2, below its total of %3"_s.arg(label, figure(order.value(3)), figure(order.value(2)));
            QSqlQuery cash = db.exec(u"SELECT p.amount, p.amount_tendered, COALESCE((SELECT label FROM bill_splits s WHERE s.id = p.bill_split_id), '')"
                                     " FROM payments p WHERE p.order_id = ? AND p.payment_method = 'Cash' AND p.amount_tendered IS NOT NULL"_s,
                                     {order.value(0)});
            while (cash.next()) {
                if (paise(cash.value(1)) < paise(cash.value(0)))
                    broken << u"order %1 took a cash payment of %2%3 with %4 tendered"_s.arg(
                        label, figure(cash.value(0)), cash.value(2).toString().isEmpty() ? QString() : u" for "_s + cash.value(2).toString(),
                        figure(cash.value(1)));
            }
        }
        return broken;
    }

    const Script &m_script;
    const bool m_offline;
    const QSet<int> m_leftOut;
    const bool m_traced;
    const std::optional<int> m_probe;
    qsizetype m_requestsSeen = 0;
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<DifferentialTerminal> m_terminal;
    User m_user;
    bool m_networkOn = true;
    std::shared_ptr<HttpClient> m_usualClient;
    QHash<QString, MenuItem> m_menu;
    QHash<QString, qint64> m_tables;
    QHash<QString, RestaurantTable> m_floor; //!< as the floor last showed it
    QHash<qint64, Ingredient> m_shownIngredients; //!< by id, as last shown
    QHash<QString, qint64> m_ingredientIds;
    QHash<QString, qint64> m_recipes;
    QHash<QString, QString> m_recipeDishes;
    QHash<QString, qint64> m_categories;
    QHash<QString, QString> m_names;          //!< as last typed
    QHash<QString, QString> m_orderUuids;
    QHash<QString, qint64> m_orderIds;        //!< as the terminal last knew them
    //! Orders moved onto an occupied table, by label: the label of the order
    //! they merged into, as the move's reply told this terminal.
    QHash<QString, QString> m_mergedInto;
    //! Orders moved onto an occupied table here, by label: the label of the
    //! order there, whatever the terminal was told of the move.
    QHash<QString, QString> m_movedOnto;
    //! The edit left open on the order screen: the order's label as the step
    //! named it, and the table the screen selected for it.
    struct EditLeftOpen
    {
        QString label;
        std::optional<qint64> tableId;
    };
    std::optional<EditLeftOpen> m_openEdit;
    bool m_tablesMade = false; //!< the floor is read again where a table is picked
    RunResult m_result;
};

// ================================================================ both sides, compared

struct Comparison
{
    bool differs = false;
    QString difference;
    RunResult offline;
    RunResult online;
    //! "online accepts what offline refused: step N (...): text", when probed
    QStringList onlineAccepts;
};

QString differentialDiff(const QString &online, const QString &offline)
{
    const QStringList a = online.split(u'\n');
    const QStringList b = offline.split(u'\n');
    QStringList out;
    for (const QString &line : a) {
        if (!b.contains(line))
            out << u"  online:  "_s + line;
    }
    for (const QString &line : b) {
        if (!a.contains(line))
            out << u"  offline: "_s + line;
    }
    return out.join(u'\n');
}

//! Each step the offline run refused, tried online after the steps before
//! it (those the offline run refused left out, as in the compared run): the
//! ones online takes. Each is tried on a backend of its own, so what online
//! does with it never reaches the compared run, which goes on without it.
QStringList differentialOnlineAccepts(const Script &script, const RunResult &offline)
{
    QList<int> refused = offline.refused.values();
    std::sort(refused.begin(), refused.end());
    QStringList accepted;
    for (const int step : std::as_const(refused)) {
        QSet<int> leftOut = offline.refused;
        leftOut.remove(step);
        const RunResult tried = SequenceRun(script, false, leftOut, false, step).run();
        if (tried.probed && tried.probed->end == StepEnd::Done)
            accepted << u"online accepts what offline refused: step %1 (%2): %3"_s.arg(step + 1).arg(describe(script.at(step)),
                                                                                                      offline.refusalTexts.value(step));
    }
    return accepted;
}

Comparison compare(const Script &script, bool traced = false, bool probe = false)
{
    Comparison result;
    result.offline = SequenceRun(script, true, {}, traced).run();
    // What the offline terminal refused at once, the user was told of and
    // did not do: the online user does not do it either, so both go on from
    // the same steps. Whether online would have taken it is learnt apart.
    result.online = SequenceRun(script, false, result.offline.refused, traced).run();
    if (probe)
        result.onlineAccepts = differentialOnlineAccepts(script, result.offline);
    result.differs = result.offline.state != result.online.state || !result.online.broken.isEmpty() || !result.offline.broken.isEmpty();
    if (result.differs) {
        QString text = differentialDiff(result.online.state, result.offline.state);
        QStringList broken;
        for (const QString &rule : std::as_const(result.online.broken))
            broken << u"  money rule broken online: "_s + rule;
        for (const QString &rule : std::as_const(result.offline.broken))
            broken << u"  money rule broken offline: "_s + rule;
        if (!broken.isEmpty())
            text = text.isEmpty() ? broken.join(u'\n') : text + u'\n' + broken.join(u'\n');
        if (!result.offline.left.isEmpty())
            text += u"\n  left in the offline terminal's queues:\n    "_s + result.offline.left.join(u"\n    "_s);
        QStringList onlineOnly;
        for (const QString &refusal : std::as_const(result.online.refusals))
            onlineOnly << refusal;
        if (!onlineOnly.isEmpty())
            text += u"\n  refused online:\n    "_s + onlineOnly.join(u"\n    "_s);
        if (!result.offline.refusals.isEmpty())
            text += u"\n  refused by the offline terminal (left out online):\n    "_s + result.offline.refusals.join(u"\n    "_s);
        if (!result.offline.notes.isEmpty())
            text += u"\n  offline run: "_s + result.offline.notes.join(u"; "_s);
        result.difference = text;
    }
    return result;
}

Script differentialPick(const Script &script, const QList<int> &kept)
{
    Script out;
    for (const int index : kept)
        out << script.at(index);
    return out;
}

QString differentialKeptText(const QList<int> &kept)
{
    QStringList out;
    for (const int index : kept)
        out << QString::number(index + 1);
    return out.join(u',');
}

//! Cuts a differing sequence down: drops chunks of steps, halving them, as
//! long as what is left still differs (at most `budget` runs of both sides,
//! none started after the deadline).
//! Answers the indices of the steps kept.
QList<int> shrink(const Script &script, QString &difference, int budget, QDeadlineTimer deadline, int &runs)
{
    QList<int> kept;
    for (int i = 0; i < script.size(); ++i)
        kept << i;
    int chunks = 2;
    while (kept.size() >= 2 && runs < budget && !deadline.hasExpired()) {
        const int size = int(kept.size());
        chunks = std::min(chunks, size);
        bool reduced = false;
        for (int k = 0; k < chunks && runs < budget && !deadline.hasExpired(); ++k) {
            const int from = size * k / chunks;
            const int to = size * (k + 1) / chunks;
            const QList<int> candidate = kept.mid(0, from) + kept.mid(to);
            if (candidate.isEmpty())
                continue;
            ++runs;
            const Comparison tried = compare(differentialPick(script, candidate));
            if (tried.differs) {
                kept = candidate;
                difference = tried.difference;
                chunks = std::max(chunks - 1, 2);
                reduced = true;
                break;
            }
        }
        if (!reduced) {
            if (chunks >= size)
                break;
            chunks = std::min(chunks * 2, size);
        }
    }
    return kept;
}

} // namespace

Verdict check(quint32 seed, const Options &options, int shrinkRuns, int shrinkMs)
{
    const Script script = generate(seed, options);
    Verdict verdict;
    const Comparison first = compare(script, false, true);
    verdict.runs = 1;
    verdict.refusedOffline = int(first.offline.refused.size());
    verdict.refusals = first.offline.refusals;
    verdict.onlineAccepts = int(first.onlineAccepts.size());
    verdict.onlineAccepted = first.onlineAccepts;
    if (!first.differs)
        return verdict;
    verdict.differs = true;
    QString difference = first.difference;
    int runs = 0;
    const QList<int> kept = shrink(script, difference, shrinkRuns, QDeadlineTimer(shrinkMs), runs);
    const Script shrunk = differentialPick(script, kept);
    verdict.runs += runs;
    verdict.shrunkSteps = int(shrunk.size());
    verdict.shrunk = describe(shrunk);
    verdict.kept = differentialKeptText(kept);
    verdict.difference = difference;
    verdict.report = u"seed %1: the backend ends otherwise when the steps go through the offline queue.\n"
                     "steps (%2):\n%3\ndifference:\n%4\n"_s.arg(seed)
                         .arg(script.size())
                         .arg(describe(script), first.difference);
    if (!first.onlineAccepts.isEmpty())
        verdict.report += first.onlineAccepts.join(u'\n') + u'\n';
    if (runs > 0)
        verdict.report += u"cut down to %1 steps (%2 more runs; steps %3 of the seed):\n%4\ndifference:\n%5\n"_s.arg(shrunk.size())
                              .arg(runs)
                              .arg(verdict.kept, verdict.shrunk, difference);
    return verdict;
}

QString replay(quint32 seed, const Options &options, const QList<int> &steps)
{
    const Script script = generate(seed, options);
    QList<int> kept;
    for (const int step : steps) {
        if (step >= 1 && step <= script.size())
            kept << step - 1;
    }
    if (kept.isEmpty()) {
        for (int i = 0; i < script.size(); ++i)
            kept << i;
    }
    const Script chosen = differentialPick(script, kept);
    const Comparison both = compare(chosen, true, true);
    const QString accepts = both.onlineAccepts.isEmpty() ? QString() : u"\n"_s + both.onlineAccepts.join(u'\n');
    return u"seed %1, steps %2:\n%3\n%4%5\n\noffline run:\n  %6\n\nonline run:\n  %7\n"_s.arg(seed)
        .arg(differentialKeptText(kept), describe(chosen), both.differs ? u"difference:\n"_s + both.difference : u"same state"_s, accepts,
             both.offline.trace.join(u"\n  "_s), both.online.trace.join(u"\n  "_s));
}

} // namespace brivanta::OfflineDifferential
