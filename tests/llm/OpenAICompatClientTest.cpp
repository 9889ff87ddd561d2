// The OpenAI-compatible client: base URLs, the requests it builds, and how
// it turns transport responses into documents or error texts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <llm/OpenAICompatClient.h>
#include <llm/PixInsightHttpTransport.h>
#include <requests/QuorvelProviderHeaders.h>

#include <stdexcept>

namespace {

using llm::ClientConfig;
using llm::HttpRequest;
using llm::HttpResponse;
using llm::OpenAICompatClient;

// Records the requests and answers with a fixed response.
class RecordingTransport : public llm::IHttpTransport {
public:
  // Returned by value from every Perform call, so one transport answers any number of requests
  // with the same response; a test that never sets it gets a default-constructed response.
  HttpResponse reply;
  // Copies of every request in call order. Tests read the method, URL, headers, body and time
  // limit from here, and an empty vector shows the client threw before it reached the transport.
  std::vector<HttpRequest> requests;

  // Records before answering, so a request counts as sent even when the client then rejects the
  // response.
  HttpResponse Perform(const HttpRequest& request) override {
    requests.push_back(request);
    return reply;
  }
};

// Only status and body are set. The remaining fields keep their defaults; the response cases below
// spell them out positionally after these two.
HttpResponse Ok(const std::string& body) {
  HttpResponse r;
  r.status = 200;
  r.body = body;
  return r;
}

// The message of the runtime_error that `call` throws, or "<no throw>".
template <class F>
std::string ThrownMessage(F call) {
  // Only std::runtime_error is caught. Any other exception type, such as the JSON library's own,
  // propagates and fails the test instead of yielding a message.
  try {
    call();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "<no throw>";
}

TEST(NormalizeBaseUrl, TrimsWhiteSpaceAndTrailingSlashes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"https://api.openai.com/v1", "https://api.openai.com/v1"},
      {" https://api.openai.com/v1/// ", "https://api.openai.com/v1"},
      {"\t\r\n\v\fhttp://h:1/v1/\n", "http://h:1/v1"},
      {"///", ""},
      {"   ", ""},
      {"", ""},
      {"http://h/a/ /", "http://h/a/ "}, // only trailing slashes go, inner blanks stay
      {"/ ", ""},
  };
  // The brackets make leading and trailing blanks visible in a failure message.
  for (const Case& c : cases) EXPECT_EQ(llm::NormalizeBaseUrl(c.in), c.out) << "input: [" << c.in << "]";
}

// Normalization strips the "//" and the blanks, then the client adds back exactly one slash, so
// "models" and "chat/completions" are appended without a doubled or missing separator.
TEST(OpenAICompatClient, RequestUrlEndsInOneSlashBeforeThePath) {
  RecordingTransport transport;
  transport.reply = Ok(R"({"data":[]})");
  ClientConfig config;
  config.baseUrl = "  http://127.0.0.1:9/v1//  ";
  OpenAICompatClient client(transport, config);
  EXPECT_EQ(client.NormalizedBaseUrl(), "http://127.0.0.1:9/v1/");
  // ListModels sends a GET with an empty body; ChatCompletions then sends a POST.
  client.ListModels();
  client.ChatCompletions(nlohmann::json::object());
  ASSERT_EQ(transport.requests.size(), 2u);
  EXPECT_EQ(transport.requests[0].method, "GET");
  EXPECT_EQ(transport.requests[0].url, "http://127.0.0.1:9/v1/models");
  EXPECT_EQ(transport.requests[0].body, "");
  EXPECT_EQ(transport.requests[1].method, "POST");
  EXPECT_EQ(transport.requests[1].url, "http://127.0.0.1:9/v1/chat/completions");
}

