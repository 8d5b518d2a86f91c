// The page shell every page is built on: the model is made before the state
// and outlives it, so the state's teardown can still dispose it; the state's
// set-up waits for the next turn of the event loop and is dropped with the page.
#include "common/ui/page_shell.h"

#include <QPointer>
#include <QtTest>

using namespace kelmoro;

namespace {

// What happened, in order, across models and states of one test.
QStringList events;

class Model : public QObject {
public:
    Model(int id, QString from, QObject* parent) : QObject(parent), id(id), from(std::move(from)) {}
    ~Model() override { events << QStringLiteral("model gone"); }
    void dispose() { events << QStringLiteral("model disposed"); }

    int id;
    QString from;
};

class State : public QWidget {
public:
    explicit State(Model* model) : m_model(model)
    {
        events << QStringLiteral("state made, model %1").arg(model->id);
    }
    ~State() override
    {
        events << (m_alive ? QStringLiteral("state gone, model there")
                           : QStringLiteral("state gone, model gone"));
        if (m_alive)
            m_model->dispose();
    }

private:
    friend class ui::PageShell<Model, State>;
    void initState() { events << QStringLiteral("set up"); }

    Model* m_model;
    QPointer<Model> m_alive{m_model};
};

class Page : public ui::PageShell<Model, State> {
public:
    Page(int id, QString from, QWidget* parent = nullptr)
        : PageShell(QStringLiteral("TestPage"), parent, id, std::move(from))
    {
    }
};

} // namespace

class PageShellTest : public QObject {
    Q_OBJECT
private slots:
    void init() { events.clear(); }

    void modelFirstFromTheParameters()
    {
        Page page(7, QStringLiteral("home"));
        QCOMPARE(page.objectName(), QStringLiteral("TestPage"));
        QCOMPARE(page.model()->parent(), &page);
        QCOMPARE(page.model()->id, 7);
        QCOMPARE(page.model()->from, QStringLiteral("home"));
        QCOMPARE(events, QStringList{"state made, model 7"});
        // The state fills the page.
        page.resize(300, 500);
        page.show();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCOMPARE(page.state()->parentWidget(), &page);
        QCOMPARE(page.state()->geometry(), QRect(0, 0, 300, 500));
    }

    // The state goes first, and disposes the model while it is still there.
    void stateDisposesBeforeTheModelGoes()
    {
        auto* page = new Page(1, QString());
        QCoreApplication::processEvents();
        events.clear();
        delete page;
        QCOMPARE(events, (QStringList{"state gone, model there", "model disposed", "model gone"}));
    }

    void setUpOnTheNextTurnOnce()
    {
        Page page(1, QString());
        QVERIFY(!events.contains("set up"));
        QCoreApplication::processEvents();
        QCOMPARE(events.count("set up"), 1);
        QCoreApplication::processEvents();
        QCOMPARE(events.count("set up"), 1);
    }

    // A page closed before the loop turns is never set up.
    void noSetUpAfterThePageIsGone()
    {
        delete new Page(1, QString());
        QCoreApplication::processEvents();
        QVERIFY(!events.contains("set up"));
        QCOMPARE(events.last(), QStringLiteral("model gone"));
    }
};

QTEST_MAIN(PageShellTest)
#include "test_page_shell.moc"
