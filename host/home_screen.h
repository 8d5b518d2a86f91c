#pragma once

#include <kelmoro/kelmoro_host.h>

#include <QString>
#include <QWidget>

#include <map>

class QLabel;
class QPlainTextEdit;

namespace kelmoro::host {

// One page the home screen offers: its name, what it is, and parameters that work.
struct HomeEntry {
    QString page;       // a page name, or "/" for the module's own route
    QString title;      // what the page shows, in the app's words
    Value sampleParams; // null for "/", which takes none
};

// The host app's own first screen: the module's pages with editable JSON
// parameters, each opened through the module, and what became of the page
// that closed last.
class HomeScreen : public QWidget {
    Q_OBJECT
public:
    // `platform` names the platform fact the host reports ("iOS", "Android").
    HomeScreen(const QString& apiOrigin, const QString& platform, QWidget* parent = nullptr);

    // The five pages and "/", with samples that open against the demo API.
    static std::vector<HomeEntry> entries(const QString& apiOrigin);

    // Shows a problem under the entry of `page` (empty clears it).
    void setEntryError(const QString& page, const QString& message);
    // Records what became of a page that went away.
    void setLastClose(const QString& text);
    QString lastClose() const;

signals:
    void openRequested(const QString& page, const kelmoro::Value& params);

private:
    QWidget* entryCard(const HomeEntry& entry);
    void openEntry(const QString& page);

    struct EntryWidgets {
        QPlainTextEdit* params = nullptr;
        QLabel* error = nullptr;
    };
    std::map<QString, EntryWidgets> m_entries;
    QLabel* m_lastClose = nullptr;
};

} // namespace kelmoro::host
