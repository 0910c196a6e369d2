#include "Platform/HttpClient.hpp"

#include <gtest/gtest.h>
#include "support/LoopbackServer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace iridane {
namespace {

TEST(HttpClientTest, SendsAndReceivesOverRealHttp) {
  std::string seenBody, seenHeader, seenMethod;
  testing::LoopbackServer server([&](httplib::Server& routes) {
    routes.Post("/echo", [&](const httplib::Request& request, httplib::Response& response) {
      seenBody = request.body;
      seenHeader = request.get_header_value("X-Essai");
      seenMethod = request.method;
      response.status = 201;
      response.set_header("X-Reponse", "oui");
      response.set_content("{\"texte\":\"réponse\"}", "application/json");
    });
    routes.Get("/absent", [](const httplib::Request&, httplib::Response& response) { response.status = 404; });
  });

  HttpRequest request;
  request.method = "POST";
  request.url = server.address() + "/echo";
  request.headers = {{"X-Essai", "valeur"}, {"content-type", "application/json"}};
  request.body = "{\"a\":\"é\"}";
  const auto response = HttpClient::standard()->send(request);
  EXPECT_EQ(response.status, 201);
  EXPECT_EQ(response.body, "{\"texte\":\"réponse\"}");
  EXPECT_EQ(response.headers.at("x-reponse"), "oui");
  EXPECT_EQ(seenBody, "{\"a\":\"é\"}");
  EXPECT_EQ(seenHeader, "valeur");
  EXPECT_EQ(seenMethod, "POST");

  HttpRequest missing;
  missing.url = server.address() + "/absent";
  EXPECT_EQ(HttpClient::standard()->send(missing).status, 404);
}

TEST(HttpClientTest, AContentTypeIsSentOnlyWhenTheCallerGivesOne) {
  struct Seen {
    bool hasType;
    std::string type;
    std::string length;
  };
  std::vector<Seen> seen;
  testing::LoopbackServer server([&](httplib::Server& routes) {
    routes.Post("/", [&](const httplib::Request& request, httplib::Response&) {
      seen.push_back({request.has_header("Content-Type"), request.get_header_value("Content-Type"),
                      request.get_header_value("Content-Length")});
    });
  });
  const struct {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
  } cases[] = {
      {{}, ""},
      {{}, "x=1"},
      {{{"Content-Type", "application/json"}}, "{}"},
  };
  for (const auto& c : cases) {
    HttpRequest request;
    request.method = "POST";
    request.url = server.address() + "/";
    request.headers = c.headers;
    request.body = c.body;
    EXPECT_EQ(HttpClient::standard()->send(request).status, 200);
  }
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_FALSE(seen[0].hasType);
  EXPECT_EQ(seen[0].length, "0");
  EXPECT_FALSE(seen[1].hasType);
  EXPECT_EQ(seen[1].length, "3");
  EXPECT_EQ(seen[2].type, "application/json");
}

// A server on 127.0.0.1 that accepts each connection and closes it without a word.
class SilentServer {
 public:
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    ::listen(fd_, 4);
    thread_ = std::thread([this] {
      const int connection = ::accept(fd_, nullptr, nullptr);
      if (connection >= 0) {
        char buffer[4096];
        [[maybe_unused]] const auto got = ::recv(connection, buffer, sizeof buffer, 0);
        ::close(connection);
      }
    });
  }
  ~SilentServer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
  std::thread thread_;
};

TEST(HttpClientTest, TransportFailuresAreDescribedInFrenchOnly) {
  const int closedPort = [] {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return static_cast<int>(ntohs(address.sin_port));
  }();
  SilentServer silent;
  const struct {
    std::string url;
    std::string message;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(closedPort) + "/", "Erreur réseau : connexion au serveur impossible."},
      {"http://127.0.0.1:" + std::to_string(silent.port()) + "/",
       "Erreur réseau : le serveur a fermé la connexion sans répondre."},
      {"gopher://127.0.0.1/", "Erreur réseau : adresse du service invalide."},
  };
  for (const auto& c : cases) {
    HttpRequest request;
    request.url = c.url;
    try {
      HttpClient::standard()->send(request);
      ADD_FAILURE() << c.url << " answered";
    } catch (const HttpTransportError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

TEST(HttpClientTest, TransportFailuresThrowAFrenchErrorWithoutTheRequest) {
  // A port nobody listens on: bind one without listening, note it, close it.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  const int port = ntohs(address.sin_port);
  ::close(fd);
  HttpRequest request;
  request.method = "POST";
  request.url = "http://127.0.0.1:" + std::to_string(port) + "/";
  request.headers = {{"x-api-key", "sk-secret"}};
  request.body = "mot de passe";
  request.timeout = std::chrono::seconds(10);
  try {
    HttpClient::standard()->send(request);
    FAIL() << "a closed port answered";
  } catch (const HttpTransportError& error) {
    const std::string text = error.what();
    EXPECT_EQ(text.rfind("Erreur réseau : ", 0), 0u) << text;
    EXPECT_EQ(text.find("sk-secret"), std::string::npos);
    EXPECT_EQ(text.find("mot de passe"), std::string::npos);
  }
}

TEST(HttpClientTest, OnlyHttpsOrThisMachineMayCarrySecrets) {
  for (const char* allowed : {"https://api.anthropic.com", "https://bsky.social/xrpc", "http://127.0.0.1:8080",
                              "http://localhost/xrpc", "http://[::1]:9000", "HTTPS://exemple.fr"}) {
    EXPECT_TRUE(isAllowedServiceAddress(allowed)) << allowed;
  }
  for (const char* refused : {"http://api.anthropic.com", "http://127.0.0.1.evil.fr", "http://localhost.evil.fr/",
                              "ftp://exemple.fr", "https://", "api.anthropic.com", ""}) {
    EXPECT_FALSE(isAllowedServiceAddress(refused)) << refused;
  }
}

}  // namespace
}  // namespace iridane
