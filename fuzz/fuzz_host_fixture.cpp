// Fuzzes the demo API's fixture lookup with arbitrary request targets: as the
// server hands them over (the target decoded from the request line) and as
// raw paths. Whatever it finds is a file inside the fixture folder, however
// the path is spelled, and links in the folder do not lead it out.
#include "demo_api.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdint>
#include <cstdlib>

using namespace kelmoro::host;

namespace {
void write(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        std::abort();
}

// DIR with fixtures, a file right outside it, and links inside that point out.
struct Tree {
    QTemporaryDir base;
    QString dir;
    QString root; // canonical, for the check

    Tree()
    {
        if (!base.isValid())
            std::abort();
        dir = base.filePath("fixtures");
        write(base.filePath("outside.json"), R"({"status": 200, "body": "outside"})");
        write(base.filePath("fixtures.json"), R"({"status": 200, "body": "beside"})");
        write(dir + "/api/v1/reputations.json", R"({"status": 200, "body": 1})");
        write(dir + "/api/v1/survey_question/report.json", R"({"status": 200, "body": 2})");
        write(dir + "/a b/%41.json", R"({"status": 200, "body": 3})");
        QFile::link(base.filePath("outside.json"), dir + "/api/out.json");
        QFile::link(base.path(), dir + "/api/up");
        QFile::link(dir + "/api/v1/reputations.json", dir + "/api/inside.json");
        root = QFileInfo(dir).canonicalFilePath();
    }
};

void check(const Tree& tree, const QString& path)
{
    const FixtureLookup found = DemoApi::lookupFixture(tree.dir, path);
    if (found.kind != FixtureLookup::Found)
        return;
    const QFileInfo file(found.file);
    if (!file.isFile() || !file.canonicalFilePath().startsWith(tree.root + QLatin1Char('/')))
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const Tree tree;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // As the server hands it over: the target of the request line, decoded.
    const QUrl url = QUrl::fromEncoded("http://127.0.0.1/" + bytes, QUrl::TolerantMode);
    check(tree, url.path(QUrl::FullyDecoded));
    // And as raw text, in case a caller passes a path it decoded itself.
    check(tree, QStringLiteral("/") + QString::fromUtf8(bytes));
    return 0;
}
