#pragma once

// A differential check of the offline queue: one seeded sequence of a user's
// steps over shared rows (ingredients, restocks, wastage entries and their
// deletes, recipes, categories, dishes repriced, tax rates, pricing zones,
// tables made, orders with their rounds, transfers (onto a free table, or
// onto one whose order the moved one merges into), statuses, payments (cash
// tendering the amount due, or card; with a discount, sometimes), splits
// (equal, custom amounts, by items) and their payments, and an order left
// open in the editor across syncs and saved later with a line added, raised,
// lowered or removed) is made twice against fresh backends: once
// by a terminal that is always online, once by a terminal whose network the
// seed cuts before some steps, whose replies it loses after the backend
// stored the write (held past the client's limit, closed before the first
// byte, or the backend stopped right after storing), whose queue it syncs
// between steps (with such losses too), and which it kills between steps
// (the next terminal starts on the database as a kill leaves it: committed
// transactions only). Both backends must end in the same state.
//
// Rows are named by labels given when the sequence is made ("I2": the
// ingredient the second create made), resolved by each run to the ids its
// own terminal shows (temporary ids offline), so a sequence stays meaningful
// when steps are dropped while it is cut down: a step whose row is gone is
// skipped on both sides. A step on an order moved onto an occupied table is
// made on whatever the terminal shows for it: the order it joined once the
// terminal shows the two as one (it follows the moved order there, or shows
// the moved one as merged away), else the moved order's own copy.
//
// What is compared is what the kitchen, the bill and the stock see: the
// ingredients (name, unit, stock, threshold, cost, an open alert), the
// wastage entries (ingredient name, quantity, cost, reason, note), the
// recipes (dish, name, lines), the categories, the dishes (price,
// availability, variations), the tax rules, the pricing zones (markup, item
// rules), the tables (number, seats, shape, zone), and each order the
// sequence placed (type, table, status, payment, totals, its lines summed per
// dish, variation, add-ons and price, its splits, and every payment with its
// method, amount, tendered amount, change and split) with the tables'
// states. Ids, times, sort positions and round numbers are left out: a round
// folded into the create of an order that never left the terminal reaches
// the kitchen as part of the new order, which is what the kitchen sees of it
// online too.
//
// Each side's backend must also hold two rules of money whatever the other
// side did, each broken one a difference of its own: no order is paid while
// its payments add up to less than its total, and no cash payment took less
// than its amount (one with no tendered amount recorded is fine).
//
// A step the offline terminal refuses (the user is told, and nothing is
// queued) is left out of the online run, which stays comparable that way.
// Whether online would have taken it is learnt apart: the steps before it
// are run once more online, the refused ones among them left out, and then
// the step itself; online taking it is reported beside the verdict and
// counted, but makes no difference by itself.

#include <QList>
#include <QString>
#include <QStringList>

namespace brivanta::OfflineDifferential {

//! What becomes of a step's write in the offline run (the online run sends
//! every write and loses nothing).
enum class Network {
    Online,
    Offline,        //!< no network: the terminal queues the write
    ReplyDropped,   //!< the connection closes after the write was stored, before the reply
    ReplyHeld,      //!< the reply comes after the client's limit
    BackendStopped, //!< the backend stops right after it stored the write
};

enum class Action {
    CreateIngredient,
    EditIngredient,
    DeleteIngredient,
    Restock,
    LogWastage,
    CreateRecipe,
    EditRecipe,
    DeleteRecipe,
    CreateCategory,
    EditCategory,
    DeleteCategory,
    DeleteWastage,
    //! The menu item editor's save with a new price (of a variation, for a
    //! dish sold in variations).
    RepriceDish,
    ChangeTaxRate,
    //! A pricing zone's markup (its type and value).
    ChangeZone,
    CreateTable,
    PlaceOrder,
    AddRound,
    Transfer,
    ChangeStatus,
    Pay,
    Split,
    PaySplit,
    //! The order screen's edit opened: the order as shown goes into the cart
    //! and stays there while later steps run.
    OpenEdit,
    //! The open edit saved with one change made in the cart: a dish of the
    //! order pressed again, a line raised, a new dish, a line lowered or a
    //! line removed.
    SaveEdit,
    //! The terminal's sync run, with the network on; `network` loses the
    //! replies of its first writes.
    Sync,
    //! The terminal is killed; the next one starts on its database.
    Kill,
};

struct OrderLine
{
    QString dish;
    int quantity = 1;
    QString variation;  //!< empty: none
    QStringList addons; //!< per unit; a name twice is two of it
};

//! One step of the sequence. Which fields it uses depends on the action.
struct Step
{
    Action action = Action::Sync;
    Network network = Network::Online;
    QString row;          //!< the row it makes or changes, by label
    //! Rows it names besides (a wastage's ingredient, a recipe's lines, the
    //! order a move merges into), or a choice made (a variation repriced, a
    //! zone's markup type or a new table's zone, a payment's discount type)
    QStringList named;
    //! A name, status, payment method, table, dish, tax, zone or split
    //! type; for a save of an open edit, what it does ("again", "raise",
    //! "new", "lower", "remove")
    QString text;
    //! Quantities, costs, thresholds, line amounts, prices, rates; a split's
    //! guests and how it shares the bill; a split payment's guest and what
    //! cash is tendered beyond the share
    QList<double> values;
    QList<OrderLine> lines;
};
using Script = QList<Step>;

struct Options
{
    int steps = 24; //!< user steps (syncs and kills come on top)
};

//! The sequence of a seed: only steps that make sense after the ones before.
Script generate(quint32 seed, const Options &options = {});
QString describe(const Step &step);
//! One line per step, numbered from 1.
QString describe(const Script &script);

//! What a check of one sequence found.
struct Verdict
{
    bool differs = false;
    //! The seed, the steps, the difference, and the shortest sequence found
    //! that still differs with its difference; empty when none differs.
    QString report;
    int runs = 0;               //!< sequences run on both sides, shrinking included
    int refusedOffline = 0;     //!< steps the offline terminal refused at once (left out online)
    QStringList refusals;       //!< their texts
    //! Steps the offline terminal refused that online takes, each run after
    //! the steps before it ("online accepts what offline refused: step N
    //! (...): the offline refusal"); they do not make the seed differ.
    int onlineAccepts = 0;
    QStringList onlineAccepted;
    int shrunkSteps = 0;        //!< steps of the shortest differing sequence
    QString shrunk;             //!< that sequence, described
    QString kept;               //!< its steps' numbers in the seed's sequence ("3,7,12")
    QString difference;         //!< its difference
};

//! Runs the seed's sequence online and offline and compares the backends
//! (and each backend with the rules of money); tries each step the offline
//! terminal refused online; on a difference, cuts the sequence down (at
//! most `shrinkRuns` more runs of both sides, none started after `shrinkMs`
//! milliseconds; -1: no such limit).
//! Throws std::runtime_error when a run cannot be made at all.
Verdict check(quint32 seed, const Options &options = {}, int shrinkRuns = 60, int shrinkMs = -1);

//! Runs the given steps (numbered from 1; none: all) of the seed's sequence
//! on both sides once and answers the steps, the difference, the steps
//! online accepts that offline refused, and each run's trace: every step's
//! outcome and what waited in the queues after it.
QString replay(quint32 seed, const Options &options, const QList<int> &steps);

} // namespace brivanta::OfflineDifferential
