#pragma once
// KyStackClassT: a pool of reusable objects with stack discipline, for the
// built-ins' scratch strings and values.  push() hands out the next object
// (creating it on first need); the user gives it back in reverse order.
// Objects are not cleared when handed out again: users reset them.
#include <cstdint>

#include "base/strings/PointerArrayManagerT.h"

template <class T>
class KyStackClassT {
public:
    int64_t inUse = 0;
    int64_t created = 0;
    PointerArrayManagerT<T> objects{true};

    T &push()
    {
        if (inUse == created) {
            objects.add(new T());
            ++created;
        }
        return *objects.at_Fast(uint64_t(inUse++));
    }
    void pop() { --inUse; }

    // Hands an object out for a scope, giving it back also when an exception passes.
    class Lease {
    public:
        explicit Lease(KyStackClassT &pool) : m_pool(pool), m_object(pool.push()) {}
        ~Lease() { m_pool.pop(); }
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;
        T &operator*() const { return m_object; }
        T *operator->() const { return &m_object; }

    private:
        KyStackClassT &m_pool;
        T &m_object;
    };
};
