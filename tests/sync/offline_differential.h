#pragma once

// A differential check of the offline queue: one seeded sequence of a user's
// steps over shared rows (ingredients, restocks, wastage entries and their
// deletes, recipes, categories, dishes repriced, tax rates, pricing zones,
// tables made, orders with their rounds, transfers (onto a free table, or
// onto one whose order the moved one merges into), statuses, payments (with
// a discount, sometimes), splits, and an order left open in the editor
// across syncs and saved later) is made twice against fresh backends: once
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
// skipped on both sides. An order moved onto an occupied table is shown as
// the order it merged into once the move's reply came (the reply is that
// order), so a later step "on it" is made on that order; while the move
// waits in the queue or its reply was lost, the terminal still shows the
// moved order's own copy, and the step is made on that.
//
// What is compared is what the kitchen, the bill and the stock see: the
// ingredients (name, unit, stock, threshold, cost, an open alert), the
// wastage entries (ingredient name, quantity, cost, reason, note), the
// recipes (dish, name, lines), the categories, the dishes (price,
// availability, variations), the tax rules, the pricing zones (markup, item
// rules), the tables (number, seats, shape, zone), and each order the
// sequence placed (type, table, status, payment, totals, its lines summed per
// dish, variation, add-ons and price, its splits and payments) with the
// tables' states. Ids, times, sort positions and round numbers are left out:
// a round folded into the create of an order that never left the terminal
// reaches the kitchen as part of the new order, which is what the kitchen
// sees of it online too.
//
// A step the offline terminal refuses at once (the user is told, and nothing
// is queued) is left out of the online run as well, and counted.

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
    //! order pressed again, a line raised, or a new dish.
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
    //! A name, status, payment method, table, dish, tax, zone or split label;
    //! for a save of an open edit, what it does ("again", "raise", "new")
    QString text;
    QList<double> values; //!< quantities, costs, thresholds, line amounts, guests, prices, rates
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
    int shrunkSteps = 0;        //!< steps of the shortest differing sequence
    QString shrunk;             //!< that sequence, described
    QString kept;               //!< its steps' numbers in the seed's sequence ("3,7,12")
    QString difference;         //!< its difference
};

//! Runs the seed's sequence online and offline and compares the backends; on
//! a difference, cuts the sequence down (at most `shrinkRuns` more runs of both
//! sides, none started after `shrinkMs` milliseconds; -1: no such limit).
//! Throws std::runtime_error when a run cannot be made at all.
Verdict check(quint32 seed, const Options &options = {}, int shrinkRuns = 60, int shrinkMs = -1);

//! Runs the given steps (numbered from 1; none: all) of the seed's sequence
//! on both sides once and answers the steps, the difference, and each run's
//! trace: every step's outcome and what waited in the queues after it.
QString replay(quint32 seed, const Options &options, const QList<int> &steps);

} // namespace brivanta::OfflineDifferential
