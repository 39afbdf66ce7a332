// The application's own page scheme (ovapp://local/...), served from the embedded page table.
#include "core/assets.h"
#include "platform/gtk/shell.h"

namespace orvane::gtk {
namespace {

void finish(WebKitURISchemeRequest* request, int status, std::string body,
            std::string_view content_type) {
  // The MIME type and its charset go separately: WebKit reads the content type as a bare type.
  std::string_view mime = content_type.substr(0, content_type.find(';'));
  auto* data = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      data->data(), data->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, data);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, std::string(mime).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", std::string(content_type).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  Shell& s = *static_cast<Shell*>(data);
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  std::optional<Url> url = parse_url(uri != nullptr ? uri : "");
  if (url && url->host_text() == kAppHost && s.ctx != nullptr && s.ctx->assets != nullptr) {
    std::string path = url->path();
    if (std::optional<std::string> body = serve_asset(*s.ctx->assets, path)) {
      finish(request, 200, std::move(*body), content_type_for(path));
      return;
    }
  }
  finish(request, 404, "Not found", "text/plain; charset=utf-8");
}

}  // namespace

void register_app_scheme(Shell& s, WebKitWebContext* context) {
  const std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request, &s, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // A secure context, so its pages have the same web features as https pages, and fetch()
  // works within the scheme.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_display_isolated(security, scheme.c_str());
}

}  // namespace orvane::gtk
