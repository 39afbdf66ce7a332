// Page integration script of the portal views: injected at document start into every page of
// the content, space, detail and page-window views, in the page's own world. It reports the
// page's state to the native side (ov_state) and offers the hooks that the native side calls.
(function boot() {
  'use strict';

  // Some engines run init scripts before the root element exists; nothing can be installed
  // until it does.
  if (!document.documentElement) {
    var wait = new MutationObserver(function () {
      if (!document.documentElement) return;
      wait.disconnect();
      boot();
    });
    wait.observe(document, { childList: true });
    return;
  }

  if (window.__ovDesktop) return;
  window.__ovDesktop = true;

  // ---------------------------------------------------------------------------------------------
  // Bridge

  function noop() {}

  // The bridge refuses commands this view may not send; pages ignore failed calls.
  function inv(name, args) {
    var bridge = window.__ovInvoke;
    if (typeof bridge !== 'function') return Promise.resolve();
    try {
      return Promise.resolve(bridge(name, args || {})).then(null, noop);
    } catch (e) {
      return Promise.resolve();
    }
  }

  var mac = String(navigator.userAgent).indexOf('Macintosh') >= 0;

  // The macOS web view ignores window.print(); the portal's reports print through it.
  if (mac) {
    window.print = function () {
      inv('ov_print');
    };
  }

  // Replaced at build time with the portal domain of this build.
  var DOMAIN = '@OV_PORTAL_DOMAIN@'.toLowerCase();

  function onPortal(host) {
    host = String(host || '').toLowerCase();
    return host === DOMAIN || host.slice(-DOMAIN.length - 1) === '.' + DOMAIN;
  }

  // Pages of other sites (a payment page, say) get nothing more.
  if (!onPortal(location.hostname)) return;

  // ---------------------------------------------------------------------------------------------
  // Flags, cookies and root classes

  function cookie(name) {
    try {
      var m = new RegExp('(?:^|; )' + name + '=(\\w+)').exec(document.cookie);
      return m ? m[1] : null;
    } catch (e) {
      return null;
    }
  }

  function setCookie(name, value) {
    try {
      document.cookie =
        name + '=' + value + '; domain=' + DOMAIN + '; path=/; max-age=31536000; samesite=lax';
    } catch (e) {}
  }

  var root = document.documentElement;
  var pane = !!window.__ovPane;
  var solo = !!window.__ovSolo;
  var content = !pane && !solo;
  var space = location.hostname.split('.')[0];
  var dense = cookie('ov_desk_dense') === '1';
  var paneOn = cookie('ov_desk_pane') !== '0';
  var sideOn = cookie('ov_desk_side') !== '0';

  // Forced toggles: an unchanged class must not rewrite the attribute, or the document
  // observer would wake again.
  function marks() {
    root.classList.toggle('ov-h-' + space, true);
    root.classList.toggle('ov-dense', dense);
    root.classList.toggle('ov-pane', pane);
    root.classList.toggle('ovd-noside', !sideOn);
  }

  marks();

  // The settings window's language reaches each space at its next opening in this session:
  // the portal reads these keys and syncs the account again.
  (function handOverLang() {
    var l = cookie('ov_desk_lang');
    if (!l) return;
    try {
      if (sessionStorage.getItem('ov_desk_lang') !== l) {
        sessionStorage.removeItem('ov_lang_synced');
        sessionStorage.setItem('ov_desk_lang', l);
      }
    } catch (e) {}
  })();

  // Style sheets of the page enhancements are added here, at start-up.

  // ---------------------------------------------------------------------------------------------
  // Reading the page

  // Cuts by characters, not UTF-16 units, so no half of a surrogate pair goes out.
  function cut(s, n) {
    return s.length <= n ? s : Array.from(s).slice(0, n).join('');
  }

  function squash(s) {
    return String(s || '')
      .replace(/\s+/g, ' ')
      .trim();
  }

  function text(el, n) {
    return cut(squash(el.textContent), n);
  }

  function label(el) {
    return squash(el.getAttribute('aria-label') || el.getAttribute('title') || el.textContent);
  }

  function rendered(el) {
    return el.getClientRects().length > 0;
  }

  function disabled(el) {
    return el.matches(':disabled') || el.getAttribute('aria-disabled') === 'true';
  }

  function parse(href, base) {
    try {
      return new URL(href, base);
    } catch (e) {
      return null;
    }
  }

  function linkUrl(a) {
    var href = a.getAttribute('href');
    return href === null ? null : parse(href, document.baseURI);
  }

  // Addresses that the native side may store or open for a page must stay on the portal.
  function portalHttps(u) {
    return !!u && u.protocol === 'https:' && onPortal(u.hostname);
  }

  function trimPath(p) {
    p = p.charAt(p.length - 1) === '/' ? p.slice(0, -1) : p;
    return p || '/';
  }

  // The page's menu links: the sidebar counts even while the page hides it.
  function navLinks() {
    var out = [];
    var all = document.querySelectorAll('nav a[href], aside a[href]');
    for (var i = 0; i < all.length; i++) {
      var a = all[i];
      if (!rendered(a) && !(!sideOn && a.closest('aside'))) continue;
      if (a.closest('.ovd-side') || a.hasAttribute('aria-label')) continue;
      var t = text(a, 60);
      if (!t) continue;
      var u = linkUrl(a);
      if (!u || u.origin !== location.origin || !portalHttps(u) || u.href.indexOf('#') >= 0) continue;
      out.push({ el: a, path: trimPath(u.pathname), t: t, u: u.href });
    }
    return out;
  }

  function pageName(links) {
    var p = trimPath(location.pathname);
    var best = null;
    for (var i = 0; i < links.length; i++) {
      var l = links[i];
      var fits = l.path === p || (l.path !== '/' && p.indexOf(l.path + '/') === 0);
      if (fits && (!best || l.path.length > best.path.length)) best = l;
    }
    return best ? best.t : '';
  }

  function heading() {
    var hs = document.getElementsByTagName('h1');
    for (var i = 0; i < hs.length; i++) if (rendered(hs[i])) return text(hs[i], 80);
    return '';
  }

  function themeChoice() {
    var t = cookie('ov_theme');
    return t === 'light' || t === 'dark' ? t : 'system';
  }

  function darkQuery() {
    try {
      return window.matchMedia ? window.matchMedia('(prefers-color-scheme: dark)') : null;
    } catch (e) {
      return null;
    }
  }

  function isDark() {
    var t = root.getAttribute('data-theme');
    if (t === 'dark' || t === 'light') return t === 'dark';
    if (root.classList.contains('dark')) return true;
    if (document.body) {
      var n = String(getComputedStyle(document.body).backgroundColor || '').match(/[\d.]+/g);
      if (n && n.length >= 3 && !(n.length > 3 && +n[3] === 0)) {
        return 0.299 * n[0] + 0.587 * n[1] + 0.114 * n[2] < 128;
      }
    }
    var q = darkQuery();
    return !!(q && q.matches);
  }

  // The portal's own look controls, which __ovApply works through.
  function themeGroups() {
    return Array.prototype.filter.call(
      document.querySelectorAll('[role="group"][aria-label]'),
      function (g) {
        var n = g.querySelectorAll('button').length;
        return /th[eè]me|\btema\b/i.test(g.getAttribute('aria-label')) && (n === 2 || n === 3);
      }
    );
  }

  function langSelects() {
    return Array.prototype.filter.call(document.querySelectorAll('select'), function (s) {
      if (s.closest('form, .field')) return false;
      var v = Array.prototype.map.call(s.options, function (o) {
        return o.value;
      });
      return v.sort().join(',') === 'en,fr,pt';
    });
  }

  // ---------------------------------------------------------------------------------------------
  // Import helpers, read by the page-action report

  var SAY = {
    fr: { imp: 'Importer' },
    en: { imp: 'Import' },
    pt: { imp: 'Importar' },
  };

  function langOf() {
    return (root.getAttribute('lang') || '').slice(0, 2);
  }

  function say(key, accept) {
    var table = SAY[langOf()] || SAY.fr;
    var msg = table[key] || SAY.fr[key] || '';
    if (msg.indexOf('{t}') < 0) return msg;
    var items = String(accept || '')
      .split(',')
      .map(function (s) {
        return s.trim();
      })
      .filter(function (s) {
        return s.charAt(0) === '.';
      });
    return msg.replace('{t}', items.length ? items.join(', ') : accept || '');
  }

  var IMP = /^(importer|import|importar)\b/i;
  var SKIP =
    'nav, aside, dialog, [role="dialog"], [role="menu"], [aria-modal="true"], ' +
    '[aria-hidden="true"], .modal, .modal-overlay, .fixed';

  function inputs(scope) {
    return Array.prototype.filter.call(scope.querySelectorAll('input[accept]'), function (f) {
      return f.type === 'file' && !f.disabled && f.getAttribute('accept').trim() !== '';
    });
  }

  function impBtns(scope) {
    return Array.prototype.filter.call(
      scope.querySelectorAll('button, [role="button"]'),
      function (b) {
        if (!rendered(b) || disabled(b)) return false;
        var l = label(b);
        return l.length < 49 && IMP.test(l) && !/d[ée]mo/i.test(l) && !b.closest(SKIP);
      }
    );
  }

  // ---------------------------------------------------------------------------------------------
  // Page actions

  var NEW = /^(nouve(au|lle|l)|ajouter|cr[ée]er|new|add|create|novo|nova|adicionar|criar)\b/i;
  var EXP =
    /^(exporter|export|t[ée]l[ée]charger|download|exportar|transferir|descarregar)\b|\bpdf\b/i;
  var NOT_PAGE_ACT =
    'nav, aside, dialog, [role="dialog"], [role="menu"], form, table, [role="row"], li, ' +
    'article, [aria-hidden="true"]';

  var pageActs = {};

  function findActs() {
    var found = {};
    var all = document.querySelectorAll('main button,main a[href],.page button,.page a[href]');
    for (var i = 0; i < all.length && !(found.new && found.export); i++) {
      var el = all[i];
      if (!rendered(el) || disabled(el) || el.closest(NOT_PAGE_ACT)) continue;
      var l = label(el).replace(/^[+\uFF0B]\s*/, '');
      if (l.length < 3 || l.length > 48) continue;
      if (NEW.test(l)) {
        if (!found.new) found.new = { el: el, text: l };
      } else if (EXP.test(l)) {
        if (!found.export) found.export = { el: el, text: l };
      }
    }
    pageActs = found;
    var btn = impBtns(document)[0];
    var field = inputs(document)[0];
    return {
      new: found.new ? found.new.text : null,
      export: found.export ? found.export.text : null,
      import: btn ? label(btn) : field ? say('imp') : null,
      accept: field ? field.getAttribute('accept') : '',
    };
  }

  window.__ovAct = function (k) {
    var a = k === 'new' || k === 'export' ? pageActs[k] : null;
    if (a && a.el.isConnected) a.el.click();
  };

  // ---------------------------------------------------------------------------------------------
  // Reports

  var last = Object.create(null);
  var timer = 0;
  var usageAt = 0;
  var uTop; // not set until the first usage answer
  var pingAt = 0;

  // Sends only the keys whose value changed since they were last sent.
  function report(d) {
    var s = {};
    var any = false;
    for (var k in d) {
      var j = JSON.stringify(d[k]);
      if (last[k] === j) continue;
      last[k] = j;
      s[k] = d[k];
      any = true;
    }
    if (any) inv('ov_state', { s: s });
  }

  // Refresh passes of the page enhancements run here, before the report.
  function refresh() {
    marks();
  }

  function snapshot() {
    refresh();
    if (!content) {
      report({ title: heading() || cut(document.title, 80) });
      return;
    }
    var links = navLinks();
    var page = pageName(links);
    var nav = [];
    var seen = Object.create(null);
    links.forEach(function (l) {
      if (seen[l.u]) return;
      seen[l.u] = true;
      nav.push({ t: l.t, u: l.u });
    });
    report({
      href: location.href,
      page: page,
      title: heading() || page || cut(document.title, 80),
      nav: nav,
      lang: langOf(),
      dark: isDark(),
      theme: themeChoice(),
      dense: dense,
      paneMode: paneOn,
      side: sideOn,
      acts: findActs(),
    });
  }

  // Bursts of changes go out as one report at most every 250 ms.
  function soon() {
    if (timer) return;
    timer = setTimeout(function () {
      timer = 0;
      snapshot();
      usage();
    }, 250);
  }

  window.__ovReport = function () {
    last = Object.create(null);
    snapshot();
    if (uTop !== undefined) report({ usage: uTop });
    usage();
  };

  // ---------------------------------------------------------------------------------------------
  // Plan usage: the most used limit of the open space, for the chrome's status bar

  var pageFetch = window.fetch;

  function topUsage(u) {
    var items = u && Array.isArray(u.items) ? u.items : [];
    var best = null;
    items.forEach(function (it) {
      if (!it || !it.measurable || !it.enforced || !it.limit) return;
      var p = (it.used || 0) / it.limit;
      if (!isFinite(p)) return;
      if (!best || p > best.p) {
        best = { p: p, key: it.key, used: it.used || 0, limit: it.limit, unit: it.unit || 'count' };
      }
    });
    return best;
  }

  function usage() {
    if (!content) return;
    var url;
    var init = { credentials: 'include', cache: 'no-store' };
    if (space === 'vex' || space === 'lun') {
      url = '/api/usage';
    } else if (space === 'tors') {
      var token = null;
      try {
        token = localStorage.getItem('orvane_token');
      } catch (e) {}
      if (!token) return;
      url = '/api/billing/usage';
      init.headers = { Authorization: 'Bearer ' + token };
    } else {
      report({ usage: null });
      return;
    }
    var now = Date.now();
    if (now - usageAt < 60000) return;
    usageAt = now;
    if (typeof pageFetch !== 'function') return;
    try {
      pageFetch
        .call(window, url, init)
        .then(function (r) {
          if (!r.ok) return;
          return r.json().then(function (u) {
            uTop = topUsage(u);
            report({ usage: uTop });
          });
        })
        .then(null, noop);
    } catch (e) {}
  }

  // ---------------------------------------------------------------------------------------------
  // Fetch wrapper: the server-exchange ping, and the list refresh after a save in the pane

  if (typeof pageFetch === 'function') {
    window.fetch = function (input, init) {
      var promise = pageFetch.apply(window, arguments);
      var method = String(
        (init && init.method) || (input && typeof input === 'object' && input.method) || 'GET'
      ).toUpperCase();
      try {
        promise.then(function (r) {
          if (!r || !r.ok) return;
          var now = Date.now();
          if (now - pingAt > 15000) {
            pingAt = now;
            inv('ov_state', { s: { ok: true } });
          }
          if (pane && method !== 'GET' && method !== 'HEAD') inv('ov_go', { to: 'pane_changed' });
        }, noop);
      } catch (e) {}
      return promise;
    };
  }

  // ---------------------------------------------------------------------------------------------
  // Causes of a report

  ['pushState', 'replaceState'].forEach(function (n) {
    var orig = history[n];
    if (typeof orig !== 'function') return;
    history[n] = function () {
      var r = orig.apply(this, arguments);
      soon();
      return r;
    };
  });
  window.addEventListener('popstate', soon);
  window.addEventListener('DOMContentLoaded', soon);
  window.addEventListener('resize', soon);
  if (document.fonts && document.fonts.addEventListener) {
    document.fonts.addEventListener('loadingdone', soon);
  }
  var dq = darkQuery();
  if (dq) {
    if (dq.addEventListener) dq.addEventListener('change', soon);
    else if (dq.addListener) dq.addListener(soon);
  }
  // Page controls hidden by the page enhancements are marked again here, before the report.
  new MutationObserver(function () {
    soon();
  }).observe(root, {
    childList: true,
    subtree: true,
    attributes: true,
    attributeFilter: ['class', 'data-theme', 'lang'],
  });

  // ---------------------------------------------------------------------------------------------
  // Look settings from the native side; the new values come back through the next report

  var THEMES = { light: 0, dark: 1, system: 2 };

  window.__ovApply = function (p) {
    if (!p || typeof p !== 'object') return;
    if (p.theme && Object.prototype.hasOwnProperty.call(THEMES, p.theme)) {
      var g = themeGroups()[0];
      var b = g && g.querySelectorAll('button')[THEMES[p.theme]];
      if (b) b.click();
    }
    // Only a plain code: the value ends up in a cookie string.
    if (p.lang && /^\w+$/.test(p.lang)) {
      setCookie('ov_desk_lang', p.lang);
      try {
        sessionStorage.setItem('ov_desk_lang', p.lang);
      } catch (e) {}
      var sel = langSelects()[0];
      if (sel && sel.value !== p.lang) {
        // Through the prototype's setter, so the page's framework takes it as a user's choice.
        Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(sel, p.lang);
        sel.dispatchEvent(new Event('change', { bubbles: true }));
      }
    }
    if (p.dense != null) {
      dense = !!p.dense;
      setCookie('ov_desk_dense', dense ? '1' : '0');
      marks();
      soon();
    }
    if (p.pane != null) {
      paneOn = !!p.pane;
      setCookie('ov_desk_pane', paneOn ? '1' : '0');
      soon();
    }
    if (p.side != null) {
      sideOn = !!p.side;
      setCookie('ov_desk_side', sideOn ? '1' : '0');
      marks();
      soon();
    }
  };

  // ---------------------------------------------------------------------------------------------
  // Pane links: a record link of a content page opens in the detail pane

  var RECORD_ID = /^(\d+|[0-9a-f]{8}-[0-9a-f-]{27,}|[0-9a-z]{20,})$/i;

  if (content) {
    window.addEventListener(
      'click',
      function (e) {
        // A modified click keeps the browser's behaviour and opens the whole page.
        if (!paneOn || e.defaultPrevented || e.button !== 0) return;
        if (e.metaKey || e.ctrlKey || e.shiftKey || e.altKey) return;
        var t = e.target;
        var a = t && t.closest ? t.closest('a[href]') : null;
        if (!a) return;
        if ((a.getAttribute('target') || '').toLowerCase() === '_blank') return;
        if (a.hasAttribute('download') || !a.closest('main, .page')) return;
        if (a.closest('nav, aside, header, dialog, [role="dialog"], [data-ov-full]')) return;
        var u = linkUrl(a);
        if (!u || u.origin !== location.origin || !portalHttps(u)) return;
        if (u.pathname === location.pathname) return;
        if (!u.pathname.split('/').some(RECORD_ID.test, RECORD_ID)) return;
        e.preventDefault();
        e.stopPropagation();
        inv('ov_go', { to: 'pane:' + u.href });
      },
      true
    );
  }

  // ---------------------------------------------------------------------------------------------
  // Context menu: the native menu offers the row's own actions

  var acts = [];

  if (!pane) {
    window.addEventListener('contextmenu', function (e) {
      var t = e.target;
      if (e.defaultPrevented || !t || t.nodeType !== 1) return;
      var sel = window.getSelection ? window.getSelection() : null;
      if (sel && String(sel) !== '') return;
      if (t.closest('input, textarea, select, [contenteditable]:not([contenteditable="false"])')) {
        return;
      }
      e.preventDefault();
      var row = t.closest('tr, [role="row"], li, article');
      var kept = [];
      var labels = [];
      if (row) {
        var all = row.querySelectorAll('button, a[href], [role="button"], [role="menuitem"]');
        for (var i = 0; i < all.length && kept.length < 8; i++) {
          var el = all[i];
          if (!rendered(el) || disabled(el)) continue;
          var l = label(el);
          if (l.length < 2 || l.length > 40 || /^[\d\s.,%:/-]*$/.test(l)) continue;
          if (labels.indexOf(l) >= 0) continue;
          kept.push(el);
          labels.push(l);
        }
      }
      acts = kept;
      var a = t.closest('a[href]');
      var u = a ? linkUrl(a) : null;
      inv('ov_menu', {
        link: u ? u.href : null,
        text: u ? cut(label(a), 80) : null,
        acts: labels,
      });
    });
  }

  window.__ovCtx = function (i) {
    var el = acts[i];
    if (el && el.nodeType === 1 && el.isConnected) el.click();
  };

  // ---------------------------------------------------------------------------------------------
  // Focus of the detail pane, for find and the native side's target view

  if (pane) {
    window.addEventListener('focus', function () {
      inv('ov_state', { s: { foc: true } });
    });
    window.addEventListener('blur', function () {
      inv('ov_state', { s: { foc: false } });
    });
  }

  // ---------------------------------------------------------------------------------------------
  // Keyboard shortcuts outside macOS, where the native accelerators drive the same actions

  var KEYS = {
    '1': 'home',
    '2': 'vex',
    '3': 'lun',
    '4': 'tors',
    ',': 'prefs',
    '=': 'zoom_in',
    '+': 'zoom_in',
    '-': 'zoom_out',
    '0': 'zoom_reset',
    k: 'palette',
    d: 'fav',
    n: 'act:new',
    e: 'act:export',
  };

  function hook(name, arg) {
    var f = window[name];
    if (typeof f === 'function') f(arg);
  }

  // A key that acts here must not reach the page's own handler for it too.
  function take(e) {
    e.preventDefault();
    e.stopImmediatePropagation();
  }

  if (!mac) {
    window.addEventListener(
      'keydown',
      function (e) {
        if (e.key === 'F3' && !e.ctrlKey && !e.altKey) {
          take(e);
          hook('__ovFind', e.shiftKey ? -1 : 1);
          return;
        }
        if (!e.ctrlKey || e.altKey || e.metaKey) return;
        var k = String(e.key || '').toLowerCase();
        if (k === 'f') {
          take(e);
          hook('__ovFind', 0);
          return;
        }
        if (k === 'g') {
          take(e);
          hook('__ovFind', e.shiftKey ? -1 : 1);
          return;
        }
        if (k === '/') {
          take(e);
          hook('__ovKeys');
          return;
        }
        var id = null;
        if (e.shiftKey && k === 's') id = 'side';
        else if (e.shiftKey && k === 'n') id = 'win';
        else if (Object.prototype.hasOwnProperty.call(KEYS, k)) id = KEYS[k];
        if (!id) return;
        take(e);
        inv('ov_go', { to: id });
      },
      true
    );
  }

  // Hooks of the page enhancements, the find bar, the shortcut sheet and the file import follow.
})();
