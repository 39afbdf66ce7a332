// The script runs in an isolated world that nothing else runs in: the page's scripts share the
// document with it but none of its objects, so they can neither reach its message handler nor
// change what it reads. It reports only what the user's own input on the link or button set
// off, with the frames around its document; a frame of another site gets no script of ours.
#include "frame/press_watch.h"

#include <string>
#include <vector>

#include "base/json.h"
#include "core/settings.h"

namespace orvane {
namespace {

// Assembles a page script that turns the user's click on a link or sending of a form into a JSON
// message, and hands it to the platform with its world, message handler and URL patterns. In the
// page, input listeners first note the path of elements the input was on. The click and submit
// listeners then accept an event only if it fits that note, and post the address, the kind of
// target, the document's own address and its ancestor origins. The script passes no judgement on
// those ancestors; that is left to whoever reads the message.
constexpr std::string_view kWorld = "ovpress";
// Used twice, when the platform is given the handler and when the script looks it up. Both must
// have the same name: otherwise the lookup yields nothing, the script returns at its first
// statement and no press is ever reported.
constexpr std::string_view kHandlerName = "ovPress";

constexpr std::string_view kScriptBody = R"JS(
  if (!handler) return;
  // The user's own input that may press something, from the input devices alone: the elements
  // it is on, until the task that delivers it ends. The engine marks trusted some events that a
  // page's script sets off too (a form's requestSubmit(), a button's or a label's click()); a
  // press counts only when such input on the very link or button, or in the form, came with it.
  let input = null;
  const note = (kind) => (event) => {
    if (!event.isTrusted) return;
    const mine = { kind, key: event.key, path: event.composedPath() };
    input = mine;
    setTimeout(() => { if (input === mine) input = null; }, 0);
  };
  addEventListener('mouseup', note('pointer'), true);
  addEventListener('pointerup', note('pointer'), true);
  addEventListener('touchend', note('pointer'), true);
  addEventListener('keydown', (event) => { if (event.key === 'Enter') note('key')(event); }, true);
  addEventListener('keyup', (event) => { if (event.key === ' ') note('key')(event); }, true);
  const on = (node) => input !== null && node !== null && input.path.includes(node);

  const ancestors = () => {
    if (window === window.top) return [];
    const origins = location.ancestorOrigins;
    return origins ? Array.from(origins) : null;
  };
  // Where a navigation with the given target goes, as far as this document can tell. A name is
  // a frame's, or a window's that the engine opens when no such frame or window exists yet.
  const into = (target) => {
    const name = (target || '').toLowerCase();
    if (name === '_blank') return 'new';
    if (name === '' || name === '_self') return window === window.top ? 'top' : 'frame';
    if (name === '_top') return 'top';
    if (name === '_parent') return window.parent === window.top ? 'top' : 'frame';
    return 'named';
  };
  // A form's own properties, read through its prototype: a field named "action" or "target"
  // stands in for them on the form itself.
  const formProperty = (name) => Object.getOwnPropertyDescriptor(HTMLFormElement.prototype, name).get;
  const formAction = formProperty('action');
  const formMethod = formProperty('method');
  const formTarget = formProperty('target');
  const hasAttribute = Element.prototype.hasAttribute;
  const baseTarget = () => {
    const base = document.querySelector('base[target]');
    return base ? base.target : '';
  };
  const tell = (event, href, target) => {
    input = null;  // one input, one press
    if (typeof href !== 'string' || !href) return;
    handler.postMessage(JSON.stringify({
      href, into: into(target), doc: location.href, ancestors: ancestors(),
    }));
    // A page that cancels what the press does by default (a router of its own) leaves nothing
    // waiting for a later load: whatever the press started has been asked about by then.
    setTimeout(() => { if (event.defaultPrevented) handler.postMessage('{}'); }, 0);
  };

  // A link, in the page or in a shadow root of it, SVG's included.
  const linkIn = (path) => {
    for (const n of path) {
      if ((n instanceof HTMLAnchorElement || n instanceof HTMLAreaElement) && n.hasAttribute('href')) {
        return n;
      }
      if (n instanceof SVGAElement && (n.hasAttribute('href') || n.hasAttribute('xlink:href'))) return n;
    }
    return null;
  };
  // A click, a tap, or the one the engine makes for Enter on a focused link.
  addEventListener('click', (event) => {
    if (!event.isTrusted || event.button !== 0) return;
    const link = linkIn(event.composedPath());
    if (!on(link) || link.hasAttribute('download')) return;
    if (link instanceof SVGAElement) {
      try {
        tell(event, new URL(link.href.baseVal, link.baseURI).href,
          link.target.baseVal || baseTarget());
      } catch (e) {}
      return;
    }
    tell(event, link.href, link.target || baseTarget());
  }, true);
  // A form sent by its button or by Enter in one of its fields: the address it loads.
  addEventListener('submit', (event) => {
    if (!event.isTrusted || !(event.target instanceof HTMLFormElement)) return;
    const form = event.target, by = event.submitter;
    const inField = input !== null && input.kind === 'key' && input.path.length > 0 &&
      input.path[0].form === form;
    if (!on(by) && !inField) return;
    const action = by && hasAttribute.call(by, 'formaction') ? by.formAction : formAction.call(form);
    const method = by && hasAttribute.call(by, 'formmethod') ? by.formMethod : formMethod.call(form);
    const target = by && hasAttribute.call(by, 'formtarget') ? by.formTarget
      : formTarget.call(form) || baseTarget();
    if (method === 'dialog') return;
    if (method !== 'get') {
      tell(event, action, target);
      return;
    }
    try {
      const address = new URL(action);
      address.hash = '';
      address.search = '';
      tell(event, address.href + '?' + new URLSearchParams(new FormData(form, by)).toString(),
        target);
    } catch (e) {}
  }, true);
})();)JS";

std::vector<std::string> press_watch_documents() {
  const std::string domain(settings::kPortalDomain);
  return {"https://" + domain + "/*", "https://*." + domain + "/*"};
}

std::string press_watch_script() {
  // The && chain leaves `handler` undefined where the page has no message handlers, instead of
  // throwing, and the body's first statement then ends the script. to_compact() writes the name as
  // a quoted string literal, so the lookup reads handlers["ovPress"]. The opening "(() => {" has
  // its counterpart at the end of kScriptBody, so change the two together.
  return "(() => {\n  const handlers = window.webkit && window.webkit.messageHandlers;\n"
         "  const handler = handlers && handlers[" +
         to_compact(Json(kHandlerName)) + "];" + std::string(kScriptBody);
}

}  // namespace

void install_press_watch(App& app) {
  // The values go by position: script, world, handler name, patterns. The first three are all
  // strings, so swapping two of them would still compile. The patterns alone keep the script to
  // the portal's documents, as the script itself never checks which host it runs on.
  app.platform.set_press_watch({press_watch_script(), std::string(kWorld),
                                std::string(kHandlerName), press_watch_documents()});
}

}  // namespace orvane
