// HTTPS GET for the updater through WinHTTP, which checks certificates and host
// names against the system's trust store unless told otherwise (it never is here).
#include <windows.h>
#include <winhttp.h>

#include <app_info.h>

#include "../http_client.h"
#include "../platform_error.h"
#include "windows_text.h"

namespace quorvane {
namespace {

// Owns one WinHTTP handle; null, not INVALID_HANDLE_VALUE, marks a failed open. Copying is deleted
// because two owners would close the same handle twice. stream declares session, connection and
// request in that order, so they close in reverse, also when an exception leaves it.
class InternetHandle {
 public:
  explicit InternetHandle(HINTERNET handle) : handle_(handle) {}
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  ~InternetHandle() {
    if (handle_ != nullptr) WinHttpCloseHandle(handle_);
  }
  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HINTERNET handle_;
};

// Must be called directly after the failed WinHTTP call, before another call can overwrite the
// thread's last error. A certificate failure gets its own exception type, so a caller can tell it
// from other failures.
[[noreturn]] void fail(std::string_view what) {
  const bool untrusted = GetLastError() == ERROR_WINHTTP_SECURE_FAILURE;
  std::string text = last_error_text("Die Anfrage ist gescheitert (" + std::string(what) + ")");
  if (untrusted) throw UntrustedCertificate(text);
  throw PlatformError(text);
}

// "Name: value" lines of the final response (WinHTTP has followed any redirect).
HttpHeaders response_headers(HINTERNET request) {
  // This first call is expected to fail: with no buffer it only leaves the needed byte count in
  // size. If it fails for another reason, size stays 0 and the second call reports the error.
  DWORD size = 0;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                      WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
  std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                           raw.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
    fail("headers");
  }
  // size counts bytes, not characters, and after success leaves out the terminator: 200 bytes
  // become 100 characters.
  raw.resize(size / sizeof(wchar_t));
  HttpHeaders headers;
  std::wstring_view rest(raw);
  while (!rest.empty()) {
    // "HTTP/1.1 200 OK\r\nETag: x\r\n\r\n" yields the single pair ETag and x; the empty closing
    // line has no colon and is skipped like the status line.
    const auto end = rest.find(L"\r\n");
    const std::wstring_view line = rest.substr(0, end);
    rest = end == std::wstring_view::npos ? std::wstring_view{} : rest.substr(end + 2);
    const auto colon = line.find(L':');
    if (colon == std::wstring_view::npos) continue;  // the status line
    std::wstring_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == L' ' || value.front() == L'\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == L' ' || value.back() == L'\t'))
      value.remove_suffix(1);
    // Text that cannot be converted becomes empty instead of failing the response. Repeated names
    // stay separate entries, in the order received.
    headers.emplace_back(to_utf8(line.substr(0, colon)).value_or(""), to_utf8(value).value_or(""));
  }
  return headers;
}

class WinHttpClient final : public HttpClient {
 public:
  // Calls sink.begin once, then sink.append for each piece of the body, and returns normally only
  // at its end. An exception can come after some pieces were delivered, so the sink may then hold
  // a partial body. The status is passed on unjudged: a 404 reaches the sink like a 200.
  void stream(const std::string& url, const HttpHeaders& headers, std::uint64_t max_body_bytes,
              HttpResponseSink& sink) override {
    const std::wstring wide_url = to_wide_or_throw(url, "the address");
    URL_COMPONENTS parts{};
    // A length of -1 with a null pointer asks for a pointer into wide_url instead of a copy. The
    // parts are therefore not terminated, must be read with their lengths, and need wide_url to
    // stay alive.
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wide_url.c_str(), 0, 0, &parts)) {
      throw PlatformError("Die Adresse ist ungueltig: " + url);
    }
    if (parts.nScheme != INTERNET_SCHEME_HTTPS) {
      throw PlatformError("Nur https-Adressen sind erlaubt: " + url);
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    // The query arrives apart from the path: "/a?b=1" comes as "/a" and "?b=1".
    const std::wstring path = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                              std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);

    const std::wstring agent = to_wide_or_throw(
        std::string(app_info::product_name) + "/" + std::string(app_info::version), "the agent");
    InternetHandle session(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                       WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) fail("session");
    // A silent server must not hold the worker thread for ever.
    WinHttpSetTimeouts(session.get(), 0, 30'000, 60'000, 60'000);
    // Redirects are followed, but not from https to http; the scheme check above sees only the
    // first address.
    DWORD redirects = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
    WinHttpSetOption(session.get(), WINHTTP_OPTION_REDIRECT_POLICY, &redirects, sizeof redirects);

    InternetHandle connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
    if (!connection) fail("connect");
    // WINHTTP_FLAG_SECURE is what turns TLS on; the port number alone does not.
    InternetHandle request(WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr,
                                              WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                              WINHTTP_FLAG_SECURE));
    if (!request) fail("request");

    std::wstring header_block;
    for (const auto& [name, value] : headers) {
      header_block += to_wide_or_throw(name + ": " + value, "a header") + L"\r\n";
    }
    // The length is in characters, not bytes. The response must be received before the status and
    // headers can be queried.
    if (!WinHttpSendRequest(
            request.get(),
            header_block.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : header_block.c_str(),
            static_cast<DWORD>(header_block.size()), WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request.get(), nullptr)) {
      fail("send");
    }

    HttpResponseHead head;
    DWORD status = 0;
    DWORD status_size = sizeof status;
    if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size,
                             WINHTTP_NO_HEADER_INDEX)) {
      fail("status");
    }
    head.status = static_cast<int>(status);
    head.headers = response_headers(request.get());
    // A Content-Length above the limit is refused before the body is read.
    if (const auto length = head.header("Content-Length");
        length && !length->empty() &&
        length->find_first_not_of("0123456789") == std::string::npos &&
        (length->size() > 19 || std::stoull(*length) > max_body_bytes)) {
      // Nineteen digits fit in 64 bits, so std::stoull cannot overflow; longer numbers are refused
      // unparsed. A missing or non-numeric length passes here and is left to the count below.
      throw PlatformError(body_too_large_text(max_body_bytes));
    }
    sink.begin(head);
    char buffer[64 * 1024];
    std::uint64_t received = 0;
    for (;;) {
      DWORD got = 0;
      if (!WinHttpReadData(request.get(), buffer, sizeof buffer, &got)) fail("read");
      if (got == 0) return;
      // Checked before the append, so the sink gets at most max_body_bytes. With a limit of
      // 100000, a piece of 65536 passes and a following 40000 throws; a body of exactly the limit
      // is accepted.
      if (received + got > max_body_bytes) throw PlatformError(body_too_large_text(max_body_bytes));
      received += got;
      sink.append(std::string_view(buffer, got));
    }
  }
};

}  // namespace

// Trusting an extra certificate file is a test hook of the Linux client; on
// Windows trust comes from the certificate store, so a request for it is refused
// rather than silently ignored.
std::unique_ptr<HttpClient> make_http_client(std::optional<std::string> ca_file) {
  if (ca_file) throw PlatformError("A certificate file cannot be trusted on this system.");
  return std::make_unique<WinHttpClient>();
}

}  // namespace quorvane
