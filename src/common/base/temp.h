#pragma once

#include "runtime/single.h"
#include "runtime/value.h"

#include <QString>

namespace kelmoro {

// The module's client of the host's tracking and jump channel
// "flutter_bury_channel". Every operation sends its call at once, whether or
// not anyone listens, and returns the host's answer as a one-shot stream; an
// error answer or a host without a handler arrives as the stream's error
// (detail: ChannelError). Nobody listening means the answer is dropped.
class Temp {
public:
    static constexpr const char* channelName = "flutter_bury_channel";

    // Tracking answers are truth values; any other answer is an error of the
    // call (code "bad_reply") rather than a guess at what the host meant.
    static Single<bool> pageStart(const QString& pageName, const QString& referrer,
                                  qint64 inSecond);
    static Single<bool> pageEnd(const QString& pageName, const QString& referrer, qint64 outSecond);
    static Single<bool> click(const QString& pageName, const QString& buttonName);

    // The module does not use what the host answers to a jump; it is passed on as sent.
    static Single<Value> jumpToSearch();
    static Single<Value> jumpToPictorial(const QString& url);
    static Single<Value> jumpToH5();
};

} // namespace kelmoro
