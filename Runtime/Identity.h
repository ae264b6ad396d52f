#pragma once

#include <QObject>

#include <type_traits>

namespace Runtime {

// The one key of an object, whichever of its classes a pointer is of: its
// QObject part, else its complete object. Holds, loans and deletions all
// know an object by it. Never reads through a QObject pointer, which may be
// dying.
template <typename T>
const void* identityOf(const T* object)
{
    if constexpr (std::is_base_of<QObject, T>::value)
        return static_cast<const QObject*>(object);
    else if constexpr (std::is_polymorphic<T>::value)
        return object ? dynamic_cast<const void*>(object) : nullptr;
    else
        return object;
}

// The object's QObject part when its class is a QObject class, else null.
template <typename T>
QObject* asQObject(const T* object)
{
    if constexpr (std::is_base_of<QObject, T>::value)
        return const_cast<QObject*>(static_cast<const QObject*>(object));
    else
        return nullptr;
}

} // namespace Runtime
