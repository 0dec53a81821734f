// Markup pieces of the report panes (the regional portal's own overview uses them too).
import { closeDialog, isDialogOpen, openDialog } from '../core/dialog.js';
import { escapeHtml as esc } from '../core/dom.js';

var BTN = 'inline-flex min-h-10 items-center justify-center gap-2 rounded-lg px-3 text-sm font-semibold disabled:opacity-50';
export var BTN_PLAIN = BTN + ' border border-slate-300 bg-white text-slate-700 hover:bg-slate-50';
export var BTN_GREEN = BTN + ' bg-emerald-600 text-white hover:bg-emerald-700';
export var BTN_SMALL = 'inline-flex min-h-9 items-center gap-1 whitespace-nowrap rounded-lg px-2.5 text-xs font-bold disabled:opacity-50';
export var FIELD = 'min-h-10 w-full rounded-lg border border-slate-300 bg-white px-3 text-sm text-slate-800';
// The box a report table goes in: a wide table scrolls sideways inside it, never the page.
export var LIST_BOX = 'overflow-x-auto rounded-xl border border-slate-200 bg-white';

export function header(title, subtitle, extra) {
  return (
    '<div class="flex flex-wrap items-start justify-between gap-3">' +
    '<div class="min-w-0"><h2 class="text-xl font-extrabold text-slate-900">' +
    esc(title) +
    '</h2>' +
    (subtitle ? '<p class="mt-1 text-sm text-slate-500">' + esc(subtitle) + '</p>' : '') +
    '</div>' +
    (extra || '') +
    '</div>'
  );
}

export function selectField(id, label) {
  return (
    '<label class="block min-w-0 flex-1 basis-60 text-xs font-semibold text-slate-600" for="' + id + '">' + esc(label) +
    '<select id="' + id + '" data-role="exam" class="mt-1 ' + FIELD + '"><option value="">Memuat daftar ujian...</option></select></label>'
  );
}

// A message row in place of a list: kind 'empty', 'error' or 'loading'.
export function notice(kind, text) {
  var tone = { empty: 'text-slate-500', error: 'text-red-700 bg-red-50 border-red-200', loading: 'text-slate-500' }[kind];
  var icon = { empty: 'fa-inbox', error: 'fa-triangle-exclamation', loading: 'fa-spinner fa-spin' }[kind];
  return (
    '<div class="rounded-xl border border-dashed border-slate-300 p-6 text-center text-sm ' + tone + '" data-state="' + kind + '">' +
    '<i class="fa-solid ' + icon + ' mr-2"></i>' + esc(text) + '</div>'
  );
}

// A table that stacks into cards on narrow screens (see .report-table). columns:
// [{label, cell(row, i) -> html, cls}]; rowAttr(row, i) adds attributes to a row.
export function table(columns, rows, rowAttr) {
  var head = columns
    .map(function (c) {
      return '<th scope="col" class="px-2 py-2 text-left ' + (c.cls || '') + '">' + esc(c.label) + '</th>';
    })
    .join('');
  var body = rows
    .map(function (row, i) {
      var cells = columns
        .map(function (c) {
          return '<td data-label="' + esc(c.label) + '" class="px-2 py-2 align-top ' + (c.cls || '') + '"><div>' + c.cell(row, i) + '</div></td>';
        })
        .join('');
      return '<tr ' + (rowAttr ? rowAttr(row, i) : '') + '>' + cells + '</tr>';
    })
    .join('');
  return (
    '<table class="report-table w-full text-sm"><thead class="bg-slate-50 text-xs font-semibold text-slate-600"><tr>' +
    head +
    '</tr></thead><tbody class="divide-y divide-slate-100">' +
    body +
    '</tbody></table>'
  );
}

// A text kept to one line in the wide table, cut short with the whole of it on hover, so
// rows stay one line high; the cards of narrow screens have room to show it whole.
// width: the widest it may be there (a Tailwind max-width class, 12rem by default).
export function oneLine(text, cls, width) {
  return '<p class="lg:truncate ' + (width || 'lg:max-w-[12rem]') + ' ' + (cls || '') + '" title="' + esc(text) + '">' + esc(text) + '</p>';
}

// A short text that must not split (a class name, a district, a date).
export function nowrap(text) {
  return '<span class="whitespace-nowrap">' + esc(text) + '</span>';
}

// Columns written as [label, cell(row, i)] pairs.
export function columnsOf(list) {
  return list.map(function (c) {
    return { label: c[0], cell: c[1] };
  });
}

export function badge(text, tone) {
  var tones = {
    blue: 'bg-blue-100 text-blue-800',
    green: 'bg-emerald-100 text-emerald-800',
    amber: 'bg-amber-100 text-amber-800',
    red: 'bg-red-100 text-red-800',
    slate: 'bg-slate-100 text-slate-700',
  };
  return '<span class="inline-block whitespace-nowrap rounded-full px-2 py-0.5 text-xs font-bold ' + tones[tone] + '">' + esc(text) + '</span>';
}

// A figure with its label; size: the figure's text size class (text-2xl).
export function card(label, value, sub, tone, size) {
  return (
    '<div class="rounded-xl border border-slate-200 bg-white p-4">' +
    '<p class="text-xs font-semibold uppercase tracking-wide text-slate-500">' + esc(label) + '</p>' +
    '<p class="mt-1 font-extrabold ' + (size || 'text-2xl') + ' ' + (tone || 'text-slate-900') + '">' + esc(value) + '</p>' +
    (sub ? '<p class="text-xs text-slate-500">' + esc(sub) + '</p>' : '') +
    '</div>'
  );
}

// A modal of this pane (answer sheet, distractors); closing the pane removes it.
export function modal(scope, titleId) {
  var el = document.createElement('div');
  el.className = 'hidden fixed inset-0 z-[60] flex items-start justify-center overflow-y-auto bg-slate-900/60 p-3 sm:p-6';
  el.setAttribute('role', 'dialog');
  el.setAttribute('aria-modal', 'true');
  el.setAttribute('aria-labelledby', titleId);
  el.innerHTML = '<div data-role="box" class="my-auto w-full max-w-4xl rounded-2xl bg-white shadow-2xl"></div>';
  document.body.appendChild(el);
  function close() {
    closeDialog(el);
  }
  el.addEventListener('click', function (e) {
    if (e.target === el || e.target.closest('[data-action="close-modal"]')) close();
  });
  scope.onClose(function () {
    closeDialog(el, true);
    el.remove();
  });
  return {
    el: el,
    box: el.querySelector('[data-role="box"]'),
    open: function () {
      if (!isDialogOpen(el)) openDialog(el, { onEscape: close });
    },
    close: close,
  };
}

export function modalHead(titleId, title, subtitle) {
  return (
    '<div class="flex items-start justify-between gap-3 border-b border-slate-200 p-4 sm:p-5">' +
    '<div class="min-w-0"><h3 id="' + titleId + '" class="text-lg font-extrabold text-slate-900">' + title + '</h3>' +
    '<p data-role="subtitle" class="mt-1 text-sm text-slate-500">' + (subtitle || '') + '</p></div>' +
    '<button type="button" data-action="close-modal" class="' + BTN_PLAIN + '" aria-label="Tutup"><i class="fa-solid fa-xmark"></i><span>Tutup</span></button>' +
    '</div>'
  );
}

