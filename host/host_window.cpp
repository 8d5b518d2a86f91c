/*
 * Shows one phone-sized frame and keeps what lies over the home screen in m_stack, whose last
 * entry is the top page. Pages enter through push() and leave through remove(), which ends a
 * module page, the module's root page and a native screen in different ways. Entries hold guarded
 * pointers, so a widget destroyed elsewhere leaves an empty entry until prune() drops it; callers
 * that act on the top entry prune first. Geometry, insets, keyboard and text scale live in
 * members: after a change, layoutLayers() applies them to the widgets where they affect layout and
 * reportFacts() passes them to the module.
 */
#include "host_window.h"

#include "host_options.h"
#include "native_screen.h"
#include "phone_chrome.h"

#include <QDir>
#include <QFileDialog>

namespace kelmoro::host {

namespace {
const QString kRoute = QStringLiteral("/");
} // namespace

// Only lays out the frame; the module learns nothing of size or insets until reportFacts() runs.
// The keyboard panel and the chrome must exist before layoutLayers(), which uses both without a
// null check.
HostWindow::HostWindow(QSize size, const QMarginsF& insets, double textScale,
                       const QString& apiOrigin, const QString& platform, ChannelLog& log,
                       QWidget* parent)
    : QWidget(parent), m_log(log), m_apiOrigin(apiOrigin), m_platform(platform), m_insets(insets),
      m_textScale(textScale)
{
    setObjectName(QStringLiteral("host_window"));
    setWindowTitle(QStringLiteral("Kelmoro host"));
    setFixedSize(size);
    m_keyboardPanel = new KeyboardPanel(this);
    m_keyboardPanel->hide();
    m_chrome = new PhoneChrome(this);
    m_chrome->setInsets(insets);
    layoutLayers();
}

// Gives home, root and every stacked page the full frame but leaves their order among themselves
// alone. The keyboard panel is raised first and the chrome after it, so the chrome ends up above
// everything.
void HostWindow::layoutLayers()
{
    if (m_home)
        m_home->setGeometry(rect());
    if (m_root)
        m_root->setGeometry(rect());
    for (const Entry& e : m_stack) {
        if (e.widget)
            e.widget->setGeometry(rect());
    }
    // The panel sits on the bottom edge: a keyboard of 300 in a frame 800 high starts at y 500.
    // The test is on the rounded height, so 0.4 becomes 0 and hides the panel.
    const int keyboard = qRound(m_keyboard);
    m_keyboardPanel->setGeometry(0, height() - keyboard, width(), keyboard);
    m_keyboardPanel->setVisible(keyboard > 0);
    m_keyboardPanel->raise();
    m_chrome->setGeometry(rect());
    m_chrome->show();
    m_chrome->raise();
}

void HostWindow::reportFacts()
{
    HostBridge& bridge = HostBridge::instance();
    // The facts are sent whether or not m_say is set; only the message about a refusal depends on
    // it. After a refusal the line below still reports the values read back from the module, not
    // the ones just offered.
    if (!bridge.setWindowFacts(
            HostWindowFacts{QSizeF(size()), devicePixelRatioF(), m_insets, m_keyboard, m_textScale})
        && m_say)
        m_say(QStringLiteral("the module refused the window facts"));
    // What the module holds now, in its own words.
    const HostWindowFacts f = bridge.windowFacts();
    if (m_say)
        m_say(QStringLiteral("window facts: %1x%2 at %3, insets %4,%5,%6,%7 (top, left, bottom, "
                             "right), keyboard %8, text scale %9")
                  .arg(f.size.width())
                  .arg(f.size.height())
                  .arg(f.devicePixelRatio)
                  .arg(f.safeArea.top())
                  .arg(f.safeArea.left())
                  .arg(f.safeArea.bottom())
                  .arg(f.safeArea.right())
                  .arg(f.keyboardHeight)
                  .arg(f.textScale));
}

bool HostWindow::setKeyboard(double height, QString* error)
{
    // Checked before anything is stored, so a refused height leaves the keyboard, the layout and
    // the module's facts as they were. A height equal to the frame's is accepted.
    if (height > this->height()) {
        *error = QStringLiteral("a keyboard of %1 is higher than the %2 high frame")
                     .arg(height)
                     .arg(this->height());
        return false;
    }
    m_keyboard = height;
    layoutLayers();
    reportFacts();
    return true;
}

bool HostWindow::setTextScale(double scale, QString* error)
{
    (void)error; // the script runner checked the range
    m_textScale = scale;
    reportFacts();
    return true;
}

// The return value says the step ran; whether the module used the gesture is in *taken. The empty
// test must come first, since back() on an empty vector is undefined. The root page counts as a
// module page here.
bool HostWindow::systemBack(bool* taken, QString* error)
{
    (void)error;
    prune();
    // The host's own screens (home, the jump screens) take the back control themselves.
    *taken = !m_stack.empty() && m_stack.back().kind != Entry::Native
             && HostBridge::instance().systemBack();
    return true;
}

bool HostWindow::setAppActive(bool active, QString* error)
{
    (void)error;
    HostBridge::instance().setAppActive(active);
    return true;
}

bool HostWindow::setFrame(QSize size, const QMarginsF& insets, QString* error)
{
    // The insets are checked against the new size, not the current one, and before any member
    // changes.
    if (const QString why = checkInsets(insets, size); !why.isEmpty()) {
        *error = why;
        return false;
    }
    m_insets = insets;
    // Keeps the keyboard within the new frame: 336 in a frame 320 high becomes 320. The old height
    // is not remembered, so a later, taller frame keeps 320.
    m_keyboard = std::min<double>(m_keyboard, size.height());
    // The resize comes before layoutLayers(), which takes its geometry from rect(), and before
    // reportFacts(), which reads size().
    setFixedSize(size);
    m_chrome->setInsets(insets);
    layoutLayers();
    reportFacts();
    return true;
}

HomeScreen* HostWindow::home()
{
    if (m_home)
        return m_home;
    m_home = new HomeScreen(m_apiOrigin, m_platform, this);
    m_home->setGeometry(rect());
    m_home->show();
    // Home may be built after pages are already open, for instance by the first noteClose(), so it
    // goes beneath them instead of on top as a new child would.
    m_home->lower();
    layoutLayers();
    connect(m_home, &HomeScreen::openRequested, this,
            [this](const QString& page, const Value& params) {
        QString error;
        if (!open(page, params, &error))
            m_home->setEntryError(page, error);
    });
    return m_home;
}

// Runs before QWidget's destructor deletes the child widgets, so the pages still exist when they
// are closed. Entries whose widget is already gone are skipped.
HostWindow::~HostWindow()
{
    // Module pages go while the module still answers for them.
    for (Entry& e : m_stack) {
        if (e.kind == Entry::Module && e.widget)
            HostBridge::instance().closePage(e.uniqueId);
    }
}

void HostWindow::adoptRootPage(QWidget* root)
{
    // A null root is stored too, and makes open() refuse the route "/" from then on.
    m_root = root;
    if (!root)
        return;
    root->hide();
    root->setParent(this);
    root->setGeometry(rect());
}

bool HostWindow::open(const QString& page, const Value& params, QString* error)
{
    prune();
    if (page == kRoute) {
        if (!m_root) {
            *error = QStringLiteral("the module has not built its route \"/\" (is it started?)");
            return false;
        }
        // One root page exists: opening it again brings it to the top.
        for (size_t i = 0; i < m_stack.size(); ++i) {
            if (m_stack[i].kind == Entry::Root) {
                // Only the stack entry is dropped, and the widget itself stays as it is; push()
                // adds it again at the end. The loop must stop here because the erase shifts the
                // indexes after it.
                m_stack.erase(m_stack.begin() + long(i));
                break;
            }
        }
        push(Entry{Entry::Root, m_root, kRoute, m_rootId});
        return true;
    }
    QString id;
    QWidget* widget = HostBridge::instance().openPage(page, params, &id);
    if (!widget) {
        *error = QStringLiteral("the module has no page named \"%1\"").arg(page);
        return false;
    }
    widget->setParent(this);
    push(Entry{Entry::Module, widget, page, id});
    return true;
}

// Needs an entry with a live widget. Raising the page also puts it over the keyboard and the
// chrome, so layoutLayers() has to run afterwards to bring those two back on top.
void HostWindow::push(Entry entry)
{
    entry.widget->setGeometry(rect());
    entry.widget->show();
    entry.widget->raise();
    m_stack.push_back(std::move(entry));
    layoutLayers();
}

bool HostWindow::back(QString* error)
{
    prune();
    if (m_stack.empty()) {
        *error = QStringLiteral("no page is open over the home screen");
        return false;
    }
    const Entry top = m_stack.back();
    // A system back gesture: the host closes the page itself; the module
    // hears of it only as the page going away.
    if (top.kind != Entry::Native)
        noteClose(top.pageName, top.uniqueId, QStringLiteral("back"));
    remove(m_stack.size() - 1);
    return true;
}

void HostWindow::remove(size_t index)
{
    // Copied, and erased from the stack before the page is closed: a close request that arrived
    // while closePage() runs would no longer find this entry and could not remove it twice.
    const Entry e = m_stack[index];
    m_stack.erase(m_stack.begin() + long(index));
    if (!e.widget)
        return;
    switch (e.kind) {
    case Entry::Module: HostBridge::instance().closePage(e.uniqueId); break;
    case Entry::Root:
        e.widget->hide(); // the module's own route stays with the module
        break;
    case Entry::Native:
        e.widget->hide();
        // Deletion is deferred because this can run inside the screen's own backTapped signal,
        // where deleting the sender at once would pull it away under its own call.
        e.widget->deleteLater();
        break;
    }
}

QWidget* HostWindow::topPage() const
{
    // Being const, this cannot prune, so it steps over entries whose widget is gone.
    for (auto it = m_stack.rbegin(); it != m_stack.rend(); ++it) {
        if (it->widget)
            return it->widget;
    }
    // Building home on first use is the only change a caller can see.
    return const_cast<HostWindow*>(this)->home();
}

void HostWindow::closeRequested(const CloseRequest& request)
{
    m_log.closeRequest(request);
    prune();
    // The id the module uses for its root page is learned here, even if that page is not on the
    // stack. Until then m_rootId is empty and a root entry carries no id.
    if (request.pageName == kRoute)
        m_rootId = request.uniqueId;
    // Searches from the top down. Module pages match by unique id, since several may share a name;
    // the root matches by its route alone, because its entry may have been made before the id was
    // known.
    for (size_t i = m_stack.size(); i-- > 0;) {
        const Entry& e = m_stack[i];
        const bool match = e.kind == Entry::Module
                               ? e.uniqueId == request.uniqueId
                               : e.kind == Entry::Root && request.pageName == kRoute;
        if (match) {
            noteClose(request.pageName, request.uniqueId, QStringLiteral("module"), request.result);
            remove(i);
            return;
        }
    }
    home()->setLastClose(
        QStringLiteral("Close request for %1 (%2) ignored: the host shows no such page.")
            .arg(request.pageName, request.uniqueId));
}

void HostWindow::noteClose(const QString& pageName, const QString& uniqueId, const QString& how,
                           const Value& result)
{
    m_log.closed(pageName, uniqueId, how, result);
    const QString who = how == QLatin1String("back") ? QStringLiteral("by the back gesture")
                                                     : QStringLiteral("at the module's request");
    const QString id = uniqueId.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(uniqueId);
    QString shown;
    // Turns the result into one readable line: null gives none, the string ok gives "ok" in
    // quotes, and an array of a.jpg and 3 gives a.jpg, 3 without quotes. An empty array shows as
    // [] so that it differs from no result.
    if (result.is_null())
        shown = QStringLiteral("none");
    else if (result.is_array()) {
        QStringList items;
        for (const Value& v : result)
            items << (v.is_string() ? QString::fromStdString(v.get<std::string>())
                                    : QString::fromStdString(v.dump()));
        shown = items.isEmpty() ? QStringLiteral("[]") : items.join(QStringLiteral(", "));
    } else if (result.is_string())
        shown = QStringLiteral("\"%1\"").arg(QString::fromStdString(result.get<std::string>()));
    else
        shown = QString::fromStdString(result.dump());
    home()->setLastClose(
        QStringLiteral("Last close: %1%2, %3.\nResult: %4").arg(pageName, id, who, shown));
}

void HostWindow::showNativeScreen(JumpKind kind, const QString& url)
{
    auto* screen = new NativeScreen(kind, url, this);
    connect(screen, &NativeScreen::backTapped, this, [this, screen] {
        // The screen is found by its pointer because its index may have changed since it was
        // pushed. A second tap before the deferred deletion finds no entry and does nothing.
        for (size_t i = 0; i < m_stack.size(); ++i) {
            if (m_stack[i].widget == screen) {
                remove(i);
                return;
            }
        }
    });
    push(Entry{Entry::Native, screen, NativeScreen::name(kind), QString()});
}

void HostWindow::pickPhoto(std::function<void(const QString& path)> done)
{
    auto* dialog = new QFileDialog(this, QStringLiteral("Camera: choose the photo to return"),
                                   QDir::homePath());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(
        QStringLiteral("Pictures (*.jpg *.jpeg *.png *.gif *.webp *.bmp *.heic *.heif)"));
    // Exactly one answer, whichever way the dialog ends.
    auto once = std::make_shared<std::function<void(const QString&)>>(std::move(done));
    auto answer = [once](const QString& path) {
        if (*once) {
            auto fn = std::move(*once);
            *once = nullptr;
            fn(path);
        }
    };
    connect(dialog, &QFileDialog::fileSelected, this,
            [answer](const QString& path) { answer(path); });
    connect(dialog, &QDialog::finished, this, [answer](int) { answer(QString()); });
    dialog->open();
}

QStringList HostWindow::stackNames() const
{
    QStringList names;
    for (const Entry& e : m_stack) {
        if (e.widget)
            names << e.pageName;
    }
    return names;
}

void HostWindow::prune()
{
    // A QPointer turns null by itself when its widget is destroyed. Erasing shifts positions, so
    // an index taken before this call must not be used after it.
    std::erase_if(m_stack, [](const Entry& e) { return e.widget.isNull(); });
}

} // namespace kelmoro::host
