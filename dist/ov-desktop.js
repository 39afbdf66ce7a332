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

  // ---------------------------------------------------------------------------------------------
  // Style sheet of the page enhancements

  // Styles of the find bar and the shortcut sheet.
  var SYS_FONT = 'system-ui,-apple-system,"Segoe UI",sans-serif';
  var FIND_CSS =
    '::highlight(ovd-find){background-color:#fde047;color:#111827}' +
    '::highlight(ovd-find-cur){background-color:#f97316;color:#fff}' +
    '.ovd-find{position:fixed!important;right:16px!important;z-index:2147483646!important;' +
    'display:flex!important;align-items:center!important;gap:2px!important;' +
    'padding:5px 5px 5px 12px!important;background:#16293D!important;color:#fff!important;' +
    'border:1px solid #2A4058!important;border-radius:12px!important;' +
    'box-shadow:0 6px 24px rgba(0,0,0,.25)!important;font:13px/1.4 ' + SYS_FONT + '!important}' +
    '.ovd-find input{all:unset;width:220px;color:inherit;font:inherit}' +
    '.ovd-find input::placeholder{color:#94a3b8}' +
    '.ovd-find span{min-width:48px;text-align:right;color:#cbd5e1;font-size:12px;' +
    'font-variant-numeric:tabular-nums;white-space:nowrap}' +
    '.ovd-find button,.ovd-keys button{all:unset;box-sizing:border-box;width:28px;height:28px;' +
    'border-radius:8px;color:#e2e8f0;display:inline-flex;align-items:center;' +
    'justify-content:center;cursor:pointer}' +
    '.ovd-find button:hover{background:#1D334A}' +
    '.ovd-find button:focus-visible,.ovd-keys button:focus-visible{outline:2px solid #60a5fa}' +
    '.ovd-find svg,.ovd-keys svg{width:16px;height:16px;fill:none;stroke:currentColor;' +
    'stroke-width:2;stroke-linecap:round;stroke-linejoin:round}' +
    '.ovd-keys{position:fixed!important;inset:0!important;z-index:2147483646!important;' +
    'display:flex!important;align-items:center!important;justify-content:center!important;' +
    'background:rgba(15,23,42,.5)!important;font:14px/1.45 ' + SYS_FONT + '!important}' +
    '.ovd-keys>div{width:min(560px,92vw);max-height:80vh;overflow:auto;box-sizing:border-box;' +
    'padding:18px 22px 20px;border-radius:14px;background:#fff;color:#16293D;' +
    'box-shadow:0 20px 50px rgba(0,0,0,.35);outline:none}' +
    '.ovd-keys.dk>div{background:#16293D;color:#e2e8f0;border:1px solid #2A4058}' +
    '.ovd-keys h2{font-size:16px;font-weight:600;margin:3px 0 12px}' +
    '.ovd-keys button{float:right;color:inherit}' +
    '.ovd-keys button:hover{background:rgba(100,116,139,.15)}' +
    '.ovd-keys dl{display:grid;grid-template-columns:1fr auto;gap:7px 16px;margin:0}' +
    '.ovd-keys dd{margin:0;text-align:right;white-space:nowrap}' +
    '.ovd-keys kbd{font:500 12px/1.5 ' + SYS_FONT + ';padding:1px 7px;border-radius:6px;' +
    'border:1px solid rgba(100,116,139,.35);background:rgba(100,116,139,.12)}';

  // Each selector that an engine might not know stands in a rule of its own, so one unknown
  // selector never drops the others with it.
  var HIDE = '{display:none!important}';
  var LOOK_CSS =
    '[data-ov-hide]' + HIDE +
    '[role="group"][aria-label*="thème" i]' + HIDE +
    '[role="group"][aria-label*="theme" i]' + HIDE +
    '[role="group"]:is([aria-label^="tema " i],[aria-label$=" tema" i],[aria-label="tema" i])' +
    HIDE +
    'select:has(>option[value="fr"]):has(>option[value="en"]):has(>option[value="pt"])' +
    ':not(form select):not(.field select)' + HIDE +
    'html.ov-pane :has(>main)>header' + HIDE +
    'html.ov-pane .content>.topbar' + HIDE +
    'table[data-ov-stick]>thead>tr>:is(th,td){position:sticky!important;' +
    'top:var(--ov-top,0px)!important;z-index:2!important;background:linear-gradient(' +
    'var(--ov-tint),var(--ov-tint)) var(--ov-thbg)!important}' +
    '.ovd-unclip{overflow:visible!important}' +
    '.ovd-scroll{overflow:auto!important;max-height:calc(100vh - 96px)!important}' +
    '#ov-net' + HIDE +
    '@media (min-width:1024px){html.ovd-noside.ov-h-vex .h-screen>div>aside.w-64' + HIDE + '}' +
    '@media (min-width:768px){html.ovd-noside.ov-h-lun .h-screen>aside.md\\:flex' + HIDE + '}' +
    '@media (min-width:1001px){html.ovd-noside.ov-h-tors .app-shell' +
    '{grid-template-columns:minmax(0,1fr)!important}' +
    'html.ovd-noside.ov-h-tors .app-shell>.sidebar' + HIDE + '}' +
    '.ovd-drop{position:fixed!important;inset:8px!important;z-index:2147483646!important;' +
    'pointer-events:none!important;border:2px dashed #60a5fa!important;border-radius:14px!important;' +
    'background:rgba(15,23,42,.18)!important;display:flex!important;align-items:center!important;' +
    'justify-content:center!important}' +
    '.ovd-drop span,.ovd-toast{background:#16293D!important;color:#fff!important;' +
    'border:1px solid #2A4058!important;border-radius:12px!important;padding:10px 16px!important;' +
    'font-size:14px!important;font-weight:500!important;line-height:1.4!important;' +
    'box-shadow:0 6px 24px rgba(0,0,0,.25)!important}' +
    '.ovd-toast{position:fixed!important;left:50%!important;transform:translateX(-50%)!important;' +
    'bottom:16px!important;z-index:2147483646!important;width:max-content!important;' +
    'max-width:calc(100vw - 32px)!important;text-align:center!important}' +
    '.ovd-side a,.ovd-side a span:last-of-type{min-width:0!important;overflow:hidden!important;' +
    'text-overflow:ellipsis!important;white-space:nowrap!important}' +
    FIND_CSS +
    '[style*="font-size: 9px"],[style*="font-size: 9.5px"],[style*="font-size: 10px"],' +
    '[style*="font-size: 10.5px"]{font-size:11px!important}' +
    'html.ov-h-lun header div:has(>input):has(>svg)' + HIDE +
    'html.ov-h-vex header div:has(>button:is([title="Aide"],[title="Help"],[title="Ajuda"]))' +
    HIDE +
    'html.ov-h-vex header.h-14,html.ov-h-lun header.h-16,html.ov-h-tors .content>.topbar' +
    '{height:48px!important;padding-top:6px!important;padding-bottom:6px!important}' +
    '@media screen{td[data-ovd-t="s"]{white-space:nowrap!important}' +
    'td:is([data-ovd-t="m"],[data-ovd-t="l"]){min-width:12rem!important}}' +
    'html.ov-h-vex main .max-w-7xl{max-width:1920px!important}' +
    '@media (min-width:768px){html.ov-h-lun main h1.md\\:text-3xl' +
    '{font-size:1.5rem!important;line-height:2rem!important}}';

  // Compact display: spacing shrinks to three quarters, text keeps its size. vex and lun use
  // spacing utilities whose step n means n × 0.25rem; lun and vex are two generations of them.
  function denseCss() {
    var PROPS = {
      p: ['padding'],
      px: ['padding-inline'],
      py: ['padding-block'],
      pt: ['padding-top'],
      pb: ['padding-bottom'],
      gap: ['gap'],
      'gap-x': ['column-gap'],
      'gap-y': ['row-gap'],
      mt: ['margin-top'],
      mb: ['margin-bottom'],
    };
    var HTML = 'html.ov-dense';
    function rules(bp) {
      var pre = bp ? bp + '\\:' : '';
      var out = '';
      Object.keys(PROPS).forEach(function (k) {
        [3, 4, 5, 6, 8, 10].forEach(function (n) {
          var c = '.' + pre + k + '-' + n;
          out += HTML + ':is(.ov-h-vex,.ov-h-lun) :is(main' + c + ',main ' + c + '){' +
            PROPS[k][0] + ':' + n * 0.1875 + 'rem!important}';
        });
      });
      [4, 5, 6, 8].forEach(function (n) {
        var c = '.' + pre + 'space-y-' + n;
        var v = n * 0.1875 + 'rem!important}';
        out += HTML + '.ov-h-lun ' + c + '>:not([hidden])~:not([hidden]){margin-top:' + v;
        out += HTML + '.ov-h-vex ' + c + '>:not(:last-child){margin-block-end:' + v;
      });
      return out;
    }
    var out = rules('');
    [['sm', 640], ['md', 768], ['lg', 1024], ['xl', 1280]].forEach(function (b) {
      out += '@media (min-width:' + b[1] + 'px){' + rules(b[0]) + '}';
    });
    var T = HTML + '.ov-h-tors ';
    out +=
      T + '.page{padding:16px 20px 32px!important}' +
      T + '.page-head{margin-bottom:14px!important}' +
      T + '.panel,' + T + '.kpi-card{padding:13px!important}' +
      T + '.table th,' + T + '.table td{padding:6px 10px!important}' +
      T + '.dash-kpi{padding:10px 12px!important}' +
      [' .dash-grid', ' .dash-col', ' .dash-kpis', ' .two-col', ' .widget-grid']
        .map(function (s) {
          return HTML + '.ov-h-tors' + s;
        })
        .join(',') + '{gap:12px!important}' +
      T + '.dash-kpis,' + T + '.dash-grid{margin-bottom:12px!important}' +
      T + '.section-title{margin:18px 0 8px!important}' +
      T + '.panel-head{margin-bottom:10px!important}' +
      T + '.content>.topbar{padding-top:4px!important;padding-bottom:4px!important}' +
      HTML + ' header.h-14,' + HTML + ' header.h-16{height:44px!important}' +
      '@media screen{' + HTML + ' td[data-ovd-t="m"]{white-space:nowrap!important;' +
      'min-width:0!important}' + HTML + ' td[data-ovd-t="l"]{min-width:16rem!important}}' +
      HTML + '.ov-h-lun td :is(button,a):is(.h-10,.h-9){height:2rem!important}' +
      HTML + '.ov-h-lun td :is(button,a):is(.w-10,.w-9){width:2rem!important}';
    return out;
  }


  // Added at start-up so the page's look controls are hidden from the first paint.
  function styleEl(t) {
    var s = document.createElement('style');
    s.textContent = t;
    root.appendChild(s);
    return s;
  }
  var css = styleEl(LOOK_CSS + denseCss());
  var small = styleEl('');

  // Our rules win over the page's of equal specificity only when our sheets come after the
  // page's. The parser adds <head> and <body> after them, and a page may add elements to the root
  // later: both go back to the end of the root then. Checked once the document is parsed and at
  // each report, not on every change of the page.
  function sheetsLast() {
    if (small.parentNode === root && small.nextElementSibling === null &&
        css.nextElementSibling === small) {
      return;
    }
    root.appendChild(css);
    root.appendChild(small);
  }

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

  // The portal's own look controls, which __ovApply works through. Found through live
  // collections, made once per document: the document observer runs these on every change, and
  // a fresh static list per pass (querySelectorAll) kept the engine growing with every page.
  var buttons = document.getElementsByTagName('button');
  var selects = document.getElementsByTagName('select');

  // How far above its buttons a theme group is looked for: the portal wraps the buttons in
  // labelled groups of their own, but how deep a page nests is the page's choice.
  var GROUP_REACH = 16;

  // Every labelled group around the buttons counts, not only the nearest; in document order.
  function themeGroups() {
    var out = [];
    for (var i = 0; i < buttons.length; i++) {
      var g = buttons[i].parentElement;
      for (var up = 0; g && up < GROUP_REACH; up++, g = g.parentElement) {
        if (g.getAttribute('role') !== 'group' || !g.hasAttribute('aria-label')) continue;
        var n = g.getElementsByTagName('button').length;
        // Every group further out holds these buttons too.
        if (n > 3) break;
        var theme = /th[eè]me|\btema\b/i.test(g.getAttribute('aria-label'));
        if (theme && n >= 2 && out.indexOf(g) < 0) out.push(g);
      }
    }
    return out.sort(function (a, b) {
      return a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1;
    });
  }

  function langSelects() {
    return Array.prototype.filter.call(selects, function (s) {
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
    fr: {
      drop: 'Déposez le fichier pour l’importer',
      none: 'Rien à importer sur cette page.',
      type: 'Ce fichier ne peut pas être importé ici (fichiers acceptés : {t}).',
      big: 'Fichier trop volumineux (20 Mo au plus).',
      imp: 'Importer',
    },
    en: {
      drop: 'Drop the file to import it',
      none: 'Nothing to import on this page.',
      type: 'This file can’t be imported here (accepted files: {t}).',
      big: 'File too large (20 MB max).',
      imp: 'Import',
    },
    pt: {
      drop: 'Largue o ficheiro para o importar',
      none: 'Nada para importar nesta página.',
      type: 'Este ficheiro não pode ser importado aqui (ficheiros aceites: {t}).',
      big: 'Ficheiro demasiado grande (máximo 20 MB).',
      imp: 'Importar',
    },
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
  // Page enhancements: refresh steps

  function markHide(el) {
    if (!el.hasAttribute('data-ov-hide')) el.setAttribute('data-ov-hide', '');
  }

  // The controls stay in the document: __ovApply works through them.
  function hideAll() {
    themeGroups().forEach(markHide);
    langSelects().forEach(function (s) {
      var p = s.parentElement;
      var pill =
        p &&
        p !== document.body &&
        p !== root &&
        Array.prototype.every.call(p.children, function (c) {
          return c === s || c.localName === 'svg';
        });
      markHide(pill ? p : s);
    });
  }

  // The page's small fonts, re-emitted at 11px.
  var sheets = null;

  function fontPx(v) {
    var m = /^(\d*\.?\d+)(px|rem)$/.exec(String(v || '').trim());
    if (!m) return NaN;
    return m[2] === 'rem' ? m[1] * 16 : +m[1];
  }

  function smallRules(rules) {
    var out = '';
    for (var i = 0; i < rules.length; i++) {
      var r = rules[i];
      if (r.selectorText !== undefined && r.style) {
        var px = fontPx(r.style.getPropertyValue('font-size'));
        if (px >= 7 && px < 11) out += r.selectorText + '{font-size:11px}';
        continue;
      }
      if (!r.cssRules || /^@container/i.test(r.cssText || '')) continue;
      var inner = smallRules(r.cssRules);
      if (!inner) continue;
      if (r.media && /^@media/i.test(r.cssText)) {
        out += '@media ' + r.media.mediaText + '{' + inner + '}';
      } else if (r.conditionText !== undefined && /^@supports/i.test(r.cssText)) {
        out += '@supports ' + r.conditionText + '{' + inner + '}';
      } else {
        out += inner;
      }
    }
    return out;
  }

  function minFont() {
    var list = Array.prototype.filter.call(document.styleSheets, function (s) {
      return s.ownerNode !== css && s.ownerNode !== small;
    });
    var sig = list
      .map(function (s) {
        if (s.href) return s.href;
        try {
          return String(s.cssRules.length);
        } catch (e) {
          return 'x';
        }
      })
      .join(',');
    if (sig === sheets) return;
    sheets = sig;
    var out = '';
    list.forEach(function (s) {
      try {
        out += smallRules(s.cssRules);
      } catch (e) {} // another origin's sheet cannot be read
    });
    if (small.textContent !== out) small.textContent = out;
  }

  function cells() {
    var tds = document.getElementsByTagName('td');
    for (var i = 0; i < tds.length; i++) {
      var n = tds[i].textContent.trim().length;
      var t = n <= 24 ? 's' : n <= 48 ? 'm' : 'l';
      if (tds[i].getAttribute('data-ovd-t') !== t) tds[i].setAttribute('data-ovd-t', t);
    }
  }

  function numbers(c) {
    return String(c || '').match(/[\d.]+/g);
  }

  // The header cell's own colours: the first opaque background up the tree, and the first
  // translucent one on the way as a tint laid over it.
  function bgs(el) {
    var tint = null;
    for (var e = el; e && e.nodeType === 1; e = e.parentElement) {
      var c = getComputedStyle(e).backgroundColor;
      var n = numbers(c);
      if (!n || (n.length > 3 && +n[3] === 0)) continue;
      if (n.length > 3 && +n[3] < 1) {
        if (!tint) tint = c;
        continue;
      }
      return { bg: c, tint: tint || 'transparent' };
    }
    return { bg: isDark() ? '#16293D' : '#ffffff', tint: tint || 'transparent' };
  }

  function shown(overflow) {
    return !overflow || overflow === 'visible';
  }

  function setVar(el, name, v) {
    if (el.style.getPropertyValue(name) !== v) el.style.setProperty(name, v);
  }

  // Tables taller than the window keep their header in view: under the space's own sticky top
  // bar, or inside the container that scrolls a table too wide for it.
  function stick() {
    var unclip = [];
    var grids = [];
    var H = window.innerHeight;
    var tables = document.getElementsByTagName('table');
    for (var i = 0; i < tables.length; i++) {
      var tb = tables[i];
      var row = tb.tHead && tb.tHead.rows[0];
      var th = row && row.cells[0];
      if (!th) continue;
      var on = tb.hasAttribute('data-ov-stick');
      if (!on && getComputedStyle(th).position === 'sticky') continue;
      var box = tb.getBoundingClientRect();
      var want = rendered(tb) && box.height > 0.6 * H && !tb.closest('dialog, [role="dialog"]');
      var area = null;
      var grid = null;
      var top = 0;
      for (var a = want ? tb.parentElement : null; a && a !== document.body && a !== root; a = a.parentElement) {
        var mine = a.classList.contains('ovd-unclip') || a.classList.contains('ovd-scroll');
        var cs = getComputedStyle(a);
        if (!mine && /^(auto|scroll)$/.test(cs.overflowY) && a.scrollHeight > a.clientHeight + 1) {
          area = a;
          break;
        }
        if (!mine && shown(cs.overflowX) && shown(cs.overflowY)) continue;
        if (box.width > a.clientWidth + 1) {
          grid = a;
          break;
        }
        unclip.push(a);
      }
      if (grid) {
        grids.push(grid);
      } else if (want) {
        var sc = area ? area.getBoundingClientRect().top : 0;
        var at = document.elementsFromPoint
          ? document.elementsFromPoint(Math.max(box.left + 4, 0), sc + 1)
          : [];
        for (var j = 0; j < at.length; j++) {
          var el = at[j];
          if (!/^(sticky|fixed)$/.test(getComputedStyle(el).position)) continue;
          if (el.closest('table') || (area && !area.contains(el))) continue;
          var r = el.getBoundingClientRect();
          if (r.top <= sc + 1 && r.height < 160) top = Math.max(top, r.bottom - sc);
        }
      }
      // The page's own colours are read without the sticky rule.
      if (on) tb.removeAttribute('data-ov-stick');
      if (!want) continue;
      var c = bgs(th);
      tb.setAttribute('data-ov-stick', '');
      setVar(tb, '--ov-top', Math.round(top) + 'px');
      setVar(tb, '--ov-thbg', c.bg);
      setVar(tb, '--ov-tint', c.tint);
    }
    // Both lists at once: a container shared by two tables stays put between passes.
    [['ovd-unclip', unclip], ['ovd-scroll', grids]].forEach(function (p) {
      var had = document.getElementsByClassName(p[0]);
      for (var k = had.length - 1; k >= 0; k--) {
        if (p[1].indexOf(had[k]) < 0) had[k].classList.remove(p[0]);
      }
      p[1].forEach(function (e) {
        e.classList.toggle(p[0], true);
      });
    });
  }

  // Favourites and recents of the space in the page's own sidebar, in the look of its groups.
  var SIDE = {
    fr: ['Favoris', 'Récents'],
    en: ['Favourites', 'Recent'],
    pt: ['Favoritos', 'Recentes'],
  };
  var HOST = {
    vex: '.h-screen>div>aside.w-64>nav',
    lun: '.h-screen>aside>nav',
    tors: '.app-shell>aside.sidebar',
  };
  var ICON = {
    star: [['path', { d: 'M12 3.5l2.6 5.3 5.9.9-4.3 4.1 1 5.8-5.2-2.7-5.2 2.7 1-5.8-4.3-4.1 5.9-.9z' }]],
    clock: [
      ['circle', { cx: '12', cy: '12', r: '8.5' }],
      ['path', { d: 'M12 7.5V12l3 2' }],
    ],
  };
  var SVG = 'http://www.w3.org/2000/svg';
  var sideData = null;

  window.__ovSide = function (d) {
    sideData = d && typeof d === 'object' ? d : null;
    soon();
  };

  function pathKey(p) {
    return p.replace(/\/+$/, '');
  }

  // Entries of the space, with addresses that may be link targets.
  function sideEntries(list) {
    return (Array.isArray(list) ? list : []).filter(function (e) {
      return (
        e && e.s === space && typeof e.u === 'string' && typeof e.t === 'string' && portalHttps(parse(e.u))
      );
    });
  }

  function topChild(host, el) {
    while (el.parentElement !== host) el = el.parentElement;
    return el;
  }

  // A link's item: the link, climbed up while its parent holds it alone.
  function itemOf(group, a) {
    while (a.parentElement !== group && a.parentElement.getElementsByTagName('a').length === 1) {
      a = a.parentElement;
    }
    return a;
  }

  function sideIcon(a0, name) {
    var svg = document.createElementNS(SVG, 'svg');
    var from = a0.querySelector('svg');
    ['class', 'width', 'height', 'stroke-width'].forEach(function (k) {
      var v = from && from.getAttribute(k);
      if (v !== null && v !== undefined) svg.setAttribute(k, v);
    });
    if (!svg.hasAttribute('stroke-width')) svg.setAttribute('stroke-width', '2');
    var fixed = {
      viewBox: '0 0 24 24',
      fill: 'none',
      stroke: 'currentColor',
      'stroke-linecap': 'round',
      'stroke-linejoin': 'round',
      'aria-hidden': 'true',
    };
    for (var k in fixed) svg.setAttribute(k, fixed[k]);
    ICON[name].forEach(function (s) {
      var e = document.createElementNS(SVG, s[0]);
      for (var a in s[1]) e.setAttribute(a, s[1][a]);
      svg.appendChild(e);
    });
    return svg;
  }

  function sideList() {
    var sel = content && sideData ? HOST[space] : null;
    var host = sel ? document.querySelector(sel) : null;
    var mine = document.querySelectorAll('.ovd-side');
    function drop() {
      for (var i = 0; i < mine.length; i++) mine[i].remove();
    }
    if (!host) return drop();
    // The page's framework rejects elements added before it has taken the sidebar over.
    if (!Object.keys(host).some(function (k) {
      return k.indexOf('__reactFiber$') === 0;
    })) {
      return;
    }
    var here = pathKey(location.pathname);
    var favs = sideEntries(sideData.favs).slice(0, 6);
    var favU = favs.map(function (e) {
      return e.u;
    });
    var recs = sideEntries(sideData.recents)
      .filter(function (e) {
        return pathKey(parse(e.u).pathname) !== here && favU.indexOf(e.u) < 0;
      })
      .slice(0, 5);
    favs = favs.map(function (e) {
      return { u: e.u, t: e.t, s: e.s };
    });
    recs = recs.map(function (e) {
      return { u: e.u, t: e.t, s: e.s };
    });
    var L = SIDE[langOf()] || SIDE.fr;
    var key = JSON.stringify([L, favs, recs]);
    if (mine.length) {
      if (mine[0].getAttribute('data-k') === key && host.lastElementChild === mine[mine.length - 1]) return;
    } else if (!favs.length && !recs.length) {
      return;
    }
    drop();

    var links = host.getElementsByTagName('a');
    if (!links.length) return;
    var count = Object.create(null);
    var cls = null;
    var best = 0;
    for (var i = 0; i < links.length; i++) {
      var c = links[i].getAttribute('class') || '';
      count[c] = (count[c] || 0) + 1;
      if (count[c] > best) {
        best = count[c];
        cls = c;
      }
    }
    var same = Array.prototype.filter.call(links, function (a) {
      return (a.getAttribute('class') || '') === cls;
    });
    var a0 =
      same.filter(function (a) {
        return topChild(host, a).getElementsByTagName('a').length > 1;
      })[0] || same[same.length - 1];
    var group = topChild(host, a0);
    var spans = Array.prototype.filter.call(a0.children, function (e) {
      return e.localName === 'span';
    });
    var spanCls = spans.length ? spans[spans.length - 1].getAttribute('class') : null;

    [[L[0], favs, 'star'], [L[1], recs, 'clock']].forEach(function (g) {
      if (!g[1].length) return;
      var clone = group.cloneNode(true);
      var first = clone.getElementsByTagName('a')[0];
      if (!first) return;
      var tpl = itemOf(clone, first);
      var list = tpl.parentElement;
      tpl = tpl.cloneNode(true);
      Array.prototype.map
        .call(clone.getElementsByTagName('a'), function (a) {
          return itemOf(clone, a);
        })
        .forEach(function (item) {
          item.remove();
        });
      var walk = document.createTreeWalker(clone, 1);
      for (var n = walk.currentNode; n; n = walk.nextNode()) {
        if (!n.firstElementChild && n.textContent.trim()) {
          n.textContent = g[0];
          break;
        }
      }
      g[1].forEach(function (e) {
        var item = tpl.cloneNode(true);
        var a = item.localName === 'a' ? item : item.getElementsByTagName('a')[0];
        var span = document.createElement('span');
        if (spanCls !== null) span.setAttribute('class', spanCls);
        span.textContent = e.t;
        a.replaceChildren(sideIcon(a0, g[2]), span);
        a.setAttribute('class', cls);
        a.setAttribute('href', e.u);
        a.setAttribute('title', e.t);
        a.removeAttribute('aria-current');
        list.appendChild(item);
      });
      clone.classList.add('ovd-side');
      clone.setAttribute('data-k', key);
      host.appendChild(clone);
    });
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

  // One failing step must not stop the others, nor the report.
  function guard(step) {
    try {
      step();
    } catch (e) {}
  }

  function refresh() {
    [sheetsLast, hideAll, marks, minFont, cells, stick, sideList, findRefresh].forEach(guard);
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
  window.addEventListener('DOMContentLoaded', function () {
    guard(sheetsLast);
    soon();
  });
  window.addEventListener('resize', soon);
  if (document.fonts && document.fonts.addEventListener) {
    document.fonts.addEventListener('loadingdone', soon);
  }
  var dq = darkQuery();
  if (dq) {
    if (dq.addEventListener) dq.addEventListener('change', soon);
    else if (dq.addListener) dq.addListener(soon);
  }
  // The page's look controls are hidden again at once, before the report.
  new MutationObserver(function () {
    guard(hideAll);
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

  // ---------------------------------------------------------------------------------------------
  // Find bar

  var FIND = {
    fr: { ph: 'Rechercher dans la page', none: 'Aucun résultat', prev: 'Précédent', next: 'Suivant', close: 'Fermer' },
    en: { ph: 'Find in page', none: 'No results', prev: 'Previous', next: 'Next', close: 'Close' },
    pt: { ph: 'Procurar na página', none: 'Sem resultados', prev: 'Anterior', next: 'Seguinte', close: 'Fechar' },
  };

  function tx(table) {
    return table[langOf()] || table.fr;
  }

  var HL = !!(window.CSS && CSS.highlights && typeof window.Highlight === 'function');
  var FIND_MAX = 1000;
  var NO_FIND = 'script, style, noscript, template, .ovd-find, .ovd-keys, [data-ov-hide]';
  var fbar = null;
  var fin = null;
  var fcount = null;
  var hits = [];
  var cur = -1;
  var back = null;
  var ftimer = 0;
  var picked = null; // the match put into the selection where there are no highlights

  // Search ignores case and accents.
  function fold(s) {
    return s.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
  }

  // Folds character by character and keeps, for each folded unit, where its source character
  // starts and ends: a match found in the folded text then covers the right letters of the
  // node, whichever characters grew or shrank.
  function foldMap(s) {
    var f = '';
    var from = [];
    var to = [];
    for (var i = 0; i < s.length; ) {
      var c = String.fromCodePoint(s.codePointAt(i));
      var g = fold(c);
      // A mark that folds away stays with the letter before it.
      if (!g && to.length) to[to.length - 1] = i + c.length;
      for (var k = 0; k < g.length; k++) {
        from.push(i);
        to.push(i + c.length);
      }
      f += g;
      i += c.length;
    }
    return { f: f, from: from, to: to };
  }

  function visible(el) {
    return typeof el.checkVisibility === 'function' ? el.checkVisibility() : rendered(el);
  }

  function boxOf(r) {
    try {
      return r.getBoundingClientRect();
    } catch (e) {
      return { top: 0, bottom: 0, left: 0, right: 0 };
    }
  }

  function findIn(node, q) {
    var s = node.data;
    // ASCII text folds to its lower case, one unit for one.
    var m = /^[\x00-\x7f]*$/.test(s) ? null : foldMap(s);
    var f = m ? m.f : s.toLowerCase();
    for (var at = f.indexOf(q); at >= 0 && hits.length < FIND_MAX; at = f.indexOf(q, at + q.length)) {
      var r = document.createRange();
      r.setStart(node, m ? m.from[at] : at);
      r.setEnd(node, m ? m.to[at + q.length - 1] : at + q.length);
      hits.push(r);
    }
  }

  function findSearch(fresh) {
    hits = [];
    var q = fold(fin.value.trim());
    if (q && document.body) {
      var walk = document.createTreeWalker(document.body, 5, {
        acceptNode: function (n) {
          if (n.nodeType === 1) return n.matches(NO_FIND) ? 2 : 3; // reject the subtree, or look inside
          return /\S/.test(n.data) ? 1 : 3;
        },
      });
      for (var n = walk.nextNode(); n && hits.length < FIND_MAX; n = walk.nextNode()) {
        if (n.nodeType !== 3 || !n.parentElement || !visible(n.parentElement)) continue;
        findIn(n, q);
      }
    }
    if (!hits.length) {
      cur = -1;
    } else if (fresh) {
      cur = 0;
      for (var i = 0; i < hits.length; i++) {
        if (boxOf(hits[i]).top >= 0) {
          cur = i;
          break;
        }
      }
    } else {
      cur = Math.min(Math.max(cur, 0), hits.length - 1);
    }
  }

  function sameRange(a, b) {
    return (
      a.startContainer === b.startContainer &&
      a.startOffset === b.startOffset &&
      a.endContainer === b.endContainer &&
      a.endOffset === b.endOffset
    );
  }

  function paint(current) {
    if (HL) {
      var all = new Highlight();
      var one = new Highlight();
      hits.forEach(function (h) {
        if (h !== current) all.add(h);
      });
      if (current) one.add(current);
      CSS.highlights.set('ovd-find', all);
      CSS.highlights.set('ovd-find-cur', one);
      return;
    }
    var sel = window.getSelection ? window.getSelection() : null;
    if (!sel) return;
    if (current) {
      sel.removeAllRanges();
      sel.addRange(current);
      picked = current;
    } else if (picked && sel.rangeCount && sameRange(sel.getRangeAt(0), picked)) {
      sel.removeAllRanges();
      picked = null;
    }
  }

  function findShow(scroll) {
    var n = hits.length;
    var t = !fin.value.trim()
      ? ''
      : n
        ? cur + 1 + '/' + n + (n >= FIND_MAX ? '+' : '')
        : tx(FIND).none;
    // A write would wake the document observer for another pass.
    if (fcount.textContent !== t) fcount.textContent = t;
    var c = cur >= 0 ? hits[cur] : null;
    paint(c);
    if (!scroll || !c) return;
    var b = boxOf(c);
    var edge = fbar.isConnected ? fbar.getBoundingClientRect().bottom : 0;
    if (b.top < edge || b.bottom > window.innerHeight || b.left < 0 || b.right > window.innerWidth) {
      var p = c.startContainer.parentElement;
      if (p) p.scrollIntoView({ block: 'center', inline: 'nearest' });
    }
  }

  var ICONS = {
    up: '<path d="M6 15l6-6 6 6"/>',
    down: '<path d="M6 9l6 6 6-6"/>',
    cross: '<path d="M6 6l12 12M18 6L6 18"/>',
  };

  function iconButton(title, icon) {
    var b = document.createElement('button');
    b.type = 'button';
    b.title = title;
    b.setAttribute('aria-label', title);
    b.innerHTML = '<svg viewBox="0 0 24 24" aria-hidden="true">' + ICONS[icon] + '</svg>';
    return b;
  }

  function stopKeys(el, onDown) {
    ['keydown', 'keypress', 'keyup'].forEach(function (k) {
      el.addEventListener(k, function (e) {
        e.stopPropagation();
        if (k === 'keydown') onDown(e);
      });
    });
  }

  function findBuild() {
    var T = tx(FIND);
    fbar = document.createElement('div');
    fbar.className = 'ovd-find';
    fbar.setAttribute('role', 'search');
    fin = document.createElement('input');
    fin.type = 'text';
    fin.spellcheck = false;
    fin.setAttribute('autocomplete', 'off');
    fin.placeholder = T.ph;
    fin.setAttribute('aria-label', T.ph);
    fcount = document.createElement('span');
    fcount.setAttribute('aria-live', 'polite');
    fbar.append(fin, fcount);
    [[-1, 'prev', 'up'], [1, 'next', 'down'], [0, 'close', 'cross']].forEach(function (d) {
      var b = iconButton(T[d[1]], d[2]);
      b.setAttribute('data-d', String(d[0]));
      fbar.appendChild(b);
    });
    fin.addEventListener('input', function () {
      clearTimeout(ftimer);
      ftimer = setTimeout(function () {
        ftimer = 0;
        findSearch(true);
        findShow(true);
      }, 120);
    });
    stopKeys(fin, function (e) {
      if (e.key === 'Escape') {
        e.preventDefault();
        findClose();
      } else if (e.key === 'Enter') {
        e.preventDefault();
        window.__ovFind(e.shiftKey ? -1 : 1);
      }
    });
    fbar.addEventListener('click', function (e) {
      var b = e.target.closest && e.target.closest('button[data-d]');
      if (!b) return;
      var d = +b.getAttribute('data-d');
      if (d === 0) findClose();
      else window.__ovFind(d);
    });
  }

  window.__ovFind = function (dir) {
    dir = dir === 1 || dir === -1 ? dir : 0;
    if (!document.body) return;
    if (!fbar) findBuild();
    if (!fbar.isConnected) {
      var f = document.activeElement;
      back = f && f !== document.body ? f : null;
      // Below the space's own top bar when it is a bar at the top of the window.
      var top = 8;
      var h = document.querySelector('.content>.topbar') || document.querySelector('header');
      if (h) {
        var r = h.getBoundingClientRect();
        if (r.height < 120 && r.top < 10) top = r.bottom + 8;
      }
      fbar.style.top = Math.round(top) + 'px';
      document.body.appendChild(fbar);
      if (fin.value.trim()) findSearch(dir === 0);
    }
    if (dir && hits.length) cur = (cur + dir + hits.length) % hits.length;
    if (!dir) {
      fin.focus();
      fin.select();
    }
    findShow(true);
  };

  function findClose() {
    if (!fbar || !fbar.isConnected) return;
    clearTimeout(ftimer);
    ftimer = 0;
    fbar.remove();
    hits = [];
    cur = -1;
    if (HL) {
      CSS.highlights.delete('ovd-find');
      CSS.highlights.delete('ovd-find-cur');
    }
    if (back && back.isConnected) back.focus();
    back = null;
  }

  // Matches follow the page's changes while the bar shows a query.
  function findRefresh() {
    if (!fbar || !fbar.isConnected || !fin.value.trim()) return;
    findSearch(false);
    findShow(false);
  }

  // ---------------------------------------------------------------------------------------------
  // Shortcut sheet

  var KEYS_T = {
    fr: {
      title: 'Raccourcis clavier', close: 'Fermer', shift: 'Maj',
      palette: 'Rechercher une page, un favori', find: 'Rechercher dans la page',
      findn: 'Occurrence suivante · précédente', back: 'Page précédente · suivante',
      spaces: 'Accueil, VEX, Lun, TORS', fav: 'Ajouter ou retirer des favoris',
      new: 'Nouveau (page ouverte)', export: 'Exporter', print: 'Imprimer',
      reload: 'Recharger la page', win: 'Nouvelle fenêtre',
      side: 'Afficher ou masquer le menu latéral', zoom: 'Zoom avant · arrière · taille réelle',
      prefs: 'Réglages', keys: 'Raccourcis clavier',
    },
    en: {
      title: 'Keyboard shortcuts', close: 'Close', shift: 'Shift',
      palette: 'Search pages and favourites', find: 'Find in page', findn: 'Next · previous match',
      back: 'Back · forward', spaces: 'Home, VEX, Lun, TORS', fav: 'Add or remove favourite',
      new: 'New (current page)', export: 'Export', print: 'Print', reload: 'Reload page',
      win: 'New window', side: 'Show or hide the sidebar', zoom: 'Zoom in · out · actual size',
      prefs: 'Settings', keys: 'Keyboard shortcuts',
    },
    pt: {
      title: 'Atalhos de teclado', close: 'Fechar', shift: 'Shift',
      palette: 'Pesquisar páginas e favoritos', find: 'Procurar na página',
      findn: 'Ocorrência seguinte · anterior', back: 'Página anterior · seguinte',
      spaces: 'Início, VEX, Lun, TORS', fav: 'Adicionar ou remover dos favoritos',
      new: 'Novo (página aberta)', export: 'Exportar', print: 'Imprimir',
      reload: 'Recarregar a página', win: 'Nova janela', side: 'Mostrar ou ocultar o menu lateral',
      zoom: 'Ampliar · reduzir · tamanho real', prefs: 'Definições', keys: 'Atalhos de teclado',
    },
  };

  // Label, keys on macOS, keys elsewhere: the menu bar's accelerators and the keys this script
  // handles itself.
  var KEYLIST = [
    ['palette', '⌘K', 'Ctrl+K'],
    ['find', '⌘F', 'Ctrl+F'],
    ['findn', '⌘G · ⇧⌘G', 'Ctrl+G · Ctrl+Maj+G · F3 · Maj+F3'],
    ['back', '⌘[ · ⌘]', 'Alt+← · Alt+→'],
    ['spaces', '⌘1 – ⌘4', 'Ctrl+1 – Ctrl+4'],
    ['fav', '⌘D', 'Ctrl+D'],
    ['new', '⌘N', 'Ctrl+N'],
    ['export', '⌘E', 'Ctrl+E'],
    ['print', '⌘P', 'Ctrl+P'],
    ['reload', '⌘R', 'Ctrl+R · F5'],
    ['win', '⇧⌘N', 'Ctrl+Maj+N'],
    ['side', '⌃⌘S', 'Ctrl+Maj+S'],
    ['zoom', '⌘+ · ⌘\u2212 · ⌘0', 'Ctrl++ · Ctrl+\u2212 · Ctrl+0'],
    ['prefs', '⌘,', 'Ctrl+,'],
    ['keys', '⌘/', 'Ctrl+/'],
  ];

  var ksheet = null;
  var kback = null;

  function keysClose() {
    if (!ksheet || !ksheet.isConnected) return;
    ksheet.remove();
    if (kback && kback.isConnected) kback.focus();
    kback = null;
  }

  // Built at each showing: the page's language and darkness may have changed since.
  function keysBuild() {
    var T = tx(KEYS_T);
    var el = document.createElement('div');
    el.className = 'ovd-keys' + (isDark() ? ' dk' : '');
    var panel = document.createElement('div');
    panel.setAttribute('role', 'dialog');
    panel.setAttribute('aria-modal', 'true');
    panel.setAttribute('aria-label', T.title);
    panel.tabIndex = -1;
    var h = document.createElement('h2');
    h.textContent = T.title;
    var dl = document.createElement('dl');
    KEYLIST.forEach(function (row) {
      var dt = document.createElement('dt');
      dt.textContent = T[row[0]];
      var dd = document.createElement('dd');
      var keys = mac ? row[1] : row[2].replace(/Maj/g, T.shift);
      keys.split(' · ').forEach(function (k, i) {
        if (i) dd.appendChild(document.createTextNode(' '));
        var kbd = document.createElement('kbd');
        kbd.textContent = k;
        dd.appendChild(kbd);
      });
      dl.append(dt, dd);
    });
    panel.append(iconButton(T.close, 'cross'), h, dl);
    el.appendChild(panel);
    el.addEventListener('click', function (e) {
      if (!panel.contains(e.target) || (e.target.closest && e.target.closest('button'))) keysClose();
    });
    stopKeys(el, function (e) {
      if (e.key === 'Escape') {
        e.preventDefault();
        keysClose();
      }
    });
    return el;
  }

  window.__ovKeys = function () {
    if (ksheet && ksheet.isConnected) return keysClose();
    if (!document.body) return;
    kback = document.activeElement;
    ksheet = keysBuild();
    document.body.appendChild(ksheet);
    ksheet.firstChild.focus();
  };

  // ---------------------------------------------------------------------------------------------
  // File import: a dropped file, or one picked through the native menu, goes to the page's own
  // file field

  var MIME = {
    xlsx: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
    xls: 'application/vnd.ms-excel',
    csv: 'text/csv',
    ods: 'application/vnd.oasis.opendocument.spreadsheet',
  };

  function accepts(field, file) {
    var name = String(file.name || '').toLowerCase();
    var type = String(file.type || '');
    return field
      .getAttribute('accept')
      .toLowerCase()
      .split(',')
      .some(function (item) {
        item = item.trim();
        if (!item) return false;
        if (item.charAt(0) === '.') return name.slice(-item.length) === item;
        if (item === type) return true;
        return item.slice(-2) === '/*' && type.indexOf(item.slice(0, -1)) === 0;
      });
  }

  // The page reacts as to a user's choice.
  function give(field, file) {
    var dt = new DataTransfer();
    dt.items.add(file);
    field.files = dt.files;
    field.dispatchEvent(new Event('change', { bubbles: true }));
  }

  var toastEl = null;
  var toastTimer = 0;

  function toast(msg) {
    if (!document.body) return;
    if (!toastEl) {
      toastEl = document.createElement('div');
      toastEl.className = 'ovd-toast';
      toastEl.setAttribute('role', 'status');
    }
    toastEl.textContent = msg;
    document.body.appendChild(toastEl);
    clearTimeout(toastTimer);
    toastTimer = setTimeout(function () {
      toastTimer = 0;
      toastEl.remove();
    }, 5000);
  }

  // The button opens the page's import window; its file field takes the file.
  function viaButton(btn, file) {
    var before = inputs(document);
    btn.click();
    var checks = 0;
    (function look() {
      var fresh = inputs(document).filter(function (f) {
        return before.indexOf(f) < 0;
      });
      if (!fresh.length && ++checks < 40) {
        setTimeout(look, 100);
        return;
      }
      var fit = fresh.filter(function (f) {
        return accepts(f, file);
      })[0];
      if (fit) give(fit, file);
      else if (fresh.length) toast(say('type', fresh[0].getAttribute('accept')));
      else toast(say('none'));
    })();
  }

  // The accepting field nearest to the drop point wins: a page with one import per module gets
  // the file in the module where it was dropped.
  function deliver(file, target) {
    var wrong = null;
    for (var el = target && target.nodeType === 1 ? target : document.body; el && el !== root; el = el.parentElement) {
      var fields = inputs(el);
      for (var i = 0; i < fields.length; i++) {
        if (accepts(fields[i], file)) return give(fields[i], file);
      }
      if (fields.length) {
        if (!wrong) wrong = fields[0];
        continue;
      }
      var btn = impBtns(el)[0];
      if (btn) return viaButton(btn, file);
    }
    toast(wrong ? say('type', wrong.getAttribute('accept')) : say('none'));
  }

  function bytesOf(v) {
    if (Object.prototype.toString.call(v) === '[object ArrayBuffer]') return new Uint8Array(v);
    if (v && ArrayBuffer.isView(v)) return new Uint8Array(v.buffer, v.byteOffset, v.byteLength);
    if (Array.isArray(v)) return Uint8Array.from(v);
    return null;
  }

  window.__ovPicked = function (name) {
    var bridge = window.__ovInvoke;
    if (typeof bridge !== 'function') return;
    try {
      Promise.resolve(bridge('ov_picked', {}))
        .then(function (v) {
          var bytes = bytesOf(v);
          // No bytes at all is no file: it was taken already, or was not for this page. Empty
          // bytes are an empty file, which the page judges like any other.
          if (!bytes) return;
          name = String(name);
          var ext = /\.(\w+)$/.exec(name);
          var type = ext && Object.prototype.hasOwnProperty.call(MIME, ext[1]) ? MIME[ext[1]] : '';
          deliver(new File([bytes], name, { type: type }), null);
        })
        .then(null, noop);
    } catch (e) {}
  };

  window.__ovToast = function (key) {
    if (typeof key === 'string' && Object.prototype.hasOwnProperty.call(SAY.fr, key)) {
      toast(say(key));
    }
  };

  // Dragging a file over the window.
  var over = null;
  var depth = 0;

  function withFiles(e) {
    var dt = e.dataTransfer;
    return !!dt && Array.prototype.indexOf.call(dt.types || [], 'Files') >= 0;
  }

  function overlayOff() {
    depth = 0;
    if (over) over.remove();
  }

  window.addEventListener(
    'dragenter',
    function (e) {
      if (!withFiles(e)) return;
      if (depth === 0 && document.body && (inputs(document).length || impBtns(document).length)) {
        if (!over) {
          over = document.createElement('div');
          over.className = 'ovd-drop';
          over.setAttribute('aria-hidden', 'true');
          over.appendChild(document.createElement('span'));
        }
        over.firstChild.textContent = say('drop');
        document.body.appendChild(over);
      }
      depth++;
    },
    true
  );
  window.addEventListener(
    'dragleave',
    function (e) {
      if (withFiles(e) && --depth <= 0) overlayOff();
    },
    true
  );
  // A drop or a cancelled drag leaves no count behind for the next drag.
  window.addEventListener('drop', overlayOff, true);
  window.addEventListener('dragend', overlayOff, true);
  window.addEventListener('dragover', function (e) {
    if (withFiles(e)) e.preventDefault();
  });
  window.addEventListener('drop', function (e) {
    // The page's own drop zone handles its drops.
    if (!withFiles(e) || e.defaultPrevented) return;
    var f = e.dataTransfer.files && e.dataTransfer.files[0];
    if (!f) return;
    e.preventDefault();
    deliver(f, e.target);
  });
})();
