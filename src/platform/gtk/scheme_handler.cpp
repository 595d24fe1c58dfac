/*
 * Answers the app's scheme from memory: registration hands WebKit the setup's address, which comes
 * back with each request, and the setup's callback supplies the body or nothing.
 */
#include "platform/gtk/scheme_handler.hpp"

#include <optional>

namespace dorvelle::platform::gtk {
namespace {

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const WebSetup& setup = *static_cast<const WebSetup*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<SchemeResponse> answer;
  if (setup.serve) answer = setup.serve(path ? path : "/");
  // Reached with no callback set as well as with no answer from it; the request is finished with
  // an error either way, so the load does not hang.
  if (!answer) {
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    return;
  }
  const gssize length = static_cast<gssize>(answer->body.size());
  // Copies the body, since WebKit may read the stream after this function returns and the answer
  // is destroyed.
  g_autoptr(GBytes) bytes = g_bytes_new(answer->body.data(), answer->body.size());
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_content_type(response, answer->content_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace

void register_scheme(WebKitWebContext* context, const WebSetup& setup) {
  // The cast only fits the gpointer parameter, as the handler reads the setup as const; with no
  // destroy notify, WebKit never frees it.
  webkit_web_context_register_uri_scheme(context, setup.scheme.c_str(), serve,
                                         const_cast<WebSetup*>(&setup), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, setup.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, setup.scheme.c_str());
}

}  // namespace dorvelle::platform::gtk
