#include "webkit_page_port.h"

#include <cstdio>
#include <memory>

namespace quorvane {
namespace {

// The engine compiles each function once and splits one string instead of
// lexing a megabyte of string literals.
constexpr const char* text_function = "window.__quorvane_host.text(message);";
constexpr const char* json_function = "window.__quorvane_host.json(message);";

// What the page did not get (it was being replaced, or has no bridge script)
// is the channel's to post again: a batch goes again to the next document, an
// answer died with the page that asked.
void on_call_finished(GObject* web_view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(web_view),
                                                                          result, &error);
  if (value != nullptr) g_object_unref(value);
  if (error != nullptr) {
    std::fprintf(stderr, "a message did not reach the page: %s\n", error->message);
    g_error_free(error);
  }
}

}  // namespace

void WebKitPagePort::post_text(const PageBatches::Text& text) { call(text_function, text); }

// An answer the page cannot get (no UTF-8 text) leaves its call open, as a page
// gone would.
void WebKitPagePort::post_json(const std::string& json) {
  if (g_utf8_validate(json.data(), static_cast<gssize>(json.size()), nullptr) == FALSE) return;
  call(json_function, std::make_shared<const std::string>(json));
}

void WebKitPagePort::call(const char* function, const PageBatches::Text& text) {
  if (web_view_ == nullptr) return;
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  // A batch is valid UTF-8 without NUL already (see log_lines_text), and so is
  // an answer by now: the variant shares the buffer instead of validating and
  // copying a megabyte again.
  auto* shared = new PageBatches::Text(text);
  g_variant_builder_add(
      &arguments, "{sv}", "message",
      g_variant_new_from_data(
          G_VARIANT_TYPE_STRING, (*shared)->c_str(), (*shared)->size() + 1, TRUE,
          +[](gpointer owned) { delete static_cast<PageBatches::Text*>(owned); }, shared));
  // The web view reads the arguments but does not sink their floating
  // reference: without a reference of our own every message would stay in
  // memory.
  GVariant* argument_dictionary = g_variant_ref_sink(g_variant_builder_end(&arguments));
  webkit_web_view_call_async_javascript_function(web_view_, function, -1, argument_dictionary,
                                                 nullptr, nullptr, nullptr, on_call_finished,
                                                 nullptr);
  g_variant_unref(argument_dictionary);
}

}  // namespace quorvane
