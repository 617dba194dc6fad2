#pragma once

#include <QFrame>
#include <QList>

#include "app/admin_drawer_items.h"
#include "core/providers/provider_container.h"

class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace brivanta {

//! A shell's navigation drawer: a header with the product and the signed-in
//! user, the entries with their section headings, and "Sign Out" below.
class AppDrawer : public QFrame
{
    Q_OBJECT
public:
    static inline const QString SignOutText = QStringLiteral("Sign Out");

    explicit AppDrawer(ProviderContainer &container, QWidget *parent = nullptr);

    //! 360 logical pixels for windows wider than 450, else 80 % of the width.
    static double widthFor(double windowWidth);

    void setItems(const QList<DrawerItemData> &items);
    void setSelectedIndex(int index);
    int selectedIndex() const { return m_selectedIndex; }

    QList<QPushButton *> entryButtons() const { return m_entries; }
    QStringList entryLabels() const;
    //! Heading texts in order, as shown (upper case).
    QStringList sectionHeadings() const;
    //! Whether the heading above entry `position` has a gap before it.
    bool headingHasGapBefore(int position) const;

Q_SIGNALS:
    //! An entry was tapped; the shell closes the drawer first, then selects.
    void entryTapped(int position);
    //! The drawer should close (sign-out starts by closing it).
    void closeRequested();

private:
    QWidget *buildHeader();
    QWidget *buildFooter();
    void restyleEntries();

    ProviderContainer &m_container;
    QVBoxLayout *m_list = nullptr;
    QList<QPushButton *> m_entries;
    QList<QLabel *> m_headings;
    QList<int> m_headingPositions;
    QList<bool> m_headingGaps;
    int m_selectedIndex = 0;
    QLabel *m_avatar = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_roles = nullptr;
    QWidget *m_userCard = nullptr;
};

} // namespace brivanta
