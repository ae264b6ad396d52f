#pragma once

#include <QObject>

namespace Bsc {

// One Qt connection that lasts as long as this object: made on construction
// when both ends exist, undone on destruction.
class QtConnector
{
public:
    QtConnector(QObject* sender, const char* signal, QObject* receiver, const char* method)
    {
        if (sender && receiver)
            m_connection = QObject::connect(sender, signal, receiver, method, Qt::AutoConnection);
        m_connected = bool(m_connection);
    }
    // The same for a functor that acts on the receiver, run on the thread
    // that emits: the functor takes its work to the receiver's thread where
    // it must. Its context is the sender, so that Qt never reads the
    // receiver, which may be dying on another thread meanwhile.
    template <typename Sender, typename Signal, typename Functor>
    QtConnector(Sender* sender, Signal signal, QObject* receiver, Functor functor)
    {
        if (sender && receiver)
            m_connection = QObject::connect(sender, signal, sender, std::move(functor), Qt::DirectConnection);
        m_connected = bool(m_connection);
    }
    ~QtConnector()
    {
        // Cut through its handle, which never reads either end: one may be
        // dying on another thread meanwhile, and a dead end has taken the
        // connection with it already.
        if (m_connected)
            QObject::disconnect(m_connection);
    }
    QtConnector(const QtConnector&) = delete;
    QtConnector& operator=(const QtConnector&) = delete;

    // Whether the connection was made (it may have gone with an end since).
    bool isConnected() const { return m_connected; }

private:
    QMetaObject::Connection m_connection;
    bool m_connected = false;
};

} // namespace Bsc
