// Fuzzes what the HTTP client does with a response body: the bounded parse
// every body goes through, the decoded response's text forms, and the
// envelope read of requestR, from the body as text and as a decoded value.
// Each step refuses or reads; none may crash, and a value that is accepted
// must survive copying, writing back and reading again unchanged.
#include "common/json/bounded_parse.h"
#include "common/net/dio_util.h"

#include <cstdlib>

using namespace kelmoro;

namespace {

void readEnvelope(const net::Response& response)
{
    const auto read = net::DioUtil::readEnvelope(response);
    if (const auto* resp = std::get_if<net::BaseRespR>(&read))
        (void)resp->text();
    else
        (void)std::get<net::ClientError>(read).text();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    net::Response response;
    response.statusCode = 200;
    response.body = QByteArray(text.data(), qsizetype(size));

    std::optional<Value> decoded;
    try {
        decoded = json::parseBounded(text);
    } catch (const json::ParseError& e) {
        // The place named lies in the text or just past its end.
        if (e.byte() > size + 1)
            std::abort();
    }
    if (decoded) {
        const Value copy = *decoded;
        // Strings the parser accepts are valid UTF-8, so a strict write-back succeeds.
        const std::string written =
            copy.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
        if (json::parseBounded(written) != copy)
            std::abort();
        response.json = copy;
        (void)response.text();
        (void)response.data();
        readEnvelope(response); // as the client hands over a decoded body
        response.json.reset();
    }
    readEnvelope(response); // as text
    return 0;
}
