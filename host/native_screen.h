#pragma once

#include "host_channels.h"

#include <QWidget>

namespace kelmoro::host {

// A stand-in for one of the host app's own screens that the module asked to
// open: it says which screen the real app would show, and with what link.
class NativeScreen : public QWidget {
    Q_OBJECT
public:
    NativeScreen(JumpKind kind, const QString& url, QWidget* parent = nullptr);

    JumpKind kind() const { return m_kind; }
    static QString title(JumpKind kind);
    // The name the screen goes by in logs and on the home screen.
    static QString name(JumpKind kind);

signals:
    // The user tapped the screen's back control.
    void backTapped();

private:
    JumpKind m_kind;
};

} // namespace kelmoro::host
