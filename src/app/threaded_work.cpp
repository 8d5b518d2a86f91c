#include "app/threaded_work.h"

#include "common/net/dio_util.h"
#include "runtime/image_decode.h"
#include "runtime/network_image.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace kelmoro::app {

void endThreadedWork()
{
    net::DioUtil::releaseClient();
    NetworkImage::releaseNetwork();
    // Queued decodes are dropped, running ones finish: their results go to
    // watchers whose views are gone by now.
    QThreadPool* decoders = imagedecode::pool();
    decoders->clear();
    decoders->waitForDone();
    // Large scan answers are read on the global pool.
    QThreadPool::globalInstance()->waitForDone();
}

void endThreadedWorkWithTheApplication()
{
    // Not when the event loop ends: pages may still stand then, with picture
    // transfers of the manager. Post routines run at the start of the
    // application's destructor: later than is safe for a network thread (the
    // GUI parts are already gone), so this only catches a host that ends
    // without shutting the module down.
    static bool routineAdded = false;
    if (!routineAdded && QCoreApplication::instance()) {
        routineAdded = true;
        qAddPostRoutine(&endThreadedWork);
    }
}

} // namespace kelmoro::app
