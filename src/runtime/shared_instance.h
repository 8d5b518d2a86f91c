#pragma once

#include <QCoreApplication>
#include <QThread>

namespace kelmoro {

// The one way to make the process-wide shared instance of a service class
// (an API, a repository, a data source). The instance is made by `make` on
// first use and kept in the class's own pointer field, under the name the
// class gives it (`_instance`, `_userRepository`, …), and is never released:
// services outlive every page and end with the process. Its public access
// function keeps its own name and is one line:
//
//     Repo& Repo::getInstance() { return sharedInstance(_instance, [] { return new Repo; }); }
//
// `make` runs inside the class's member function, so a private constructor
// is fine. Pages and their services live on the UI thread; making one
// elsewhere would race, so it is checked in debug builds.
template<class T, class Make>
T& sharedInstance(T*& slot, Make make)
{
    if (!slot) {
        Q_ASSERT(!QCoreApplication::instance()
                 || QThread::currentThread() == QCoreApplication::instance()->thread());
        slot = make();
    }
    return *slot;
}

} // namespace kelmoro