// Each of these normalizes to an empty string, and NormalizedBaseUrl then stays empty rather than
// becoming a lone "/".
TEST(OpenAICompatClient, EmptyBaseUrlThrowsWithoutCallingTheTransport) {
  for (const char* base : {"", "///", "  / "}) {
    RecordingTransport transport;
    ClientConfig config;
    config.baseUrl = base;
    OpenAICompatClient client(transport, config);
    EXPECT_EQ(client.NormalizedBaseUrl(), "");
    // Both calls throw the same text before building a request, which the empty request list
    // confirms below.
    EXPECT_EQ(ThrownMessage([&] { client.ListModels(); }), "Endpoint URL is required.") << base;
    EXPECT_EQ(ThrownMessage([&] { client.ChatCompletions(nlohmann::json::object()); }), "Endpoint URL is required.");
    EXPECT_TRUE(transport.requests.empty());
  }
}

// Authorization is sent only with a nonempty key, and Content-Type only on completions. Configured
// extra lines come before the provider lines, openrouter adds its title line even without a key,
// and gemini with the key "g" sends it twice: as a bearer token and in x-goog-api-key.
TEST(OpenAICompatClient, HeaderLinesPerCallKeyAndProvider) {
  using P = pcl::QuorvelSettings;
  struct Case {
    P::Provider provider;
    std::string key;
    std::vector<std::string> extra; // configured before the provider lines
    std::vector<std::string> models;
    std::vector<std::string> completion;
  } cases[] = {
      {P::openai, "sk-1", {}, {"Authorization: Bearer sk-1"}, {"Content-Type: application/json", "Authorization: Bearer sk-1"}},
      {P::openai, "", {}, {}, {"Content-Type: application/json"}},
      {P::openrouter, "k", {}, {"Authorization: Bearer k", "X-Title: Quorvel"},
       {"Content-Type: application/json", "Authorization: Bearer k", "X-Title: Quorvel"}},
      {P::openrouter, "", {}, {"X-Title: Quorvel"}, {"Content-Type: application/json", "X-Title: Quorvel"}},
      {P::openai_compat, "", {}, {}, {"Content-Type: application/json"}},
      {P::gemini, "g", {}, {"Authorization: Bearer g", "x-goog-api-key: g"},
       {"Content-Type: application/json", "Authorization: Bearer g", "x-goog-api-key: g"}},
      {P::gemini, "", {}, {}, {"Content-Type: application/json"}},
      // Empty extra lines are not sent; the others keep their order after the standard lines.
      {P::openai, "", {"B: 2", "", "A: 1"}, {"B: 2", "A: 1"}, {"Content-Type: application/json", "B: 2", "A: 1"}},
  };
  for (const Case& c : cases) {
    RecordingTransport transport;
    transport.reply = Ok("{}");
    ClientConfig config;
    config.baseUrl = "http://h/v1";
    config.apiKey = c.key;
    config.extraHeaders = c.extra;
    // Applying the provider to the config before the client is built puts the provider lines after
    // any configured extras.
    pcl::QuorvelApplyProviderHeaders(config, c.provider);
    OpenAICompatClient client(transport, config);
    client.ListModels();
    client.ChatCompletions(nlohmann::json::object());
    ASSERT_EQ(transport.requests.size(), 2u);
    EXPECT_EQ(transport.requests[0].headers, c.models) << "provider " << c.provider << " key [" << c.key << "]";
    EXPECT_EQ(transport.requests[1].headers, c.completion) << "provider " << c.provider << " key [" << c.key << "]";
    // The config sets no time limit, so the request carries the 60-second limit the client uses by
    // default.
    EXPECT_EQ(transport.requests[0].timeoutSeconds, 60);
  }
}

TEST(OpenAICompatClient, CompletionBodyIsCompactWithSortedKeys) {
  RecordingTransport transport;
  transport.reply = Ok("{}");
  ClientConfig config;
  config.baseUrl = "http://h";
  OpenAICompatClient client(transport, config);
  nlohmann::json body = {{"stream", false}, {"model", "m"}, {"messages", {{{"role", "user"}, {"content", "Größe"}}}}};
  client.ChatCompletions(body);
  ASSERT_EQ(transport.requests.size(), 1u);
  EXPECT_EQ(transport.requests[0].body, "{\"messages\":[{\"content\":\"Größe\",\"role\":\"user\"}],\"model\":\"m\",\"stream\":false}");
}

