// The script runs in an isolated world that nothing else runs in: the page's scripts share the
// document with it but none of its objects, so they can neither reach its message handler nor
// change what it reads. It reports only events the engine marks trusted, which only the user's
// own input makes; a frame of another site gets no script of ours at all.
#include "frame/press_watch.h"

#include <string>
#include <vector>

#include "base/json.h"
#include "core/settings.h"

namespace orvane {
namespace {

constexpr std::string_view kWorld = "ovpress";
constexpr std::string_view kHandlerName = "ovPress";

constexpr std::string_view kScriptBody = R"JS(
  if (!handler) return;
  const tell = (address) => {
    if (typeof address === 'string' && address) handler.postMessage(address);
  };
  const linkOf = (node) => {
    for (let n = node; n; n = n.parentNode) {
      if ((n instanceof HTMLAnchorElement || n instanceof HTMLAreaElement) && n.hasAttribute('href')) {
        return n;
      }
    }
    return null;
  };
  // A click, or the one the engine makes for Enter on a focused link.
  addEventListener('click', (event) => {
    if (!event.isTrusted || event.button !== 0) return;
    const link = linkOf(event.target);
    if (link) tell(link.href);
  }, true);
  // A form sent by its button or by Enter in one of its fields: the address it loads.
  addEventListener('submit', (event) => {
    if (!event.isTrusted || !(event.target instanceof HTMLFormElement)) return;
    const form = event.target, by = event.submitter;
    const action = by && by.hasAttribute('formaction') ? by.formAction : form.action;
    const method = by && by.hasAttribute('formmethod') ? by.formMethod : form.method;
    if (method === 'dialog') return;
    if (method !== 'get') {
      tell(action);
      return;
    }
    try {
      const address = new URL(action);
      address.hash = '';
      address.search = '';
      tell(address.href + '?' + new URLSearchParams(new FormData(form, by)).toString());
    } catch (e) {}
  }, true);
})();)JS";

std::vector<std::string> press_watch_documents() {
  const std::string domain(settings::kPortalDomain);
  return {"https://" + domain + "/*", "https://*." + domain + "/*"};
}

std::string press_watch_script() {
  return "(() => {\n  const handlers = window.webkit && window.webkit.messageHandlers;\n"
         "  const handler = handlers && handlers[" +
         to_compact(Json(kHandlerName)) + "];" + std::string(kScriptBody);
}

}  // namespace

void install_press_watch(App& app) {
  app.platform.set_press_watch({press_watch_script(), std::string(kWorld),
                                std::string(kHandlerName), press_watch_documents()});
}

}  // namespace orvane
