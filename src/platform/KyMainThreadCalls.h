#pragma once
// Calls handed from a worker thread to the application's thread.  A queued
// QMetaObject::invokeMethod with a lambda builds its call object in our own
// code on the sending thread and frees it on the receiving one, with only
// Qt's own lock between, which the race checker cannot see (Qt is not built
// for it); the captured values cross the same way.  Here the calls wait in a
// queue under a lock of ours, and only a plain wake-up crosses through Qt.
#include <QObject>

#include <functional>

namespace KyMainThreadCalls {

// Runs call on the application's thread from its event loop, after every call
// handed over before it.  With a context, the call is dropped when that object
// is gone by then.  Any thread, the application's too (the call still waits
// for the loop).  False, and nothing runs, when there is no application.
bool post(QObject *context, std::function<void()> call);

} // namespace KyMainThreadCalls
