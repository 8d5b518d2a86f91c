#pragma once

#include <QObject>

namespace kelmoro {

// The common base of the view models. A QObject so that deliveries aimed at a
// view model are dropped once it is gone.
class BaseModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
};

} // namespace kelmoro
