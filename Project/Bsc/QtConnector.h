#pragma once

#include <QObject>
#include <QPointer>

namespace Bsc {

// One Qt connection that lasts as long as this object: made on construction
// when both ends exist, undone on destruction while both ends still live.
class QtConnector
{
public:
    QtConnector(QObject* sender, const char* signal, QObject* receiver, const char* method)
    {
        if (!sender || !receiver)
            return;
        m_sender = sender;
        m_signal = signal;
        m_receiver = receiver;
        m_method = method;
        m_connection = QObject::connect(sender, signal, receiver, method, Qt::AutoConnection);
        m_connected = bool(m_connection);
    }
    // The same for a functor, run in the receiver's thread (the receiver is
    // its context: the connection goes with it).
    template <typename Sender, typename Signal, typename Functor>
    QtConnector(Sender* sender, Signal signal, QObject* receiver, Functor functor)
    {
        if (!sender || !receiver)
            return;
        m_sender = sender;
        m_receiver = receiver;
        m_connection = QObject::connect(sender, signal, receiver, std::move(functor), Qt::AutoConnection);
        m_connected = bool(m_connection);
    }
    ~QtConnector()
    {
        // A dead end has taken its connections with it already. The
        // connection is cut through its handle, which never reads the
        // receiver: it may be dying on another thread meanwhile.
        if (m_connected && m_sender && m_receiver)
            QObject::disconnect(m_connection);
    }
    QtConnector(const QtConnector&) = delete;
    QtConnector& operator=(const QtConnector&) = delete;

    bool isConnected() const { return m_connected; }

private:
    QPointer<QObject> m_sender;
    const char* m_signal = nullptr;
    QPointer<QObject> m_receiver;
    const char* m_method = nullptr;
    bool m_connected = false;
    QMetaObject::Connection m_connection;
};

} // namespace Bsc