// The lone byte E9 is not valid UTF-8, so serializing the body throws nlohmann's type_error before
// any request is recorded.
TEST(OpenAICompatClient, InvalidUtf8InTheBodyRaisesTheJsonLibrarysError) {
  RecordingTransport transport;
  ClientConfig config;
  config.baseUrl = "http://h";
  OpenAICompatClient client(transport, config);
  nlohmann::json body = {{"content", std::string("caf\xE9")}};
  EXPECT_THROW(client.ChatCompletions(body), nlohmann::json::type_error);
  EXPECT_TRUE(transport.requests.empty());
}

// Each unpaired UTF-16 surrogate becomes U+FFFD, the three bytes EF BF BD, so the text serializes
// without the error shown in the test above.
TEST(OpenAICompatClient, LoneSurrogateInHostTextBecomesValidUtf8) {
  const pcl::String text(u"a\xD800z\xDC00");
  const std::string utf8 = pcl::ToStdString(text);
  EXPECT_EQ(utf8, "a\xEF\xBF\xBDz\xEF\xBF\xBD");
  RecordingTransport transport;
  transport.reply = Ok("{}");
  ClientConfig config;
  config.baseUrl = "http://h";
  OpenAICompatClient client(transport, config);
  EXPECT_NO_THROW(client.ChatCompletions({{"content", utf8}}));
}

// Each case runs through both ListModels and ChatCompletions, which share one set of rules. A
// transport failure wins even over a 200. A status of 400 or more yields the provider's
// error.message or "HTTP error N", with the not-JSON or nesting text appended when the body can't
// be read. Anything below 400 must parse as a document. Nesting is checked before any parse.
TEST(OpenAICompatClient, ResponseRules) {
  struct Case {
    const char* name;
    HttpResponse response;
    std::string error; // expected exception text; empty: a document is returned
    bool errorIsPrefix;
  } cases[] = {
      {"transport failure with text", {0, "", "Connection refused", true}, "Connection refused", false},
      {"transport failure without text", {0, "", "", true}, "Network request failed.", false},
      {"failure wins over a good status", {200, "{}", "Transfer aborted", true}, "Transfer aborted", false},
      {"401 with error.message", {401, R"({"error":{"message":"Bad key","type":"auth"}})", "", false}, "Bad key", false},
      {"404 with an empty object", {404, "{}", "", false}, "HTTP error 404", false},
      {"400 with non-string message", {400, R"({"error":{"message":5}})", "", false}, "HTTP error 400", false},
      {"400 with error as a string", {400, R"({"error":"nope"})", "", false}, "HTTP error 400", false},
      {"502 with an HTML page keeps its status", {502, "<html>Bad gateway</html>", "", false},
       "HTTP error 502: <Error response not JSON>", false},
      {"503 with an empty body keeps its status", {503, "", "", false}, "HTTP error 503: <Error response not JSON>", false},
      {"200 with an empty body", {200, "", "", false}, "Response JSON parse error: ", true},
      {"399 with HTML is not an error status", {399, "<html>", "", false}, "Response JSON parse error: ", true},
      {"200 with a document", {200, R"({"data":[{"id":"m"}]})", "", false}, "", false},
      {"200 nested too deeply", {200, R"({"data":[{"id":"m"}],"x":)" + std::string(100000, '[') + std::string(100000, ']') + "}", "", false},
       "The provider's reply is nested too deeply.", false},
      {"200 nested within the limit", {200, std::string(256, '[') + std::string(256, ']'), "", false}, "", false},
      {"500 nested too deeply keeps its status", {500, std::string(100000, '{'), "", false},
       "HTTP error 500: The provider's reply is nested too deeply.", false},
  };
  for (const Case& c : cases) {
    RecordingTransport transport;
    transport.reply = c.response;
    ClientConfig config;
    config.baseUrl = "http://h";
    OpenAICompatClient client(transport, config);
    // Call 0 lists models and call 1 requests a completion, so one case table covers both methods.
    for (int call = 0; call < 2; ++call) {
      std::string message = ThrownMessage([&] {
        if (call == 0)
          client.ListModels();
        else
          client.ChatCompletions(nlohmann::json::object());
      });
      // An empty expected text means success; a prefix match covers parse errors whose tail is the
      // JSON library's own message.
      if (c.error.empty())
        EXPECT_EQ(message, "<no throw>") << c.name;
      else if (c.errorIsPrefix)
        EXPECT_EQ(message.rfind(c.error, 0), 0u) << c.name << ": " << message;
      else
        EXPECT_EQ(message, c.error) << c.name;
    }
  }
  // Beyond not throwing, the parsed document comes back with its contents, here data[0].id of the
  // fixed reply.
  RecordingTransport transport;
  transport.reply = Ok(R"({"data":[{"id":"m"}]})");
  ClientConfig config;
  config.baseUrl = "http://h";
  EXPECT_EQ(OpenAICompatClient(transport, config).ListModels()["data"][0]["id"], "m");
}

