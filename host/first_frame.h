#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace kelmoro::host {

// Tells once when `page` has painted a frame that shows an element named
// `objectName`, i.e. the first frame with that content on screen. The
// callback runs after the frame's painting has finished.
class FirstFrameWatch : public QObject {
public:
    FirstFrameWatch(QWidget* page, QString objectName, std::function<void()> onFrame,
                    QObject* parent = nullptr);
    ~FirstFrameWatch() override;

    bool seen() const { return m_seen; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_page;
    QString m_name;
    std::function<void()> m_onFrame;
    bool m_seen = false;
};

} // namespace kelmoro::host
