/*
 * Streams an HTTPS response into the caller's sink, with a new curl handle for each call. stream()
 * sets the options and keeps a Transfer on its stack; during curl_easy_perform curl hands header
 * lines to append_header and body pieces to pass_body, which share that Transfer. The sink gets
 * the head before the first piece, or after the transfer if there was no body. Failures inside the
 * callbacks are only noted there, and stream() throws them once curl has returned, so a sink may
 * have received part of a body before the exception.
 */
#include <curl/curl.h>

#include <exception>
#include <memory>
#include <string>

#include "../http_client.h"
#include "../platform_error.h"

namespace quorvane {
namespace {

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// What the callbacks and stream() share for one request. It owns neither the handle nor the sink;
// both must outlive curl_easy_perform.
struct Transfer {
  Transfer(CURL* curl, HttpResponseSink& sink, std::uint64_t max_body_bytes)
      : curl(curl), sink(sink), max_body_bytes(max_body_bytes) {}

  CURL* curl;
  HttpResponseSink& sink;
  std::uint64_t max_body_bytes;
  HttpResponseHead head;
  bool begun = false;
  // Counts only the bytes the sink has accepted.
  std::uint64_t received = 0;
  bool too_large = false;
  // What the sink threw, kept to be thrown again once curl has returned.
  std::exception_ptr sink_failure;

  void begin_once() {
    if (begun) return;
    // Set before the sink is called, so a begin that throws is not repeated.
    begun = true;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    head.status = static_cast<int>(status);
    sink.begin(head);
  }
};

// Taking fewer bytes than offered ends the transfer. No exception may pass
// through curl.
std::size_t pass_body(char* data, std::size_t size, std::size_t count, void* transfer_data) {
  auto& transfer = *static_cast<Transfer*>(transfer_data);
  const std::size_t length = size * count;
  try {
    transfer.begin_once();
    // The limit itself is allowed: with a maximum of 100 and 90 received, a piece of 10 passes,
    // while one of 11 is refused whole. The check is needed beside curl's own limit because a
    // response may come without a Content-Length.
    if (transfer.received + length > transfer.max_body_bytes) {
      transfer.too_large = true;
      return 0;
    }
    transfer.sink.append(std::string_view(data, length));
  } catch (...) {
    transfer.sink_failure = std::current_exception();
    return 0;
  }
  transfer.received += length;
  return length;
}

// Keeps the headers of the last response only: a redirect starts a new set.
std::size_t append_header(char* data, std::size_t size, std::size_t count, void* transfer) {
  auto& headers = static_cast<Transfer*>(transfer)->head.headers;
  const std::string_view line(data, size * count);
  // After a 302 with a Location header, the status line of the following 200 clears the list, so
  // that Location does not reach the sink.
  if (line.starts_with("HTTP/")) {
    headers.clear();
    return size * count;
  }
  const auto colon = line.find(':');
  // The blank line that ends the headers has no colon. It still has to be reported as taken, or
  // curl would abort the transfer.
  if (colon == std::string_view::npos) return size * count;
  std::string_view value = line.substr(colon + 1);
  const auto first = value.find_first_not_of(" \t");
  const auto last = value.find_last_not_of(" \t\r\n");
  // " text/html" with its line ending becomes "text/html".
  value =
      first == std::string_view::npos ? std::string_view{} : value.substr(first, last - first + 1);
  headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  return size * count;
}

class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(std::optional<std::string> ca_file) : ca_file_(std::move(ca_file)) {
    // Runs once per process, for the first client; the result is kept, so after a failure later
    // clients throw as well.
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (initialised != CURLE_OK) throw PlatformError("Die Netzwerkbibliothek fehlt.");
  }

  void stream(const std::string& url, const HttpHeaders& headers, std::uint64_t max_body_bytes,
              HttpResponseSink& sink) override {
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) throw PlatformError("Die Verbindung konnte nicht vorbereitet werden.");
    std::unique_ptr<curl_slist, HeaderListDeleter> header_list;
    for (const auto& [name, value] : headers) {
      // On failure curl returns null and leaves the old list alone; header_list still owns it and
      // frees it.
      curl_slist* extended = curl_slist_append(header_list.get(), (name + ": " + value).c_str());
      if (!extended) throw PlatformError("Die Verbindung konnte nicht vorbereitet werden.");
      // The old head begins the extended list: handed over, not freed.
      static_cast<void>(header_list.release());
      header_list.reset(extended);
    }

    CURL* handle = curl.get();
    Transfer transfer(handle, sink, max_body_bytes);
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // curl does not copy this list, so header_list has to live until the transfer is over.
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    // Redirects are held to https as well, so a server cannot lead the request to plain http.
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (ca_file_) curl_easy_setopt(handle, CURLOPT_CAINFO, ca_file_->c_str());
    // A silent server must not hold the worker thread for ever.
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 30L);
    // Less than 1 byte per second for 60 seconds ends the transfer. There is no limit on the total
    // time, so a slow but steady download may finish.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, 60L);
    // Keeps curl from using signals for its timeouts, which would affect the whole process and its
    // other threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // Refuses a Content-Length above the limit before the body is read.
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_body_bytes));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, pass_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, append_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);

    const CURLcode result = curl_easy_perform(handle);
    // Comes first: a callback that returns 0 also makes curl report a write error, which would
    // hide the sink's own exception.
    if (transfer.sink_failure) std::rethrow_exception(transfer.sink_failure);
    if (result == CURLE_FILESIZE_EXCEEDED || transfer.too_large) {
      throw PlatformError(body_too_large_text(max_body_bytes));
    }
    if (result != CURLE_OK) {
      std::string text = std::string("Die Anfrage ist gescheitert: ") +
                         (error[0] ? error : curl_easy_strerror(result));
      // An unknown issuer, a self-signed certificate, an expired one or one for
      // another name alike.
      if (result == CURLE_PEER_FAILED_VERIFICATION) throw UntrustedCertificate(text);
      throw PlatformError(text);
    }
    transfer.begin_once();  // a response without a body
  }

 private:
  std::optional<std::string> ca_file_;
};

}  // namespace

std::unique_ptr<HttpClient> make_http_client(std::optional<std::string> ca_file) {
  return std::make_unique<CurlHttpClient>(std::move(ca_file));
}

}  // namespace quorvane
