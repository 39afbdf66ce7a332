// Watch script of the hidden watch view: polls the portal for the unread notifications, the
// palette's project index and the latest published version, and reports them with ov_notes.
(function () {
  'use strict';
  if (window.__ovVeille) return;

  // Only on the portal's home host; elsewhere (a sign-in page, say) the native side reloads the
  // view at the portal after a while.
  var HOSTS = ['@OV_HOME_HOST@'.toLowerCase(), '@OV_STAGING_HOME_HOST@'.toLowerCase()];
  if (HOSTS.indexOf(String(location.hostname).toLowerCase()) < 0) return;
  window.__ovVeille = true;

  var INDEX_AGE = 60000; // a request without an age
  var INDEX_POLL_AGE = 600000;
  var VERSION_AGE = 3600000;
  var MAX_NOTES = 20;

  var vAt = 0;
  var iAt = 0;
  var iLang = 'fr';

  function noop() {}

  function bridge() {
    var b = window.__ovInvoke;
    return typeof b === 'function' ? b : null;
  }

  function report(args) {
    var b = bridge();
    if (!b) return;
    try {
      Promise.resolve(b('ov_notes', args)).then(null, noop);
    } catch (e) {}
  }

  function token() {
    try {
      return sessionStorage.getItem('ov_hub_idt') || '';
    } catch (e) {
      return '';
    }
  }

  // A request carrying the token: never followed through a redirect, which could hand the token
  // to another host.
  function api(path, tok) {
    return fetch(path, {
      cache: 'no-store',
      redirect: 'error',
      headers: { Authorization: 'Bearer ' + tok },
    });
  }

  function isList(v) {
    return Object.prototype.toString.call(v) === '[object Array]';
  }

  // A note for the native side, or null for an item it cannot key.
  function note(item) {
    var id = item.id;
    if (typeof id === 'number') {
      if (!isFinite(id)) return null;
      id = String(id);
    } else if (typeof id !== 'string') {
      return null;
    }
    var text = null;
    if (isList(item.text)) {
      text = [];
      for (var i = 0; i < item.text.length; i++) text.push(String(item.text[i]));
    }
    return { id: id, text: text, url: typeof item.url === 'string' ? item.url : null };
  }

  window.__ovIndex = function (age) {
    var tok = token();
    var now = Date.now();
    if (!tok || !bridge() || now - iAt < (age || INDEX_AGE)) return;
    iAt = now;
    api('/api/home/index?lang=' + encodeURIComponent(iLang), tok)
      .then(function (r) {
        // Signed out: the palette's list empties.
        if (r.status === 401) return { items: [] };
        return r.ok ? r.json() : null;
      })
      .then(function (data) {
        if (data && isList(data.items)) report({ index: data.items });
      })
      .then(null, noop);
  };

  window.__ovPoll = function (lang) {
    if (lang && lang !== iLang) {
      iLang = lang;
      iAt = 0;
    }
    window.__ovIndex(INDEX_POLL_AGE);

    var now = Date.now();
    if (bridge() && now - vAt > VERSION_AGE) {
      vAt = now;
      fetch('/desktop.json', { cache: 'no-store' })
        .then(function (r) {
          return r.ok ? r.json() : null;
        })
        .then(function (data) {
          if (data && data.version) report({ update: String(data.version) });
        })
        .then(null, noop);
    }

    var tok = token();
    if (!tok || !bridge()) return;
    api('/api/notifications?lang=' + encodeURIComponent(lang || 'fr'), tok)
      .then(function (r) {
        if (r.status === 401) {
          // The portal renews its sign-in on a fresh load.
          location.reload();
          return null;
        }
        return r.ok ? r.json() : null;
      })
      .then(function (data) {
        if (!data) return;
        var items = isList(data.items) ? data.items : [];
        var notes = [];
        for (var i = 0; i < items.length && notes.length < MAX_NOTES; i++) {
          var item = items[i];
          if (!item || typeof item !== 'object' || item.read_at) continue;
          var n = note(item);
          if (n) notes.push(n);
        }
        report({ unread: data.unread || 0, items: notes });
      })
      .then(null, noop);
  };
})();
