// Behaviour of the test portal's pages: the theme and language controls, the tokens that the
// real portal keeps in browser storage, page actions, imports, and probes whose results reach the
// server as beacons (GET or POST /__test/beacon?event=...), so that tests read them in its log.
(() => {
  'use strict';
  const P = window.__portal || {};
  const root = document.documentElement;
  const query = new URLSearchParams(location.search);
  const YEAR = 31536000;

  function setCookie(name, value, maxAge = YEAR) {
    document.cookie = `${name}=${value}; domain=${P.domain}; path=/; max-age=${maxAge}; samesite=lax`;
  }

  function beacon(event, data = {}) {
    const url = '/__test/beacon?' + new URLSearchParams({ event, page: location.pathname, ...data });
    try {
      if (navigator.sendBeacon && navigator.sendBeacon(url)) return;
    } catch {}
    new Image().src = url;
  }
  window.__beacon = beacon;

  function store(storage, key, value) {
    try {
      if (value) storage.setItem(key, value);
      else storage.removeItem(key);
    } catch {}
  }

  function applyLang(lang) {
    setCookie('ov_lang', lang);
    try {
      sessionStorage.setItem('ov_lang_synced', '1');
    } catch {}
    beacon('lang', { lang });
    location.reload();
  }

  if (P.kind === 'embed') {
    beacon('frame-probe', {
      origin: location.origin,
      top: String(window.top === window),
      ovDesktop: String(Boolean(window.__ovDesktop)),
      webkit: String(typeof window.webkit !== 'undefined'),
      invoke: String(typeof window.__ovInvoke),
    });
    return;
  }
  if (!P.space) return;

  // At the first opening of a space in a session the portal syncs its language with the account;
  // the language that the desktop frame chose (sessionStorage ov_desk_lang) wins.
  try {
    if (!sessionStorage.getItem('ov_lang_synced')) {
      sessionStorage.setItem('ov_lang_synced', '1');
      const want = sessionStorage.getItem('ov_desk_lang');
      if (want && want !== P.lang && ['fr', 'en', 'pt'].includes(want)) {
        setCookie('ov_lang', want);
        beacon('lang-synced', { lang: want });
        location.reload();
        return;
      }
    }
  } catch {}

  if (P.space === 'home') store(sessionStorage, 'ov_hub_idt', P.token);
  if (P.space === 'tors') store(localStorage, 'orvane_token', P.torsToken);

  // The page's framework takes over the sidebar a moment after load (?fiber=MS, or never).
  const HOST = { vex: '.h-screen>div>aside.w-64>nav', lun: '.h-screen>aside>nav', tors: '.app-shell>aside.sidebar' };
  const side = HOST[P.space] && document.querySelector(HOST[P.space]);
  if (side && query.get('fiber') !== 'never') {
    setTimeout(() => {
      side['__reactFiber$' + Math.random().toString(36).slice(2, 10)] = { tag: 5 };
    }, Number(query.get('fiber')) || 100);
  }

  const net = document.getElementById('ov-net');
  if (net) {
    const update = () => (net.hidden = navigator.onLine);
    addEventListener('online', update);
    addEventListener('offline', update);
    update();
  }

  for (const select of document.querySelectorAll('[data-lang-select]')) {
    select.addEventListener('change', () => applyLang(select.value));
  }

  function showTab(name) {
    for (const panel of document.querySelectorAll('[data-panel]')) panel.hidden = panel.dataset.panel !== name;
    for (const tab of document.querySelectorAll('[data-tab]')) tab.setAttribute('aria-selected', String(tab.dataset.tab === name));
  }
  addEventListener('popstate', () => showTab(new URLSearchParams(location.search).get('tab') || 'overview'));
  if (query.get('tab')) showTab(query.get('tab'));

  async function upload(file) {
    const out = document.getElementById('imported');
    if (out) out.textContent = `${file.name} (${file.size})`;
    const params = new URLSearchParams({ name: file.name, size: String(file.size), type: file.type });
    try {
      await fetch('/api/import?' + params, { method: 'POST', body: file });
    } catch {}
  }

  function openImportDialog() {
    if (document.querySelector('.modal-overlay')) return;
    const overlay = document.createElement('div');
    overlay.className = 'modal-overlay';
    const dialog = document.createElement('div');
    dialog.className = 'modal';
    dialog.setAttribute('role', 'dialog');
    dialog.setAttribute('aria-modal', 'true');
    const title = document.createElement('h2');
    title.textContent = P.t.importData;
    const field = document.createElement('input');
    field.type = 'file';
    field.accept = '.csv,.xlsx';
    const close = document.createElement('button');
    close.type = 'button';
    close.textContent = P.t.close;
    close.addEventListener('click', () => overlay.remove());
    dialog.append(title, field, close);
    overlay.append(dialog);
    document.body.append(overlay);
  }

  document.addEventListener('change', (e) => {
    const field = e.target;
    if (field instanceof HTMLInputElement && field.type === 'file' && field.files && field.files[0]) {
      upload(field.files[0]);
    }
  }, true);

  document.addEventListener('click', (e) => {
    const el = e.target instanceof Element ? e.target : null;
    if (!el) return;
    const probe = el.closest('[data-beacon]');
    if (probe) beacon('click', { what: probe.dataset.beacon });
    const theme = el.closest('[data-theme-set]');
    if (theme) {
      const value = theme.dataset.themeSet;
      if (value === 'system') {
        setCookie('ov_theme', '', 0);
        root.removeAttribute('data-theme');
      } else {
        setCookie('ov_theme', value);
        root.setAttribute('data-theme', value);
      }
      beacon('theme', { theme: value });
    }
    const act = el.closest('[data-act]');
    if (act) {
      beacon('page-action', { act: act.dataset.act });
      if (act.dataset.act === 'new') location.assign('/projects/new');
      if (act.dataset.act === 'export') location.assign('/download/projects.csv');
      if (act.dataset.act === 'import') document.getElementById('file').click();
    }
    const tab = el.closest('[data-tab]');
    if (tab) {
      history.pushState({ tab: tab.dataset.tab }, '', '?tab=' + tab.dataset.tab);
      showTab(tab.dataset.tab);
    }
    if (el.closest('[data-open-import]')) setTimeout(openImportDialog, 300);
    if (el.closest('[data-print]')) window.print();
    if (el.closest('[data-close-notifs]')) document.getElementById('notifs').hidden = true;
  });

  document.addEventListener('submit', async (e) => {
    const form = e.target;
    e.preventDefault();
    if (form.id === 'settings') applyLang(form.elements.lang.value);
    if (form.id === 'record') {
      const res = await fetch(`/api/projects/${encodeURIComponent(form.dataset.id)}`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify(Object.fromEntries(new FormData(form))),
      }).catch(() => null);
      document.getElementById('saved').textContent = res && res.ok ? P.t.saved : '!';
    }
  });

  // Home: the portal's own notification panel, opened by its global openNotifs.
  if (P.kind === 'home') {
    const panel = document.getElementById('notifs');
    async function loadNotifs() {
      try {
        const res = await fetch('/api/notifications?lang=' + encodeURIComponent(P.lang), {
          headers: { Authorization: 'Bearer ' + P.token },
          cache: 'no-store',
        });
        const data = await res.json();
        const items = (data.items || []).map((item) => {
          const li = document.createElement('li');
          const a = document.createElement('a');
          a.href = typeof item.url === 'string' ? item.url : '/';
          a.textContent = Array.isArray(item.text) ? item.text.join(' — ') : String(item.text);
          li.append(a);
          return li;
        });
        document.getElementById('notif-list').replaceChildren(...items);
        document.getElementById('bell-count').textContent = data.unread ? String(data.unread) : '';
      } catch {}
    }
    const define = () => {
      window.openNotifs = function openNotifs() {
        window.__openNotifsCalls = (window.__openNotifsCalls || 0) + 1;
        beacon('openNotifs', { n: String(window.__openNotifsCalls) });
        panel.hidden = false;
        loadNotifs();
      };
    };
    if (P.openNotifs) {
      if (P.openNotifsDelayMs > 0) setTimeout(define, P.openNotifsDelayMs);
      else define();
    }
    document.getElementById('bell').addEventListener('click', () => window.openNotifs && window.openNotifs());
  }

  // A page that keeps changing (?every=MS between changes, ?for=MS in all), for report coalescing.
  if (P.kind === 'live') {
    const every = Number(query.get('every')) || 20;
    const total = Number(query.get('for')) || 3000;
    const feed = document.getElementById('feed');
    const ticks = document.getElementById('ticks');
    const start = Date.now();
    window.__liveTicks = 0;
    const timer = setInterval(() => {
      const n = ++window.__liveTicks;
      const li = document.createElement('li');
      li.textContent = `#${n} ${new Date().toISOString()}`;
      feed.prepend(li);
      if (feed.children.length > 25) feed.lastElementChild.remove();
      ticks.textContent = String(n);
      if (Date.now() - start >= total) {
        clearInterval(timer);
        beacon('live-done', { ticks: String(n) });
      }
    }, every);
  }

  // A page that counts every write to its root element's attributes (window.__rootWrites, by
  // attribute in window.__rootWritesBy) while it keeps its document busy for three seconds, so that
  // whatever observes the document runs again and again. Counting changes nothing in the document:
  // the page must fall quiet once it stops, even beside a script that rewrites at every change.
  if (P.kind === 'rootwatch') {
    let writes = 0;
    let pending = 0;
    const by = {};
    window.__rootWrites = 0;
    window.__rootWritesBy = by;
    const report = (event) => beacon(event, { count: String(writes), by: JSON.stringify(by) });
    new MutationObserver((records) => {
      for (const r of records) {
        writes++;
        by[r.attributeName] = (by[r.attributeName] || 0) + 1;
      }
      window.__rootWrites = writes;
      console.log('root-writes', writes, JSON.stringify(by));
      if (!pending) pending = setTimeout(() => ((pending = 0), report('root-writes')), 300);
    }).observe(root, { attributes: true });
    const busy = document.getElementById('busy');
    let n = 0;
    const timer = setInterval(() => {
      const span = document.createElement('span');
      span.textContent = `${++n} `;
      busy.append(span);
      if (n >= 30) {
        clearInterval(timer);
        setTimeout(() => {
          report('root-writes-final');
          document.getElementById('writes').textContent = String(writes);
        }, 1000);
      }
    }, 100);
  }
})();
