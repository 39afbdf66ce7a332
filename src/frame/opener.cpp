#include "frame/opener.h"

#include "core/spaces.h"

namespace orvane {

bool opener_allows(const Url& url, bool user_gesture) {
  if (url.scheme == "http" || url.scheme == "https") return url.host && !url.host->empty();
  if (url.scheme == "mailto" || url.scheme == "tel") return user_gesture;
  return false;
}

bool open_external_url(App& app, std::string_view address, bool user_gesture) {
  auto url = parse_page_address(address);
  if (!url || !opener_allows(*url, user_gesture)) return false;
  // The serialised form: the system gets the address exactly as we read it.
  return app.platform.open_external(url->href());
}

}  // namespace orvane
