#pragma once

// Decoders kept open between reads, so that a movie read frame after frame
// goes on decoding where the last read stopped instead of opening the file
// and seeking again each time.
//
// A decoder is lent to one thread at a time: a thread takes an idle one of
// the file (or a new, empty slot, which it fills), reads, and gives it back
// by letting the lease go. Only a few are kept, the least recently used
// going first; one still lent when it goes is freed by its borrower. The
// pool's own lock is held for a few steps only, never while a decoder works.
//
// A forked child keeps none: the decoders it inherits may wait for threads
// of their own that it does not have, so they are abandoned, never touched
// (nor freed) again.

#include <Bsc/FileState.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ImageKit {

// A movie rewritten under its name, or in place, is another file.
using FileState = Bsc::FileState;

template <typename Decoder>
class KeptDecoders
{
    struct Slot
    {
        explicit Slot(FileState kept) : file(std::move(kept)) {}
        const FileState file;
        std::mutex lent; // held by the borrower
        std::unique_ptr<Decoder> decoder;
    };
    using Slots = std::list<std::shared_ptr<Slot>>;

public:
    explicit KeptDecoders(std::size_t capacity) : m_capacity(capacity) {}
    KeptDecoders(const KeptDecoders&) = delete;
    KeptDecoders& operator=(const KeptDecoders&) = delete;

    // A decoder lent to the calling thread until the lease goes; empty (the
    // borrower makes one) when none of the file was idle.
    class Lease
    {
    public:
        Lease(Lease&&) = default;
        Lease& operator=(Lease&&) = delete; // would skip the lease's end
        ~Lease()
        {
            // A decoder that was never made, or failed, is no use to anyone.
            if (m_slot && !m_slot->decoder && m_pool)
                m_pool->drop(m_slot);
        }

        std::unique_ptr<Decoder>& decoder() { return m_slot->decoder; }
        // Its state is unknown after a failure: the next read makes another.
        void discard() { m_slot->decoder.reset(); }

    private:
        friend class KeptDecoders;
        Lease(KeptDecoders* pool, std::shared_ptr<Slot> slot)
            : m_pool(pool), m_slot(std::move(slot)), m_lent(m_slot->lent, std::adopt_lock)
        {
        }
        KeptDecoders* m_pool = nullptr;
        std::shared_ptr<Slot> m_slot;     // outlives the lock it holds
        std::unique_lock<std::mutex> m_lent;
    };

    // An idle decoder of `file`, the first that `suits` accepts, else the
    // one used last; else a new slot. Slots past the capacity go, the least
    // recently used first, and those of the file as it was before (freed
    // here, once the pool's lock is let go, or by their borrower).
    Lease take(const FileState& file, const std::function<bool(const Decoder&)>& suits)
    {
        std::vector<std::shared_ptr<Slot>> gone;
        std::unique_lock<std::mutex> lock(m_lock);
        typename Slots::iterator chosen = m_slots.end();
        bool chosenSuits = false;
        for (auto slot = m_slots.begin(); slot != m_slots.end();) {
            // Those of a file since rewritten go: their descriptors would
            // keep its old bytes.
            if ((*slot)->file.path == file.path && !((*slot)->file == file)) {
                gone.push_back(std::move(*slot));
                slot = m_slots.erase(slot);
                continue;
            }
            const auto here = slot++;
            if (chosenSuits || !((*here)->file == file) || !(*here)->lent.try_lock())
                continue;
            const bool suited = (*here)->decoder && suits(*(*here)->decoder);
            if ((*here)->decoder && (suited || chosen == m_slots.end())) {
                if (chosen != m_slots.end())
                    (*chosen)->lent.unlock();
                chosen = here;
                chosenSuits = suited;
            } else {
                (*here)->lent.unlock();
            }
        }
        std::shared_ptr<Slot> lent;
        if (chosen != m_slots.end()) {
            lent = *chosen;
            m_slots.splice(m_slots.begin(), m_slots, chosen);
        } else {
            lent = std::make_shared<Slot>(file);
            lent->lent.lock();
            m_slots.push_front(lent);
            while (m_slots.size() > m_capacity) {
                gone.push_back(std::move(m_slots.back()));
                m_slots.pop_back();
            }
        }
        lock.unlock();
        gone.clear();
        return Lease(this, std::move(lent));
    }

    // The decoders of the file at `path`, whatever its state, go once idle.
    void release(const std::string& path)
    {
        releaseIf([&path](const Slot& slot) { return slot.file.path == path; });
    }

    // Every decoder goes once idle: what they hold is needed elsewhere.
    void releaseAll()
    {
        releaseIf([](const Slot&) { return true; });
    }

    // Decoders kept, lent or idle, of the file at `path` (any, when empty).
    std::size_t kept(const std::string& path = std::string())
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        return std::size_t(std::count_if(m_slots.begin(), m_slots.end(), [&path](const std::shared_ptr<Slot>& slot) {
            return path.empty() || slot->file.path == path;
        }));
    }

    // Around a fork: the lock is held across it, so that the child's is
    // free, and the child abandons every decoder it inherited.
    void beforeFork() { m_lock.lock(); }
    void afterForkInParent() { m_lock.unlock(); }
    void afterForkInChild()
    {
        m_lock.unlock();
        auto* inherited = new Slots;
        inherited->swap(m_slots);
        abandoned().push_back(inherited);
    }

private:
    // The slots `goes` picks go; their decoders are freed here, once the
    // pool's lock is let go, or by their borrower.
    template <typename Goes>
    void releaseIf(const Goes& goes)
    {
        std::vector<std::shared_ptr<Slot>> gone;
        {
            const std::lock_guard<std::mutex> lock(m_lock);
            for (auto slot = m_slots.begin(); slot != m_slots.end();) {
                if (goes(**slot)) {
                    gone.push_back(std::move(*slot));
                    slot = m_slots.erase(slot);
                } else {
                    ++slot;
                }
            }
        }
    }

    // The slots forked children abandoned, for the process: reachable
    // still, and so no leak to the checkers, whatever pool they were of.
    static std::vector<Slots*>& abandoned()
    {
        static auto* const all = new std::vector<Slots*>;
        return *all;
    }

    void drop(const std::shared_ptr<Slot>& slot)
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_slots.remove(slot);
    }

    const std::size_t m_capacity;
    std::mutex m_lock;
    Slots m_slots; // the one used last first
};

} // namespace ImageKit
