#pragma once

// The dashboard's ranked lists, each one widget that paints its rows (no
// widget per row, so a long staff list costs little to build). Colours are
// read from the theme when they paint; texts that do not fit end in "…".

#include <QList>
#include <QWidget>

#include "features/analytics/widgets/dashboard_chart_models.h"

namespace brivanta {

//! Rank badge, name (and category below it), and "×n" at the right end.
class TopItemsList : public QWidget
{
    Q_OBJECT
public:
    explicit TopItemsList(QList<DashboardCharts::TopItemRow> rows, QWidget *parent = nullptr);
    const QList<DashboardCharts::TopItemRow> &rows() const { return m_rows; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<DashboardCharts::TopItemRow> m_rows;
};

//! Name and full amount in the row's colour, a bar of its share below them.
class CategorySalesBars : public QWidget
{
    Q_OBJECT
public:
    explicit CategorySalesBars(QList<DashboardCharts::CategoryRow> rows, QWidget *parent = nullptr);
    const QList<DashboardCharts::CategoryRow> &rows() const { return m_rows; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<DashboardCharts::CategoryRow> m_rows;
};

//! Initial tile, name with a revenue bar below it, amount and order count at
//! the right end.
class StaffPerformanceRows : public QWidget
{
    Q_OBJECT
public:
    explicit StaffPerformanceRows(QList<DashboardCharts::StaffRow> rows, QWidget *parent = nullptr);
    const QList<DashboardCharts::StaffRow> &rows() const { return m_rows; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<DashboardCharts::StaffRow> m_rows;
};

} // namespace brivanta
