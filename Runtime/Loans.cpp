#include "Loans.h"

#include "Stores.h"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace Runtime {

namespace {

// Loans for life are few and long; loans for a call come and go with every
// call that lends an object, and are kept without allocating: one entry per
// running loan (an object lent twice is there twice), the latest last.
class LoanBook
{
public:
    void lendForLife(const void* identity)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_forLife.insert(identity);
        noteCount();
    }
    void lend(const void* identity)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_scoped.push_back(identity);
        noteCount();
    }
    void giveBack(const void* identity)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        const auto found = std::find(m_scoped.rbegin(), m_scoped.rend(), identity);
        if (found == m_scoped.rend())
            return; // the object died meanwhile
        m_scoped.erase(std::next(found).base());
        noteCount();
    }
    // The object died: none of its loans outlive it.
    void forget(const void* identity)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_forLife.erase(identity);
        m_scoped.erase(std::remove(m_scoped.begin(), m_scoped.end(), identity), m_scoped.end());
        noteCount();
    }
    bool isLent(const void* identity) const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_forLife.count(identity) != 0
            || std::find(m_scoped.begin(), m_scoped.end(), identity) != m_scoped.end();
    }

private:
    void noteCount() { detail::loansRunning.store(m_forLife.size() + m_scoped.size(), std::memory_order_release); }

    mutable StoreLock<std::mutex> m_mutex;
    std::unordered_set<const void*> m_forLife;
    std::vector<const void*> m_scoped;
};

LoanBook& loanBook()
{
    static LoanBook* book = new LoanBook(); // used by destructors until the process ends
    return *book;
}

} // namespace

void lendForLife(const void* identity)
{
    loanBook().lendForLife(identity);
}

Loans::~Loans()
{
    for (const Lent& lent : m_lent) {
        loanBook().giveBack(lent.identity);
        // A deleteLater that Python posted during the loan would otherwise
        // reach the owner's object once the loan is over.
        if (lent.qobject)
            QCoreApplication::removePostedEvents(lent.qobject, QEvent::DeferredDelete);
    }
}

void Loans::add(const void* identity, QObject* qobject)
{
    loanBook().lend(identity);
    m_lent.push_back(Lent{identity, qobject});
}

bool isLent(const void* identity)
{
    return identity && detail::anyLoans() && loanBook().isLent(identity);
}

namespace detail {

std::atomic<std::size_t> loansRunning{0};

void forgetLoans(const void* identity)
{
    loanBook().forget(identity);
}

} // namespace detail

} // namespace Runtime
