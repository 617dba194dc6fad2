#pragma once

#include <memory>

#include <QWidget>

class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace brivanta {

class ProviderContainer;
struct AnalyticsSummary;

//! Today's dashboard of the current branch: four KPI cards, then the cards of
//! the sales trend, hourly traffic, payment methods, order types, top sellers,
//! category revenue and staff. Wide (KPI cards in one row, cards in pairs)
//! from 850 px, narrow (KPI cards two by two, one card a row) below.
//!
//! Holds no figures of its own: it shows what analyticsSummaryProvider and
//! salesTrendProvider hold, and Refresh (button and F5) and "Retry" only
//! invalidate them. While a refresh runs the figures on screen stay; a failed
//! one shows the error view.
class AnalyticsDashboardView : public QWidget
{
    Q_OBJECT
public:
    explicit AnalyticsDashboardView(ProviderContainer &container, QWidget *parent = nullptr);
    ~AnalyticsDashboardView() override;

    //! Whether the figures are laid out wide (from 850 px of window width).
    bool isWide() const { return m_wide; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void render();
    void refresh();
    void buildFigures(const AnalyticsSummary &summary);
    QWidget *buildKpiSection(const AnalyticsSummary &summary, bool wide);
    QWidget *buildTrendContent();
    void animateEntrance(QWidget *card, int index, bool slide);

    ProviderContainer &m_c;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_loading = nullptr;
    QWidget *m_error = nullptr;
    QScrollArea *m_scroll = nullptr;
    bool m_wide = true;
    bool m_entranceShown = false;
    //! What the figures on screen were built from, so a notification that
    //! changes none of it (a refresh starting) keeps them as they are.
    struct Shown;
    std::unique_ptr<Shown> m_shown;
};

} // namespace brivanta
