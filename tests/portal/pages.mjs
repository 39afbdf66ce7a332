// HTML of the test portal. Every space page is one of a few kinds (dashboard, list, record ...)
// laid into the shell of its space: each space has its own markup for the sidebar, the top bar
// and the main area, the way the real spaces do, because the desktop frame's page script finds
// its way around by that markup.
import { HTML_LANG } from './texts.mjs';

export const SPACE_TITLES = { home: 'Orvane', vex: 'Orvane VEX', lun: 'Orvane Lun', tors: 'Orvane TORS' };

// Dashboard path of each space; "/" of vex and lun redirects there.
export const DASHBOARD = { home: '/', vex: '/dashboard', lun: '/dashboard', tors: '/' };

// What the list page's file field takes, per space.
const ACCEPT = { home: '.xlsx,.csv', vex: '.xlsx,.xls,.csv', lun: '.csv', tors: 'image/*,.pdf' };

export function esc(value) {
  return String(value).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

// JSON that can sit inside a <script> element.
function scriptJson(value) {
  return JSON.stringify(value).replace(/</g, '\\u003c').replace(/\u2028/g, '\\u2028').replace(/\u2029/g, '\\u2029');
}

const ICONS = {
  grid: 'M4 4h7v7H4zM13 4h7v7h-7zM4 13h7v7H4zM13 13h7v7h-7z',
  folder: 'M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z',
  upload: 'M12 16V4m0 0L8 8m4-4 4 4M4 20h16',
  pulse: 'M3 12h4l3-8 4 16 3-8h4',
  eye: 'M2 12s4-7 10-7 10 7 10 7-4 7-10 7S2 12 2 12zm10-3a3 3 0 1 0 0 6 3 3 0 0 0 0-6z',
  frame: 'M4 5h16v14H4zM4 9h16',
  gear: 'M12 9a3 3 0 1 0 0 6 3 3 0 0 0 0-6zM12 2v3m0 14v3M2 12h3m14 0h3',
  chevron: 'm6 9 6 6 6-6',
  search: 'M11 4a7 7 0 1 0 0 14 7 7 0 0 0 0-14zm10 17-5-5',
  bell: 'M6 17V11a6 6 0 1 1 12 0v6l2 2H4zm4 3h4',
  dots: 'M5 12h.01M12 12h.01M19 12h.01',
};

function icon(name, cls, size) {
  return (
    `<svg class="${cls}" width="${size}" height="${size}" viewBox="0 0 24 24" fill="none" ` +
    `stroke="currentColor" stroke-width="1.75" stroke-linecap="round" stroke-linejoin="round" ` +
    `aria-hidden="true"><path d="${ICONS[name]}"/></svg>`
  );
}

function navGroups({ t, space }) {
  return [
    {
      title: t.groupMain,
      links: [
        [t.dashboard, DASHBOARD[space], 'grid'],
        [t.projects, '/projects', 'folder'],
        [t.imports, '/imports', 'upload'],
      ],
    },
    {
      title: t.groupTools,
      links: [
        [t.live, '/live', 'pulse'],
        [t.rootwatch, '/rootwatch', 'eye'],
        [t.frame, '/frame', 'frame'],
        [t.settings, '/settings', 'gear'],
      ],
    },
  ];
}

function current(ctx, href) {
  const here = ctx.url.pathname;
  const on = here === href || (href !== '/' && here.startsWith(href + '/'));
  return on ? ' aria-current="page"' : '';
}

// The sidebar of each product space; the home space has none.
function sidebar(ctx) {
  const groups = navGroups(ctx);
  const link = (cls, iconCls, size) => ([text, href, ic]) =>
    `<a class="${cls}" href="${href}"${current(ctx, href)}>${icon(ic, iconCls, size)}<span>${esc(text)}</span></a>`;
  switch (ctx.space) {
    case 'vex': {
      const item = link('nav-link', 'h-4 w-4', 16);
      return (
        `<aside class="w-64 border-r side"><a class="brand" href="/dashboard" aria-label="Orvane VEX">VEX</a>` +
        `<nav class="px-3 py-4 space-y-6">` +
        groups
          .map((g) => `<div class="nav-group"><p class="nav-title">${esc(g.title)}</p><ul class="space-y-1">` +
            g.links.map((l) => `<li>${item(l)}</li>`).join('') + `</ul></div>`)
          .join('') +
        `</nav></aside>`
      );
    }
    case 'lun': {
      const item = link('side-item', 'h-4 w-4', 18);
      return (
        `<aside class="hidden md:flex w-60 flex-col border-r side"><a class="brand" href="/dashboard" aria-label="Orvane Lun">Lun</a>` +
        `<nav class="p-4 space-y-5">` +
        groups.map((g) => `<div class="grp"><h3 class="grp-title">${esc(g.title)}</h3>${g.links.map(item).join('')}</div>`).join('') +
        `</nav></aside>`
      );
    }
    case 'tors': {
      const item = link('side-link', 'ico', 18);
      return (
        `<aside class="sidebar"><a class="brand" href="/" aria-label="Orvane TORS">TORS</a>` +
        groups.map((g) => `<div class="side-group"><div class="side-title">${esc(g.title)}</div>${g.links.map(item).join('')}</div>`).join('') +
        `</aside>`
      );
    }
    default:
      return '';
  }
}

// Light, dark and, except in the older lun pages, automatic.
function themeGroup({ t, space }) {
  const kinds = space === 'lun' ? ['light', 'dark'] : ['light', 'dark', 'system'];
  const buttons = kinds.map((k) => `<button type="button" data-theme-set="${k}">${esc(t[k])}</button>`);
  return `<div role="group" aria-label="${esc(t.theme)}" class="theme-group">${buttons.join('')}</div>`;
}

function langOptions(lang) {
  return ['fr', 'en', 'pt']
    .map((l) => `<option value="${l}"${l === lang ? ' selected' : ''}>${l.toUpperCase()}</option>`)
    .join('');
}

// The portal's language control: a pill with an arrow (its parent holds only the list and the
// icon), a bare list, or a list beside a caption.
function langControl(ctx, shape) {
  const select = `<select data-lang-select aria-label="${esc(ctx.t.language)}">${langOptions(ctx.lang)}</select>`;
  if (shape === 'pill') return `<label class="lang-pill">${select}${icon('chevron', 'h-3 w-3', 12)}</label>`;
  if (shape === 'caption') return `<div class="lang"><span>${esc(ctx.t.language)}</span>${select}</div>`;
  return select;
}

export function signInHref(ctx, idp, extra = {}) {
  return '/signin?' + new URLSearchParams({ idp, return: ctx.url.href, ...extra });
}

export function signOutHref(ctx) {
  const back = ctx.origin(ctx.hosts.home) + '/';
  return `${ctx.origin(ctx.hosts.accounts)}/oidc/v1/end_session?` + new URLSearchParams({ post_logout_redirect_uri: back });
}

function sessionLink(ctx) {
  return ctx.signedIn
    ? `<a class="session" href="${esc(signOutHref(ctx))}">${esc(ctx.t.signOut)}</a>`
    : `<a class="session" href="${esc(signInHref(ctx, 'orvane'))}">${esc(ctx.t.signIn)}</a>`;
}

const offlineBanner = (t) => `<div id="ov-net" class="offline" hidden>${esc(t.offline)}</div>`;

// The heading row of a page with its page actions.
function pageHead(ctx, h1, actions) {
  switch (ctx.space) {
    case 'vex':
      return `<div class="flex items-center justify-between mb-6"><h1 class="text-2xl">${esc(h1)}</h1><div class="flex gap-3">${actions}</div></div>`;
    case 'lun':
      return `<div class="flex items-center justify-between"><h1 class="text-2xl md:text-3xl">${esc(h1)}</h1><div class="flex gap-2">${actions}</div></div>`;
    case 'tors':
      return `<div class="page-head"><h1>${esc(h1)}</h1><div class="page-actions">${actions}</div></div>`;
    default:
      return `<div class="home-head"><h1>${esc(h1)}</h1><div class="flex gap-3">${actions}</div></div>`;
  }
}

function shell(ctx, head, content) {
  const { t } = ctx;
  switch (ctx.space) {
    case 'vex':
      return (
        `<div class="h-screen flex"><div class="shrink-0 flex">${sidebar(ctx)}</div>` +
        `<div class="flex-1 flex flex-col overflow-auto">` +
        `<header class="h-14 border-b flex items-center gap-4 px-6"><div class="flex-1 crumbs">${SPACE_TITLES.vex}</div>` +
        `<div class="help"><button type="button" title="${esc(t.help)}">?</button></div>` +
        `${themeGroup(ctx)}${langControl(ctx, 'pill')}${sessionLink(ctx)}</header>` +
        `${offlineBanner(t)}<main class="p-6 md:p-8"><div class="max-w-7xl mx-auto space-y-6">${head}${content}</div></main>` +
        `</div></div>`
      );
    case 'lun':
      return (
        `<div class="h-screen flex">${sidebar(ctx)}<div class="flex-1 flex flex-col overflow-auto">` +
        `<header class="h-16 border-b flex items-center gap-4 px-6">` +
        `<div class="search"><input type="search" placeholder="${esc(t.search)}">${icon('search', 'h-4 w-4', 16)}</div>` +
        `<div class="flex-1"></div>${themeGroup(ctx)}${langControl(ctx, 'bare')}${sessionLink(ctx)}</header>` +
        `${offlineBanner(t)}<main class="p-4 md:p-8 space-y-5">${head}${content}</main></div></div>`
      );
    case 'tors':
      return (
        `<div class="app-shell">${sidebar(ctx)}<div class="content">` +
        `<div class="topbar"><div class="crumbs">${SPACE_TITLES.tors}</div><div class="flex-1"></div>` +
        `${themeGroup(ctx)}${langControl(ctx, 'caption')}${sessionLink(ctx)}</div>` +
        `${offlineBanner(t)}<div class="page">${head}${content}</div></div></div>`
      );
    default: {
      const links = navGroups(ctx).flatMap((g) => g.links);
      links.splice(1, 0, [t.account, '/compte']);
      const nav = links.map(([text, href]) => `<a href="${href}"${current(ctx, href)}>${esc(text)}</a>`).join('');
      return (
        `<div class="home-shell"><header class="home-top"><a class="brand" href="/" aria-label="Orvane">Orvane</a>` +
        `<nav class="home-nav">${nav}</nav><div class="flex-1"></div>` +
        `<button type="button" id="bell" aria-label="${esc(t.notifications)}">${icon('bell', 'h-4 w-4', 18)}<span id="bell-count"></span></button>` +
        `${themeGroup(ctx)}${langControl(ctx, 'pill')}${sessionLink(ctx)}</header>` +
        `${offlineBanner(t)}<main class="home-main">${head}${content}</main></div>`
      );
    }
  }
}

function htmlDocument(ctx, { title, bodyClass, body, boot }) {
  const theme = ctx.theme ? ` data-theme="${ctx.theme}"` : '';
  return `<!doctype html>
<html lang="${HTML_LANG[ctx.lang]}"${theme}>
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${esc(title)}</title>
<link rel="stylesheet" href="/_portal/portal.css">
<script>window.__portal = ${scriptJson(boot)};</script>
<script src="/_portal/portal.js" defer></script>
</head>
<body class="${bodyClass}">
${body}
</body>
</html>
`;
}

// ---- page kinds -------------------------------------------------------------------------------

const btn = (label, attrs = '') => `<button type="button" class="btn"${attrs ? ' ' + attrs : ''}>${esc(label)}</button>`;

const KINDS = {
  home(ctx) {
    const { t, hosts } = ctx;
    const entry = { vex: '/api/auth/zitadel/login', lun: '/api/auth/zitadel/login', tors: '/?sso=1' };
    const cards = ['vex', 'lun', 'tors']
      .map((s) => `<a class="space-card" href="${esc(ctx.origin(hosts[s]) + entry[s])}">${SPACE_TITLES[s]}</a>`)
      .join('');
    return {
      title: t.home,
      h1: t.hello,
      content:
        `<div class="space-cards">${cards}</div>` +
        `<section id="notifs" class="notifs" role="dialog" aria-label="${esc(t.notifications)}" hidden>` +
        `<h2>${esc(t.notifications)}</h2><ul id="notif-list"></ul>${btn(t.close, 'data-close-notifs')}</section>` +
        dashboardBody(ctx),
    };
  },

  dashboard(ctx) {
    const { t } = ctx;
    return {
      title: t.dashboard,
      h1: t.dashboard,
      actions: btn('+ ' + t.newProject, 'data-act="new"') + btn(t.export, 'data-act="export"'),
      content: dashboardBody(ctx),
    };
  },

  projects(ctx) {
    const { t, space, url } = ctx;
    const rows = Math.min(500, Math.max(1, Number(url.searchParams.get('rows')) || 40));
    const wide = url.searchParams.get('wide') === '1';
    const iconCls = space === 'lun' ? 'icon-btn h-9 w-9' : 'icon-btn';
    const body = [];
    for (let i = 1; i <= rows; i++) {
      const id = 1000 + i;
      const labels = i === 1 ? t.rowActions : t.rowActions.slice(0, 3);
      const acts =
        labels.map((l) => `<button type="button" data-beacon="row:${id}:${esc(l)}">${esc(l)}</button>`).join('') +
        (i === 1 ? '' : `<button type="button" aria-disabled="true">${esc(t.rowActions[9])}</button><button type="button">12 %</button>`) +
        `<button type="button" class="${iconCls}" aria-label="${esc(t.moreActions)}">${icon('dots', 'h-4 w-4', 16)}</button>`;
      body.push(
        `<tr><td><a href="/projects/${id}">${esc(t.project)} ${id}</a></td><td>${esc(t.active)}</td>` +
          `<td>${esc(i % 2 ? t.mediumText : t.longText)}</td><td>2025-05-${String((i % 28) + 1).padStart(2, '0')}</td>` +
          `<td class="row-acts">${acts}</td></tr>`,
      );
    }
    return {
      title: t.projects,
      h1: t.projects,
      actions: btn('+ ' + t.newProject, 'data-act="new"') + btn(t.import, 'data-act="import"') + btn(t.export, 'data-act="export"'),
      content:
        `<input type="file" id="file" class="file-field" accept="${ACCEPT[space]}" hidden>` +
        `<p class="hint">${esc(t.fileHint)} : ${esc(ACCEPT[space])}</p><p id="imported" class="imported"></p>` +
        `<div class="table-wrap"><table class="table${wide ? ' wide' : ''}"><thead><tr><th>${esc(t.name)}</th>` +
        `<th>${esc(t.status)}</th><th>${esc(t.description)}</th><th>${esc(t.updated)}</th><th></th></tr></thead>` +
        `<tbody>${body.join('')}</tbody></table></div>`,
    };
  },

  record(ctx) {
    const { t, id } = ctx;
    const name = id === 'new' ? t.newProject : `${t.project} ${id}`;
    return {
      title: name,
      h1: name,
      actions:
        `<a class="btn" href="/download/project-${esc(id)}.pdf">${esc(t.exportPdf)}</a>` + btn(t.print, 'data-print'),
      content:
        `<form id="record" class="panel p-5 space-y-4" data-id="${esc(id)}">` +
        `<div class="field"><label>${esc(t.name)} <input name="name" value="${esc(name)}"></label></div>` +
        `<div class="field"><label>${esc(t.description)} <textarea name="description"></textarea></label></div>` +
        `<button type="submit" class="btn">${esc(t.save)}</button></form><p id="saved" class="hint"></p>` +
        `<p class="links"><a href="/projects/${esc(id)}/workspace" data-ov-full>${esc(t.openWorkspace)}</a> · ` +
        `<a href="/download/project-${esc(id)}.csv">${esc(t.downloadCsv)}</a> · <a href="/projects">${esc(t.backToList)}</a></p>`,
    };
  },

  workspace(ctx) {
    const { t, id } = ctx;
    return {
      title: t.workspace,
      h1: `${t.workspace} — ${t.project} ${id}`,
      content: `<div class="panel p-5"><p><a href="/projects/${esc(id)}">${esc(t.project)} ${esc(id)}</a></p></div>`,
    };
  },

  imports(ctx) {
    const { t } = ctx;
    return {
      title: t.imports,
      h1: t.imports,
      content:
        `<section class="panel p-5 space-y-4"><p>${esc(t.importHint)}</p><div class="flex gap-3">` +
        btn(t.importDemo, 'data-beacon="demo-import"') +
        btn(t.importData, 'data-open-import') +
        `</div></section><p id="imported" class="imported"></p>`,
    };
  },

  live(ctx) {
    const { t } = ctx;
    return {
      title: t.live,
      h1: t.live,
      content: `<p>${esc(t.liveHint)} <output id="ticks">0</output></p><ul id="feed" class="feed"></ul>`,
    };
  },

  rootwatch(ctx) {
    const { t } = ctx;
    return {
      title: t.rootwatch,
      h1: t.rootwatch,
      content: `<p>${esc(t.rootHint)} <output id="writes">0</output></p><div id="busy" class="busy"></div>`,
    };
  },

  frame(ctx) {
    const { t, hosts } = ctx;
    const other = ctx.space === 'vex' ? hosts.lun : hosts.vex;
    // ?plant[=STATE]: the outside frame is a page that plants sign-ins; ?outside=PATH: that page
    // of the outside host.
    const plant = ctx.url.searchParams.get('plant');
    const outside = ctx.url.searchParams.get('outside') ??
      (plant === null ? '/embed' : '/plant' + (plant ? '?' + new URLSearchParams({ state: plant }) : ''));
    return {
      title: t.frame,
      h1: t.frame,
      content:
        `<p>${esc(t.frameHint)}</p><div class="frames">` +
        `<iframe src="${esc(ctx.origin(hosts.outside) + outside)}" title="outside"></iframe>` +
        `<iframe src="${esc(ctx.origin(other))}/embed" title="portal"></iframe></div>`,
    };
  },

  settings(ctx) {
    const { t } = ctx;
    return {
      title: t.settings,
      h1: t.settings,
      content:
        `<form id="settings" class="panel p-5 space-y-4"><div class="field"><label>${esc(t.language)} ` +
        `<select name="lang">${langOptions(ctx.lang)}</select></label></div>` +
        `<button type="submit" class="btn">${esc(t.save)}</button></form>`,
    };
  },

  account(ctx) {
    const { t } = ctx;
    return {
      title: t.account,
      h1: t.account,
      content:
        `<section class="panel p-5 space-y-4"><ul class="links">` +
        `<li><a id="sign-in-idp" href="${esc(signInHref(ctx, 'google'))}">${esc(t.signInIdp)}</a></li>` +
        `<li><a id="sign-in-orvane" href="${esc(signInHref(ctx, 'orvane'))}">${esc(t.signInOrvane)}</a></li>` +
        `<li><a id="sign-out" href="${esc(signOutHref(ctx))}">${esc(t.signOut)}</a></li></ul></section>`,
    };
  },
};

// Cards, rows and the links that lead elsewhere: to records (pane links), to whole workspaces,
// to other spaces and off the portal.
function dashboardBody(ctx) {
  const { t, hosts } = ctx;
  const o = (h) => esc(ctx.origin(h));
  const [open, , , archive, share] = t.rowActions;
  const rec = (path, label) =>
    `<li><a href="${path}">${esc(label)}</a> <button type="button" data-beacon="li:${esc(open)}">${esc(open)}</button>` +
    ` <button type="button" data-beacon="li:${esc(archive)}">${esc(archive)}</button></li>`;
  return (
    `<div class="tabs" role="tablist"><button type="button" role="tab" data-tab="overview" aria-selected="true">${esc(t.overview)}</button>` +
    `<button type="button" role="tab" data-tab="activity" aria-selected="false">${esc(t.activity)}</button></div>` +
    `<div data-panel="overview"><div class="dash-kpis">` +
    `<div class="kpi-card p-4"><span class="hint">${esc(t.kpiProjects)}</span> <strong>12</strong></div>` +
    `<div class="kpi-card p-4"><span class="fine">${esc(t.kpiTasks)}</span> <strong>37</strong></div></div>` +
    `<div class="dash-grid"><section class="panel p-5"><h2 class="section-title">${esc(t.recent)}</h2><ul class="recent space-y-2">` +
    rec('/projects/1042', `${t.project} 1042`) +
    rec('/projects/3f2a9c1e-7b4d-4e2a-9c1e-7b4d4e2a9c1e', `${t.project} 3f2a9c1e`) +
    rec('/projects/k3j4h5g6f7d8s9a0q1w2', `${t.project} k3j4h5g6`) +
    `</ul><article class="card p-4"><h3>${esc(t.project)} 1042</h3>` +
    `<p><a href="/projects/1042/workspace" data-ov-full>${esc(t.openWorkspace)}</a></p>` +
    `<button type="button" data-beacon="card:${esc(share)}">${esc(share)}</button></article></section>` +
    `<section class="panel p-5"><h2 class="section-title">${esc(t.otherSpaces)}</h2><ul class="links">` +
    `<li><a href="${o(hosts.home)}/">${esc(t.home)}</a></li>` +
    ['vex', 'lun', 'tors'].map((s) => `<li><a href="${o(hosts[s])}/projects/7">${SPACE_TITLES[s]}</a></li>`).join('') +
    `<li><a href="${o(hosts.outside)}/">${esc(t.partner)}</a></li>` +
    `<li><a href="${o(hosts.outside)}/" target="_blank" rel="noopener">${esc(t.partnerTab)}</a></li>` +
    `<li><a href="mailto:support@${esc(hosts.domain)}">${esc(t.mail)}</a></li>` +
    `<li><a href="tel:+351210000000">${esc(t.phone)}</a></li>` +
    `<li><a href="/download/report.csv">${esc(t.downloadCsv)}</a></li>` +
    `<li><a href="${esc(signInHref(ctx, 'google'))}">${esc(t.signInIdp)}</a></li>` +
    `</ul></section></div></div>` +
    `<div data-panel="activity" hidden><ul class="feed"><li>${esc(t.activity)} 1</li><li>${esc(t.activity)} 2</li></ul></div>` +
    `<p class="footnote" style="font-size: 10px">© Orvane <span class="tiny">test</span></p>`
  );
}

// A page of a space: ctx.kind picks the kind, ctx.space the shell.
export function spacePage(ctx) {
  const page = KINDS[ctx.kind](ctx);
  const boot = {
    domain: ctx.hosts.domain,
    space: ctx.space,
    kind: ctx.kind,
    lang: ctx.lang,
    signedIn: ctx.signedIn,
    token: ctx.cfg.token,
    torsToken: ctx.cfg.torsToken,
    openNotifs: ctx.cfg.home.openNotifs,
    openNotifsDelayMs: ctx.cfg.home.openNotifsDelayMs,
    t: { close: ctx.t.close, importData: ctx.t.importData, saved: ctx.t.saved },
  };
  return htmlDocument(ctx, {
    title: `${page.title} · ${SPACE_TITLES[ctx.space]}`,
    bodyClass: `sp-${ctx.space} kind-${ctx.kind}`,
    body: shell(ctx, pageHead(ctx, page.h1, page.actions || ''), page.content),
    boot,
  });
}

// A page outside the spaces' shells: sign-in pages, the identity provider, the outside site,
// embedded frames, errors.
export function barePage(ctx, { title, kind = 'bare', body }) {
  return htmlDocument(ctx, {
    title,
    bodyClass: `bare kind-${kind}`,
    body: `<main class="bare-main"><h1>${esc(title)}</h1>${body}</main>`,
    boot: { domain: ctx.hosts.domain, space: '', kind, lang: ctx.lang },
  });
}

// The identity host's sign-in page: both providers, and two sign-ins whose return address the
// desktop application must not hand over (off the portal, or on another path).
export function signInPage(ctx, ret) {
  const { t, hosts } = ctx;
  const callback = (host, path) => `${ctx.origin(host)}${path}`;
  const a = (id, label, idp, extra) =>
    `<li><a id="${id}" href="${esc('/signin?' + new URLSearchParams({ idp, return: ret, ...extra }))}">${esc(label)}</a></li>`;
  return barePage(ctx, {
    title: t.signInTitle,
    kind: 'signin',
    body:
      // The provider as a button too, whose form is sent to the same address.
      `<form id="sign-in-idp-form" method="post" action="${esc('/signin?' + new URLSearchParams({ idp: 'google', return: ret }))}">` +
      `<button id="sign-in-idp-button" type="submit">${esc(t.signInIdp)}</button></form>` +
      `<p><label id="sign-in-idp-label" for="sign-in-idp-button">${esc(t.signInIdp)}</label></p>` +
      `<ul class="links">` +
      a('sign-in-idp', t.signInIdp, 'google') +
      a('sign-in-orvane', t.signInOrvane, 'orvane') +
      a('sign-in-off-portal', t.redirectOff, 'google', {
        redirect_uri: callback(hosts.outside, '/ui/login/login/externalidp/callback'),
      }) +
      a('sign-in-other-path', t.redirectPath, 'google', {
        redirect_uri: callback(hosts.accounts, '/ui/login/login/externalidp/other'),
      }) +
      `</ul>`,
  });
}

// An outside page that plants sign-ins with no user action, all returning to the portal's sign-in
// callback with the given state or none: invisible frames on the provider's authorize endpoint,
// one straight and one through a redirect of its own host, and, once they have loaded, its own
// move there through that redirect (as a view's page, the view's own load; as a frame, the frame's).
export function plantPage(ctx, state) {
  const { hosts } = ctx;
  const query = new URLSearchParams({ redirect_uri: `${ctx.origin(hosts.accounts)}/ui/login/login/externalidp/callback` });
  if (state) query.set('state', state);
  const authorize = `${ctx.origin(hosts.idp)}/o/oauth2/v2/auth?${query}`;
  const redirected = '/redirect?' + new URLSearchParams({ to: authorize });
  const frame = (src) => `<iframe hidden src="${esc(src)}"></iframe>`;
  return barePage(ctx, {
    title: 'Outside site',
    kind: 'plant',
    body:
      frame(authorize) + frame(redirected) +
      `<script>addEventListener('load', () => location.replace(${scriptJson(redirected)}));</script>`,
  });
}

// Fills the page it is in, whatever its layout.
const FILL = 'position:fixed;inset:0;width:100%;height:100%';

// An outside page that moves the top frame to `to`: `delayMs` after it has loaded, or on a click
// of its button, which fills it.
export function moverPage(ctx, to, { click = false, delayMs = 0 } = {}) {
  const move = `top.location.href = ${scriptJson(to)};`;
  return barePage(ctx, {
    title: 'Outside site',
    kind: 'mover',
    body: click
      ? `<button id="mover" style="${FILL}">Play</button>` +
        `<script>document.getElementById('mover').addEventListener('click', () => { ${move} });</script>`
      : `<script>addEventListener('load', () => setTimeout(() => { ${move} }, ${Number(delayMs) || 0}));</script>`,
  });
}

// An outside page that lays an invisible frame of `src` over its own button: both fill it, so a
// click meant for the button lands in the frame.
export function overlayPage(ctx, src) {
  return barePage(ctx, {
    title: 'Outside site',
    kind: 'overlay',
    body: `<button id="play" style="${FILL}">Play</button>` +
      `<iframe src="${esc(src)}" title="overlay" style="${FILL};border:0;opacity:0"></iframe>`,
  });
}

// A portal page to be framed; with `link`, a link there (with its `target`) fills it.
export function embedPage(ctx, link, target) {
  const attrs = target ? ` target="${esc(target)}"` : '';
  return barePage(ctx, {
    title: 'Embedded portal page',
    kind: 'embed',
    body: link ? `<a id="embed-link" href="${esc(link)}"${attrs} style="${FILL}">Sign in</a>` : '',
  });
}

export function authorizePage(ctx, name, next) {
  return barePage(ctx, {
    title: `Identity provider "${name}" (test)`,
    kind: 'authorize',
    body: `<p><a id="continue" href="${esc(next)}">Continue</a></p>`,
  });
}
