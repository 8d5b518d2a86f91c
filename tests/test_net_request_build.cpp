// The pure parts of a request, without a network manager: where it goes,
// how its query and body are written, and the checks on headers and
// redirects that keep the host's cookie where it belongs.
#include "common/net/request_build.h"

#include <QtTest>

using namespace kelmoro;
using namespace kelmoro::net;

// Runs tables of inputs through the functions of request and compares the results with the exact
// text or bytes expected. Each _data function builds a table that Qt Test hands, row by row, to
// the function whose name it extends, which fetches the columns by name. Queries, maps and bodies
// stand in the tables as JSON text and pass through Value::parse first, so a row can tell null
// from an empty map. The test functions share no state and need no fixed order.
class NetRequestBuildTest : public QObject {
    Q_OBJECT
private slots:
    void target_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("url");
        // Both sides bring a slash here and one of them is dropped.
        QTest::newRow("joined with one slash") << "http://h/api/"
                                               << "/v1/x"
                                               << "null"
                                               << "http://h/api/v1/x";
        QTest::newRow("base without slash is joined as written") << "http://h/api"
                                                                 << "v1/x"
                                                                 << "null"
                                                                 << "http://h/apiv1/x";
        // The scheme is recognised in any letter case, and the address comes back with its
        // capitals unchanged.
        QTest::newRow("absolute URL ignores the base") << "http://h/"
                                                       << "HTTPS://o/p"
                                                       << "null"
                                                       << "HTTPS://o/p";
        // Only a web address may replace the base. Any other scheme is joined on as plain path
        // text, so the request still goes to host h.
        QTest::newRow("other schemes are paths") << "http://h/"
                                                 << "file:///etc/passwd"
                                                 << "null"
                                                 << "http://h/file:///etc/passwd";
        // A space is written as %20, not as the plus sign that some form encoders use.
        QTest::newRow("query added") << "http://h/"
                                     << "p"
                                     << R"({"a":1,"b":"x y"})"
                                     << "http://h/p?a=1&b=x%20y";
        QTest::newRow("query joins an existing one") << "http://h/"
                                                     << "p?k=1"
                                                     << R"({"a":2})"
                                                     << "http://h/p?k=1&a=2";
        // Whatever follows # is not sent to a server, so pairs appended at the very end would be
        // lost. They go in before "#top".
        QTest::newRow("query goes before the fragment") << "http://h/"
                                                        << "p#top"
                                                        << R"({"a":2})"
                                                        << "http://h/p?a=2#top";
        // The search for an existing query has to stop at the #. Counting the ? in "#x?y" would
        // join with & and give "p&a=2" instead of "p?a=2".
        QTest::newRow("a ? in the fragment is not a query") << "http://h/"
                                                            << "p#x?y"
                                                            << R"({"a":2})"
                                                            << "http://h/p?a=2#x?y";
        // An empty map must not leave a bare ? at the end.
        QTest::newRow("empty query map adds nothing") << "http://h/"
                                                      << "p"
                                                      << "{}"
                                                      << "http://h/p";
    }
    void target()
    {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(QString, query);
        QFETCH(QString, url);
        QCOMPARE(request::target(base, path, Value::parse(query.toStdString())), url);
    }

    void encodePairs_data()
    {
        QTest::addColumn<QString>("map");
        QTest::addColumn<QByteArray>("pairs");
        // Pairs keep the order in which the map was written: z stays ahead of a, with no sorting
        // by key.
        QTest::newRow("order kept, null left out")
            << R"({"z":1,"n":null,"a":true})" << QByteArray("z=1&a=true");
        // Null is skipped inside a list too, so three items give two pairs.
        QTest::newRow("list repeats its key") << R"({"k":[1,null,"b"]})" << QByteArray("k=1&k=b");
        // Keys are encoded as well as values; a raw & in "a&b" would split the pair in two. Text
        // outside ASCII is encoded byte by byte from UTF-8, so é becomes %C3%A9.
        QTest::newRow("reserved bytes encoded")
            << R"({"a&b":"c=d/é"})" << QByteArray("a%26b=c%3Dd%2F%C3%A9");
        QTest::newRow("map inside as JSON")
            << R"({"m":{"x":1}})" << QByteArray("m=%7B%22x%22%3A1%7D");
        // A list at the top level has no keys to write, so the result is empty.
        QTest::newRow("not a map") << R"([1,2])" << QByteArray();
    }
    void encodePairs()
    {
        QFETCH(QString, map);
        QFETCH(QByteArray, pairs);
        QCOMPARE(request::encodePairs(Value::parse(map.toStdString())), pairs);
    }

    void encodeBody_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QString>("sentType");
        QTest::addColumn<QByteArray>("bytes");
        // With null data the content type stays empty too, so no type is announced for a body that
        // does not exist.
        QTest::newRow("no data, no body") << "null"
                                          << ""
                                          << "" << QByteArray();
        // A text goes out as its UTF-8 bytes without JSON quotes, and an empty content type is
        // filled in to match the kind of data.
        QTest::newRow("text as it is") << R"("中 x")"
                                       << ""
                                       << "text/plain; charset=utf-8" << QByteArray("中 x");
        QTest::newRow("map as JSON")
            << R"({"a":[1,2.5]})"
            << ""
            << "application/json; charset=utf-8" << QByteArray(R"({"a":[1,2.5]})");
        // The form type is matched in any letter case and with a parameter after it, but the
        // caller's spelling is what gets sent.
        QTest::newRow("form type writes pairs")
            << R"({"a":"b c"})"
            << "Application/X-WWW-Form-Urlencoded; charset=utf-8"
            << "Application/X-WWW-Form-Urlencoded; charset=utf-8" << QByteArray("a=b%20c");
        // A list cannot be written as pairs, so its bytes are JSON while the type the caller set
        // stays as it is.
        QTest::newRow("form type with a list writes JSON")
            << R"([1])"
            << "application/x-www-form-urlencoded"
            << "application/x-www-form-urlencoded" << QByteArray("[1]");
        // The type set by the caller does not change how a text is written: x goes out bare, not
        // as "x" in quotes.
        QTest::newRow("set type kept for a text") << R"("x")"
                                                  << "application/json"
                                                  << "application/json" << QByteArray("x");
    }
    void encodeBody()
    {
        QFETCH(QString, data);
        QFETCH(QString, contentType);
        QFETCH(QString, sentType);
        QFETCH(QByteArray, bytes);
        const request::Body body =
            request::encodeBody(Value::parse(data.toStdString()), contentType);
        QCOMPARE(body.contentType, sentType);
        QCOMPARE(body.bytes, bytes);
    }

    void headerChecks()
    {
        QCOMPARE(request::headerValue(Value("a=b")), QByteArray("a=b"));
        QCOMPARE(request::headerValue(Value(12)), QByteArray("12"));
        QVERIFY(!request::hasLineBreakOrNul("sid=1; x=2"));
        // The length 3 is needed in the last sample: without it the QByteArray would end at the
        // NUL and hold just "a", which has nothing to find.
        for (const QByteArray& smuggled : {QByteArray("a\r\nX-Evil: 1"), QByteArray("a\nb"),
                                           QByteArray("a\rb"), QByteArray("a\0b", 3)})
            QVERIFY2(request::hasLineBreakOrNul(smuggled), smuggled.constData());
        for (const char* name : {"Cookie", "AUTHORIZATION", "proxy-authorization"})
            QVERIFY2(request::isCredentialHeader(name), name);
        // The whole name has to match, so a longer name that merely starts with Cookie does not
        // count.
        QVERIFY(!request::isCredentialHeader("Cookie2"));
    }

    void jsonMime_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<bool>("json");
        QTest::newRow("plain") << QByteArray("application/json") << true;
        // Space around the type and everything from the semicolon on are ignored in the
        // comparison.
        QTest::newRow("with charset, any case")
            << QByteArray(" Application/JSON; charset=utf-8") << true;
        QTest::newRow("a longer type") << QByteArray("application/jsonp") << false;
        // Only the exact type counts as JSON; a +json suffix is not enough.
        QTest::newRow("a suffix type") << QByteArray("application/problem+json") << false;
        QTest::newRow("text") << QByteArray("text/plain") << false;
    }
    void jsonMime()
    {
        QFETCH(QByteArray, type);
        QFETCH(bool, json);
        QCOMPARE(request::isJsonMime(type), json);
    }

    void origins_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        // Host names compare without regard to case, and a missing port stands for the scheme's
        // default, 80 for http and 443 for https.
        QTest::newRow("default port filled in") << "http://H.example/x"
                                                << "http://h.example:80/y" << true;
        QTest::newRow("https default port") << "https://h/"
                                            << "https://h:443/" << true;
        QTest::newRow("other port") << "http://h/"
                                    << "http://h:8080/" << false;
        QTest::newRow("other scheme") << "http://h/"
                                      << "https://h/" << false;
        QTest::newRow("other host") << "http://h/"
                                    << "http://g/" << false;
    }
    void origins()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(request::sameOrigin(QUrl(a), QUrl(b)), same);
        // These checks do not depend on the row and simply repeat with each one. 304 answers a
        // conditional request and names no new address, so it must not be followed.
        for (int status : {301, 302, 303, 307, 308})
            QVERIFY(request::isRedirectStatus(status));
        QVERIFY(!request::isRedirectStatus(304));
    }
};

// Supplies main(). The moc file comes after it because the class is defined in this source file,
// and the generated code needs to see that definition.
QTEST_MAIN(NetRequestBuildTest)
#include "test_net_request_build.moc"
