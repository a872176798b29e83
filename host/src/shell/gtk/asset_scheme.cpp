/*
 * Answers the web view's requests for the program's own scheme from assets held in memory.
 * register_asset_scheme installs serve_asset as the callback, which WebKit then runs for each
 * request. An address that is foreign or matches no asset ends in a not-found error; otherwise the
 * bytes go out as a stream with status 200 and headers.
 */
#include "asset_scheme.h"

#include <string>

#include "shell/page_assets.h"
#include "shell/permissions.h"

namespace quorvane {
namespace {

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto asset = is_program_address(uri)
                   ? find_page_asset(webkit_uri_scheme_request_get_path(request))
                   : std::nullopt;
  if (!asset) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page asset: %s", uri);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The bytes live in the program image for its whole life: no copy, no free.
  GInputStream* stream = g_memory_input_stream_new_from_data(
      asset->bytes.data(), static_cast<gssize>(asset->bytes.size()), nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->bytes.size()));
  // A string of its own, because the C calls below need NUL-terminated text.
  std::string content_type(asset->content_type);
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  // fetch() sees only the headers, not the content type set above.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  // The response takes over the headers, so they are not released here; the response and stream
  // references are ours and are dropped at the end.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context) {
  std::string scheme(program_scheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_asset, nullptr, nullptr);
}

}  // namespace quorvane
