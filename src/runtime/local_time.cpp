/*
 * Both readings consult one function-local static, which starts invalid and so lets the system
 * clock answer.
 */
#include "runtime/local_time.h"

namespace kelmoro {

namespace {
QDateTime& fixedTime()
{
    static QDateTime fixed;
    return fixed;
}
} // namespace

QDateTime LocalTime::now()
{
    return fixedTime().isValid() ? fixedTime() : QDateTime::currentDateTime();
}

int LocalTime::currentSecond()
{
    // A fixed time may be in another zone, so convert first.
    return now().toLocalTime().time().second();
}

void LocalTime::setOverrideForTest(const QDateTime& time)
{
    fixedTime() = time;
}

} // namespace kelmoro
