// The bridge: calls from the page to the program, answers and events back.

#include <nlohmann/json.hpp>

#include "app_impl.h"

// GLib's cast macros (G_CALLBACK, WEBKIT_WEB_VIEW, ...) are C casts.
#pragma GCC diagnostic ignored "-Wold-style-cast"

namespace shell {

gboolean App::Impl::on_message(WebKitUserContentManager*, JSCValue* value,
                               WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<Impl*>(self)->receive(value, reply);
  // TRUE tells WebKit the message is handled, even when the answer comes later through a kept
  // reply.
  return TRUE;
}

void App::Impl::receive(JSCValue* value, WebKitScriptMessageReply* reply) {
  const char* page = webkit_web_view_get_uri(view);
  // Checked for each message, because the view's address can change between two of them.
  if (page == nullptr || !is_own_page_address(page)) {
    webkit_script_message_reply_return_error_message(reply, "refused: not the launcher's page");
    return;
  }
  // Values with no JSON form, such as undefined, give null here and are passed on as empty text.
  GCharPtr message(jsc_value_to_json(value, 0));
  auto call = read_page_call(message ? message.get() : "", context.grants);
  if (!call) {
    webkit_script_message_reply_return_error_message(reply, call.error().c_str());
    return;
  }
  switch (call->kind) {
    case PageCallKind::Command:
      if (automation_compiled_in() && context.allow_automation &&
          call->name == kMainLoopGapCommand) {
        if (!main_loop_probe) main_loop_probe = std::make_unique<MainLoopProbe>();
        return reply_json(reply, jsc_value_get_context(value), main_loop_probe->read_and_restart());
      }
      return run_command(*call, value, reply);
    case PageCallKind::Listen:
      // Numbers start at 1 and are not reused. No listener is recorded, since deliver hands events
      // to the page's one dispatch function.
      return reply_json(reply, jsc_value_get_context(value), std::to_string(next_listener++));
    case PageCallKind::Unlisten:
      return reply_json(reply, jsc_value_get_context(value), "null");
    case PageCallKind::Emit:
      deliver(call->name, call->payload_json);
      return reply_json(reply, jsc_value_get_context(value), "null");
    case PageCallKind::EmitTo:
      // An event for another label is dropped, yet the page still gets null as its answer.
      if (call->target == window_config().label) deliver(call->name, call->payload_json);
      return reply_json(reply, jsc_value_get_context(value), "null");
  }
}

void App::Impl::run_command(const PageCall& call, JSCValue* value,
                            WebKitScriptMessageReply* reply) {
  auto waiting = std::make_unique<PendingReply>();
  // The reference keeps the reply usable after on_message returns; PendingReply's destructor gives
  // it back.
  waiting->reply = webkit_script_message_reply_ref(reply);
  waiting->context.reset(JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))));
  waiting->command = call.name;
  const std::uint64_t id = next_reply++;
  // Stored before the handler runs, as the handler may answer before it returns.
  pending[id] = std::move(waiting);

  auto slot = std::make_shared<Responder::Slot>();
  slot->app = state;
  slot->id = id;
  slot->command = call.name;
  try {
    handler(call.name, call.args_json, Responder(std::move(slot)));
  } catch (...) {
    // If the handler had answered before it threw, the id is gone from pending and this does
    // nothing.
    answer(id, AnswerKind::Error, "command " + call.name + " failed");
  }
}

void App::Impl::reply_json(WebKitScriptMessageReply* reply, JSCContext* js,
                           const std::string& json) {
  // The text is checked first because JavaScriptCore would raise an exception in the page's
  // context for malformed JSON.
  JSCValue* out =
      nlohmann::json::accept(json) ? jsc_value_new_from_json(js, json.c_str()) : nullptr;
  if (out == nullptr) {
    webkit_script_message_reply_return_error_message(reply, "the reply is not JSON");
    return;
  }
  webkit_script_message_reply_return_value(reply, out);
  g_object_unref(out);
}

void App::Impl::answer(std::uint64_t id, AnswerKind kind, const std::string& text) {
  auto it = pending.find(id);
  if (it == pending.end()) return;
  // Taken out of the map before replying, so a second answer for the same id finds nothing and a
  // reply is used once at most. The local pointer releases it when this returns.
  std::unique_ptr<PendingReply> reply = std::move(it->second);
  pending.erase(it);
  if (kind == AnswerKind::Value) {
    reply_json(reply->reply, reply->context.get(), text);
  } else {
    webkit_script_message_reply_return_error_message(reply->reply, text.c_str());
  }
}

void App::Impl::deliver(const std::string& event, const std::string& payload_json) {
  // The name and the payload go in as string arguments and the page
  // parses the payload: nothing the core sends is ever run as code.
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "name", "s", event.c_str());
  g_variant_dict_insert(&args, "payload", "s", payload_json.c_str());
  // The -1 says the body ends at its null byte, and the null world name selects the page's own
  // script world, where window.__quennithDispatch lives. The floating variant from
  // g_variant_dict_end is taken over by the call.
  webkit_web_view_call_async_javascript_function(
      view, kDispatchBody, -1, g_variant_dict_end(&args), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        // Finishing the call collects its result and error, both of which are owned here and must
        // be freed.
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (value != nullptr) g_object_unref(value);
        if (error != nullptr) g_error_free(error);  // no page listening: dropped
      },
      nullptr);
}

}  // namespace shell
