#include "services/sign_in.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "base/json.h"
#include "core/data_files.h"
#include "core/spaces.h"
#include "core/state_map.h"
#include "services/policies.h"

namespace orvane {
namespace {

bool expired(const PendingSignIn& pending, std::uint64_t now) {
  // A time ahead of the clock is no hand-off of ours (or the clock went back): not kept.
  return pending.at_ms > now || now - pending.at_ms > kSignInWaitMs;
}

// A hand-off as it may be kept: a return to the sign-in callback, and no text a return link
// could not carry.
bool keepable(const PendingSignIn& pending) {
  return is_sign_in_callback(pending.return_to) &&
         pending.return_to.href().size() <= kMaxAddressBytes &&
         (!pending.state || pending.state->size() <= kMaxAddressBytes);
}

Json to_json(const std::vector<PendingSignIn>& list) {
  Json out = Json::array();
  for (const PendingSignIn& pending : list) {
    Json entry = {{"at", pending.at_ms}, {"to", pending.return_to.href()}};
    if (pending.state) entry["state"] = *pending.state;
    out.push_back(std::move(entry));
  }
  return out;
}

// The file is outside input: any entry that is not one we would have written is dropped.
std::optional<PendingSignIn> from_json(const Json& entry) {
  const Json* at = find_key(entry, "at");
  const Json* to = find_key(entry, "to");
  const Json* state = find_key(entry, "state");
  if (!at || !at->is_number_unsigned() || !to || !to->is_string()) return std::nullopt;
  if (state && !state->is_string()) return std::nullopt;
  auto url = parse_page_address(to->get_ref<const std::string&>());
  if (!url) return std::nullopt;
  PendingSignIn pending{std::move(*url), std::nullopt, at->get<std::uint64_t>()};
  if (state) pending.state = state->get<std::string>();
  if (!keepable(pending)) return std::nullopt;
  return pending;
}

std::vector<PendingSignIn> read_pending(const std::filesystem::path& path) {
  std::vector<PendingSignIn> out;
  auto list = read_json_file(path, kMaxSignInFileBytes);
  if (!list || !list->is_array()) return out;
  for (const Json& entry : *list) {
    if (auto pending = from_json(entry)) out.push_back(std::move(*pending));
  }
  // Oldest first: the newest are kept.
  if (out.size() > kMaxPendingSignIns) {
    out.erase(out.begin(), out.end() - static_cast<std::ptrdiff_t>(kMaxPendingSignIns));
  }
  return out;
}

// Runs `change` on the waiting hand-offs, read from the data folder at the first use of the run,
// the expired ones dropped. `change` says whether it changed them; any change is written back
// (after the lock is released) so that a restart sees what this run left.
template <class F>
void change_pending(App& app, std::uint64_t now, F&& change) {
  auto path = data_file_path(app, kSignInFileName);
  std::optional<std::vector<PendingSignIn>> stored;
  if (!app.state.pending_sign_ins.with([](auto& pending) { return pending.has_value(); })) {
    stored = path ? read_pending(*path) : std::vector<PendingSignIn>{};
  }
  auto text = app.state.pending_sign_ins.with([&](auto& pending) -> std::optional<std::string> {
    if (!pending) pending = std::move(stored).value_or(std::vector<PendingSignIn>{});
    bool changed = std::erase_if(*pending, [&](const auto& p) { return expired(p, now); }) > 0;
    changed = change(*pending) || changed;
    if (!changed) return std::nullopt;
    return to_compact(to_json(*pending));
  });
  if (text && path) replace_file(*path, *text);
}

}  // namespace

void record_sign_in(App& app, const Url& return_to, std::optional<std::string> state) {
  const std::uint64_t now = now_ms(app);
  PendingSignIn pending{return_to, std::move(state), now};
  // Such a hand-off could never be matched.
  if (!keepable(pending)) return;
  change_pending(app, now, [&](std::vector<PendingSignIn>& list) {
    list.push_back(std::move(pending));
    if (list.size() > kMaxPendingSignIns) list.erase(list.begin());
    return true;
  });
}

std::optional<Url> take_sign_in_return(App& app, const Url& link) {
  const std::optional<std::string> state = first_form_value(link, "state");
  std::optional<Url> taken;
  change_pending(app, now_ms(app), [&](std::vector<PendingSignIn>& list) {
    auto newest_where = [&](auto pred) { return std::find_if(list.rbegin(), list.rend(), pred); };
    auto match = newest_where([&](const PendingSignIn& p) { return state && p.state == state; });
    // A hand-off without a state has nothing to compare: it admits one return.
    if (match == list.rend()) match = newest_where([](const PendingSignIn& p) { return !p.state; });
    if (match == list.rend()) return false;
    taken = std::move(match->return_to);
    list.erase(std::next(match).base());
    return true;
  });
  return taken;
}

}  // namespace orvane
