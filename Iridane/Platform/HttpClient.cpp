/*
 * Implements HttpClient with libcurl. Each send makes a fresh easy handle and header list, both
 * held in unique_ptrs so they are freed on every return or throw, sets the options, and lets two
 * callbacks fill the response body and the lower-cased headers as data arrives. A transport
 * failure becomes an HttpTransportError with a French description, while any HTTP status, error
 * statuses included, comes back as a normal response. standard() shares one client for the whole
 * process, and libcurl's global setup runs once through a once_flag.
 */
#include "HttpClient.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <string_view>

namespace iridane {

namespace {

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The body arrives in chunks; returning the full size tells libcurl every byte was taken, since
// any smaller count aborts the transfer.
std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

std::size_t writeHeader(char* data, std::size_t size, std::size_t count, void* target) {
  auto& headers = *static_cast<std::map<std::string, std::string>*>(target);
  const std::string line(data, size * count);
  // Each status line starts a fresh set, so only the final response's headers remain.
  if (line.rfind("HTTP/", 0) == 0) {
    headers.clear();  // a new response (after a redirect or a 100 Continue)
  } else if (const auto colon = line.find(':'); colon != std::string::npos) {
    auto value = line.substr(colon + 1);
    const auto start = value.find_first_not_of(" \t");
    const auto end = value.find_last_not_of(" \t\r\n");
    // Names are lower-cased so lookups ignore case, and a repeated header keeps its last value.
    // Example: "Content-Type:  text/plain\r\n" stores content-type = "text/plain"; a value of only
    // blanks stores "". Lines without a colon, such as the blank end line, are skipped.
    headers[lowerCase(line.substr(0, colon))] = start == std::string::npos ? "" : value.substr(start, end - start + 1);
  }
  return size * count;
}

// The transport failure in French words; libcurl's own texts are English, so none is quoted.
std::string describe(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return "adresse du serveur introuvable";
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "adresse du proxy introuvable";
    case CURLE_COULDNT_CONNECT:
      return "connexion au serveur impossible";
    case CURLE_OPERATION_TIMEDOUT:
      return "le serveur n'a pas répondu à temps";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return "connexion sécurisée impossible (certificat du serveur refusé ou échange chiffré échoué)";
    case CURLE_GOT_NOTHING:
      return "le serveur a fermé la connexion sans répondre";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
      return "la connexion a été coupée pendant l'échange";
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
      return "réponse du serveur illisible";
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "adresse du service invalide";
    case CURLE_OUT_OF_MEMORY:
      return "mémoire insuffisante";
    default:
      return "échec de la requête (code " + std::to_string(static_cast<int>(code)) + ")";
  }
}

bool hasHeader(const HttpRequest& request, std::string_view name) {
  // The comparison lower-cases only the request's names, so `name` must be given in lower case.
  return std::any_of(request.headers.begin(), request.headers.end(),
                     [&](const auto& header) { return lowerCase(header.first) == name; });
}

class CurlHttpClient final : public HttpClient {
 public:
  CurlHttpClient() {
    static std::once_flag initialised;
    // libcurl's global setup must run before any handle and not concurrently, hence once per
    // process.
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  }

  HttpResponse send(const HttpRequest& request) override {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) throw HttpTransportError("Erreur réseau : échec de la requête.");
    HttpResponse response;
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers)
      headers = curl_slist_append(headers, (name + ": " + value).c_str());
    // No "Expect: 100-continue" round trip before bodies.
    headers = curl_slist_append(headers, "Expect:");
    // libcurl would call every POST a form; the type is the caller's, and a request without
    // a body has none.
    if (!hasHeader(request, "content-type")) headers = curl_slist_append(headers, "Content-Type:");
    // libcurl reads this list during curl_easy_perform, so it must live until that call returns,
    // which holding it in this scope ensures.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers, curl_slist_free_all);

    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    // The method is sent as given, so any verb works; whether a body goes out is decided by the
    // branch below.
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.method == "GET") {
      curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    } else {
      // libcurl reads the body from the request's own buffer, which stays alive because perform
      // returns before send does; the explicit size lets the body hold zero bytes.
      curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
      curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    // Connecting is capped at 30 s even when the whole request may take longer. Example: a 60000
    // ms timeout gives a 30000 ms connect limit, a 5000 ms one gives 5000.
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, std::min(30000L, static_cast<long>(request.timeout.count())));
    // Without signals libcurl's time-outs do not rely on SIGALRM, which is needed when several
    // threads send at once.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);  // never carry credentials elsewhere
    // An empty string advertises every encoding libcurl supports and has it decode the body before
    // writeBody sees it.
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, writeHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &response.headers);

    const CURLcode code = curl_easy_perform(handle);
    if (code != CURLE_OK) {
      throw HttpTransportError("Erreur réseau : " + describe(code) + ".");
    }
    long status = 0;
    // Stays 0 when the answer had no HTTP status.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    return response;
  }
};

}  // namespace

std::shared_ptr<HttpClient> HttpClient::standard() {
  static const std::shared_ptr<HttpClient> client = std::make_shared<CurlHttpClient>();
  return client;
}

bool isAllowedServiceAddress(const std::string& url) {
  const std::string lower = lowerCase(url);
  if (lower.rfind("https://", 0) == 0) return lower.size() > 8;
  if (lower.rfind("http://", 0) != 0) return false;
  const std::string rest = lower.substr(7);
  for (const char* host : {"127.0.0.1", "localhost", "[::1]"}) {
    const std::string name(host);
    if (rest.rfind(name, 0) == 0 &&
        (rest.size() == name.size() || rest[name.size()] == ':' || rest[name.size()] == '/')) {
      return true;
    }
  }
  return false;
}

}  // namespace iridane