TEST(OpenAICompatClient, CompletionHandsBackTheReplyAsReceived) {
  RecordingTransport transport;
  const std::string body = "{ \"choices\" : [ ],\n  \"id\":\"\\u00e9\" }";
  transport.reply = Ok(body);
  ClientConfig config;
  config.baseUrl = "http://h";
  std::string received = "stale";
  const nlohmann::json document = OpenAICompatClient(transport, config).ChatCompletions(nlohmann::json::object(), &received);
  EXPECT_EQ(received, body);
  EXPECT_EQ(document["id"], "\xC3\xA9");
}

// Only a string at error.message is returned. Any other parseable JSON yields an empty message,
// and a body that fails to parse as a whole, trailing text included, yields the not-JSON marker.
TEST(ExtractOpenAIErrorMessage, Shapes) {
  struct Case {
    std::string body, message;
  } cases[] = {
      {R"({"error":{"message":"Rate limited"}})", "Rate limited"},
      {R"({"error":{"message":""}})", ""},
      {R"({"error":{"code":429}})", ""},
      {R"({"message":"top level"})", ""},
      {R"([1,2])", ""},
      {"", "<Error response not JSON>"},
      {"<html></html>", "<Error response not JSON>"},
      {R"({"error":{"message":"x"}} trailing)", "<Error response not JSON>"},
  };
  for (const Case& c : cases) EXPECT_EQ(llm::ExtractOpenAIErrorMessage(c.body), c.message) << c.body;
}

// Lines are joined with single line feeds and empty ones are dropped, so three inputs with one
// empty give "A: 1\nB: 2".
TEST(JoinHeaders, SkipsEmptyLinesAndWidensBytes) {
  EXPECT_EQ(llm::pixinsight::JoinHeaders({"A: 1", "", "B: 2"}), pcl::String("A: 1\nB: 2"));
  EXPECT_EQ(llm::pixinsight::JoinHeaders({}), pcl::String());
  // UTF-8 bytes are widened one by one, not decoded, so the host sends them unchanged.
  const pcl::String joined = llm::pixinsight::JoinHeaders({"X: \xC3\xA9"});
  // "X: " is three units and each of the two UTF-8 bytes adds one more, for five; decoding would
  // have given four.
  ASSERT_EQ(joined.Length(), 5u);
  EXPECT_EQ(joined[3], char16_t(0xC3));
  EXPECT_EQ(joined[4], char16_t(0xA9));
}

} // namespace
