// Serves the embedded page files to the web view under app://main.

#include "app_impl.h"
#include "shell/asset_server.h"

// GLib's cast macros (G_CALLBACK, WEBKIT_WEB_VIEW, ...) are C casts.
#pragma GCC diagnostic ignored "-Wold-style-cast"

namespace shell {

void App::Impl::serve(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<Impl*>(self)->serve_request(request);
}

void App::Impl::serve_request(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto served = is_own_page_address(uri != nullptr ? uri : "")
                    ? serve_asset(context.page_files, context.config.content_security_policy,
                                  path != nullptr ? path : "")
                    : base::Result<ServedAsset, std::string>(
                          base::fail("asset not found: " + std::string(uri ? uri : "")));
  if (!served) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // WebKit does not decode a Content-Encoding for custom schemes, so the
  // bytes go out as they were in the page folder.
  GBytes* bytes = g_bytes_new(served->bytes.data(), served->bytes.size());
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(served->bytes.size())));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_response_set_content_type(response.get(), served->mime_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // With nosniff, WebKit refuses a style sheet unless the header map
  // itself carries the type.
  soup_message_headers_append(headers, "Content-Type", served->mime_type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (served->content_security_policy) {
    soup_message_headers_append(headers, "Content-Security-Policy",
                                served->content_security_policy->c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace shell
