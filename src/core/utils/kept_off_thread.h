#pragma once

#include <utility>

#include <QThreadPool>

namespace brivanta {

//! The last large list a service answered, held so that the list's last copy
//! is never let go on the UI thread: a page that reads again drops its old
//! copy while this one still holds it, and this one hands it to a worker
//! thread once a newer list comes. Freeing a chain's menu (tens of thousands
//! of items, each a handful of allocations) takes a frame or more.
template <typename List>
class KeptOffThread
{
public:
    //! Below this a list is let go where it is dropped: the hop costs more.
    static constexpr qsizetype LargeFrom = 1000;

    KeptOffThread() = default;
    KeptOffThread(const KeptOffThread &) = delete;
    KeptOffThread &operator=(const KeptOffThread &) = delete;
    ~KeptOffThread() { keep(List()); }

    void keep(const List &latest)
    {
        List previous = std::exchange(m_kept, latest.size() >= LargeFrom ? latest : List());
        if (previous.isEmpty())
            return;
        QThreadPool::globalInstance()->start([previous = std::move(previous)]() mutable { List gone = std::move(previous); });
    }

private:
    List m_kept;
};

} // namespace brivanta
