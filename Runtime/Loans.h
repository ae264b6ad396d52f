#pragma once

// What the core owns and lends to Python (registry entries, the project
// handed to an exporter, the canvas handed to an overlay) can be used from
// Python but not destroyed there. The book of loans keeps each object by its
// identity (Identity.h); the binding refuses the deletions it asks for.

#include "Identity.h"

#include <QPointer>
#include <QVarLengthArray>

#include <atomic>
#include <cstddef>

namespace Runtime {

// Lends an object for the rest of its life; the loan ends when it dies,
// which its class reports (objectDied).
void lendForLife(const void* identity);

// Loans for a scope, such as the arguments of one call into Python.
class Loans
{
public:
    Loans() = default;
    ~Loans();
    Loans(const Loans&) = delete;
    Loans& operator=(const Loans&) = delete;

    template <typename T>
    void lend(const T* object)
    {
        if (object)
            add(identityOf(object), asQObject(object));
    }

private:
    struct Lent
    {
        const void* identity;
        QPointer<QObject> qobject; // a deletion it posted meanwhile is dropped with the loan
    };
    void add(const void* identity, QObject* qobject);
    QVarLengthArray<Lent, 4> m_lent; // a call lends a few objects: no allocation
};

bool isLent(const void* identity);

namespace detail {
// The loans running, of every kind. Most objects die while nothing at all is
// lent: then neither their deletion nor their death asks the loan book.
extern std::atomic<std::size_t> loansRunning;
inline bool anyLoans()
{
    return loansRunning.load(std::memory_order_acquire) != 0;
}
// The object died: none of its loans outlive it.
void forgetLoans(const void* identity);
} // namespace detail

} // namespace Runtime
