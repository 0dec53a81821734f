// The small core every page shares. The asset build puts it in front of each page's own
// script, so a page loads one file and finds these helpers under `Kavaro`.
var Kavaro = (function () {
  'use strict';

  var USER_KEYS = { student: 'cbt_student', admin: 'cbt_admin', cabang: 'cbt_cabang' };
  var DEFAULT_LOGO = '/images/tirelo-logo.png';
  var MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'Mei', 'Jun', 'Jul', 'Agu', 'Sep', 'Okt', 'Nov', 'Des'];
  var REQUEST_TIMEOUT_MS = 30000;

  // ---- small things ---------------------------------------------------------------

  function byId(id) {
    return document.getElementById(id);
  }

  function show(el) {
    el.classList.remove('hidden');
  }

  function hide(el) {
    el.classList.add('hidden');
  }

  function escapeHtml(value) {
    return String(value === undefined || value === null ? '' : value).replace(/[&<>"']/g, function (c) {
      return { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c];
    });
  }

  // The parsed value, or undefined when the text is not JSON.
  function parseJson(text) {
    if (typeof text !== 'string') return undefined;
    try {
      return JSON.parse(text);
    } catch (e) {
      return undefined;
    }
  }

  function isPlainObject(v) {
    return v !== null && typeof v === 'object' && !Array.isArray(v);
  }

  function pad2(n) {
    return (n < 10 ? '0' : '') + n;
  }

  // ---- requests -------------------------------------------------------------------

  var unauthorizedHandler = null;

  // One JSON call that never rejects. Resolves with
  //   {ok, status, body, data, message, unauthorized}
  // ok: a 2xx answer whose body says "success"; status: the HTTP status, 0 when no answer
  // came (network down, timeout); body: the parsed JSON or null; data: body.data;
  // message: the server's message, or the network failure in words, else ''.
  // A 401 also goes to the handler set with onUnauthorized, unless options.ignore401.
  // A text body with options.contentType is sent as it is (a pasted CSV, say).
  function api(method, url, body, options) {
    var opts = options || {};
    var init = { method: method, credentials: 'same-origin', cache: 'no-store', headers: {}, keepalive: opts.keepalive === true };
    if (body instanceof FormData) {
      init.body = body;
    } else if (typeof body === 'string' && opts.contentType) {
      init.headers['Content-Type'] = opts.contentType;
      init.body = body;
    } else if (body !== undefined) {
      init.headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
    var timeout = opts.timeout === undefined ? REQUEST_TIMEOUT_MS : opts.timeout;
    var controller = typeof AbortController === 'function' && timeout > 0 ? new AbortController() : null;
    var timer = null;
    if (controller) {
      init.signal = controller.signal;
      timer = setTimeout(function () {
        controller.abort();
      }, timeout);
    }
    return fetch(url, init)
      .then(function (res) {
        return res.text().then(function (text) {
          var parsed = parseJson(text);
          var json = parsed === undefined ? null : parsed;
          var answer = {
            ok: res.ok && isPlainObject(json) && json.status === 'success',
            status: res.status,
            body: json,
            data: isPlainObject(json) ? json.data : undefined,
            message: isPlainObject(json) && typeof json.message === 'string' ? json.message : '',
            unauthorized: res.status === 401,
          };
          if (answer.unauthorized && !opts.ignore401 && unauthorizedHandler) unauthorizedHandler(answer);
          return answer;
        });
      })
      .catch(function (err) {
        var why = err && err.name === 'AbortError' ? 'waktu tunggu habis' : err && err.message ? err.message : String(err);
        return {
          ok: false,
          status: 0,
          body: null,
          data: undefined,
          message: 'Tidak dapat terhubung ke server (' + why + ')',
          unauthorized: false,
        };
      })
      .then(function (answer) {
        if (timer) clearTimeout(timer);
        return answer;
      });
  }

  // The answer's own message, or the fallback when it carries none.
  function messageOf(answer, fallback) {
    return answer && answer.message ? answer.message : fallback;
  }

  // Called with the answer whenever a request is refused for want of a login.
  function onUnauthorized(handler) {
    unauthorizedHandler = handler;
  }

  // ---- the stored user (display copy only; the server decides by its cookie) ----------

  // kind: 'student', 'admin' or 'cabang'. Text that is not JSON is removed.
  function storedUser(kind) {
    var key = USER_KEYS[kind];
    var raw = localStorage.getItem(key);
    if (raw === null) return null;
    var user = parseJson(raw);
    if (user === undefined) {
      localStorage.removeItem(key);
      return null;
    }
    return isPlainObject(user) ? user : null;
  }

  function storeUser(kind, user) {
    localStorage.setItem(USER_KEYS[kind], JSON.stringify(user));
  }

  function forgetUser(kind) {
    localStorage.removeItem(USER_KEYS[kind]);
  }

  // Leaving: ends the login session on the server (so the cookie left in this browser
  // opens nothing for the next person at the computer) and forgets the stored user of
  // this kind. Resolves once the server answered or could not be reached; never rejects.
  function logout(kind) {
    forgetUser(kind);
    return api('POST', '/api/auth/logout', undefined, { ignore401: true });
  }

  // ---- settings and branding -------------------------------------------------------

  // The site settings, or null when they cannot be read (the built-in look stays).
  function loadSettings() {
    return api('GET', '/api/settings').then(function (r) {
      return r.ok && isPlainObject(r.data) ? r.data : null;
    });
  }

  function logoOf(settings) {
    var logo = settings && typeof settings.app_logo === 'string' ? settings.app_logo.trim() : '';
    return logo && !/^\s*javascript:/i.test(logo) ? logo : DEFAULT_LOGO;
  }

  // Applies the header and footer colours. parts: {header, title, footer}, each an
  // element or null; keep(el) tells which footer elements keep their own colour.
  function applyColors(settings, parts, keep) {
    function has(key) {
      return typeof settings[key] === 'string' && settings[key] !== '';
    }
    if (parts.header && has('header_bg_color')) parts.header.style.backgroundColor = settings.header_bg_color;
    if (parts.title && has('header_text_color')) parts.title.style.color = settings.header_text_color;
    var footer = parts.footer;
    if (!footer) return;
    if (has('footer_bg_color')) footer.style.backgroundColor = settings.footer_bg_color;
    if (has('footer_text_color')) {
      footer.style.color = settings.footer_text_color;
      footer.querySelectorAll('p, span').forEach(function (el) {
        if (!keep || !keep(el)) el.style.color = settings.footer_text_color;
      });
    }
  }

  // ---- times in the server's zone ---------------------------------------------------

  // A point in time as the wall clock of a given UTC offset (minutes east):
  //   {time, offset, year, month (1-12), day, hour, minute, second, dayKey 'YYYY-MM-DD'}
  function zonedAt(time, offset) {
    var d = new Date(time + offset * 60000);
    var z = {
      time: time,
      offset: offset,
      year: d.getUTCFullYear(),
      month: d.getUTCMonth() + 1,
      day: d.getUTCDate(),
      hour: d.getUTCHours(),
      minute: d.getUTCMinutes(),
      second: d.getUTCSeconds(),
    };
    z.dayKey = z.year + '-' + pad2(z.month) + '-' + pad2(z.day);
    return z;
  }

  var STAMP = /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?\s*(Z|[+-]\d{2}:?\d{2})?$/i;

  // Reads a server time ("2026-05-02T06:00:00+07:00") and keeps it in its own offset, so
  // it shows as the server meant it whatever the browser's zone. null when unreadable.
  function zoned(text) {
    var m = typeof text === 'string' ? STAMP.exec(text.trim()) : null;
    if (!m) return null;
    var fields = [Number(m[1]), Number(m[2]) - 1, Number(m[3]), Number(m[4]), Number(m[5]), Number(m[6] || 0)];
    var offset;
    if (!m[7]) {
      // No offset: the browser's own zone is the best guess.
      var local = new Date(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]);
      offset = -local.getTimezoneOffset();
    } else if (m[7].toUpperCase() === 'Z') {
      offset = 0;
    } else {
      var sign = m[7].charAt(0) === '-' ? -1 : 1;
      var digits = m[7].replace(/[^0-9]/g, '');
      offset = sign * (Number(digits.slice(0, 2)) * 60 + Number(digits.slice(2, 4)));
    }
    var time = Date.UTC(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]) - offset * 60000;
    return zonedAt(time, offset);
  }

  // "06:05"
  function formatClock(z) {
    return pad2(z.hour) + ':' + pad2(z.minute);
  }

  // "3 Mei"
  function formatDayMonth(z) {
    return z.day + ' ' + MONTHS[z.month - 1];
  }

  // "03-05-2026 06:05"
  function formatDateTime(z) {
    return pad2(z.day) + '-' + pad2(z.month) + '-' + z.year + ' ' + formatClock(z);
  }

  // ---- dialogs ----------------------------------------------------------------------

  var FOCUSABLE = 'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';
  var openDialogs = [];

  function focusables(el) {
    return Array.prototype.filter.call(el.querySelectorAll(FOCUSABLE), function (f) {
      return f.offsetParent !== null || f === document.activeElement;
    });
  }

  // Shows a modal element: focus moves into it (options.focus, else its first control),
  // Tab stays inside, Escape calls options.onEscape (no handler: Escape does nothing).
  // closeDialog hides it and gives focus back to where it was.
  function openDialog(el, options) {
    var opts = options || {};
    closeDialog(el, true);
    openDialogs.push({ el: el, onEscape: opts.onEscape || null, returnTo: document.activeElement });
    show(el);
    var target = opts.focus || focusables(el)[0];
    if (target) target.focus();
  }

  function closeDialog(el, quiet) {
    for (var i = openDialogs.length - 1; i >= 0; i--) {
      if (openDialogs[i].el !== el) continue;
      var entry = openDialogs.splice(i, 1)[0];
      hide(el);
      if (!quiet && entry.returnTo && typeof entry.returnTo.focus === 'function' && document.contains(entry.returnTo)) {
        entry.returnTo.focus();
      }
      return;
    }
    if (!quiet) hide(el);
  }

  function isDialogOpen(el) {
    return openDialogs.some(function (d) {
      return d.el === el;
    });
  }

  document.addEventListener('keydown', function (e) {
    var top = openDialogs[openDialogs.length - 1];
    if (!top) return;
    if (e.key === 'Escape' && top.onEscape) {
      e.preventDefault();
      top.onEscape();
    } else if (e.key === 'Tab') {
      var items = focusables(top.el);
      if (items.length === 0) return e.preventDefault();
      var first = items[0];
      var last = items[items.length - 1];
      if (!top.el.contains(document.activeElement)) {
        e.preventDefault();
        first.focus();
      } else if (e.shiftKey && document.activeElement === first) {
        e.preventDefault();
        last.focus();
      } else if (!e.shiftKey && document.activeElement === last) {
        e.preventDefault();
        first.focus();
      }
    }
  });

  // The page-wide element with this id, made at its first use.
  function sharedElement(id, className, attributes, html) {
    var el = byId(id);
    if (el) return el;
    el = document.createElement('div');
    el.id = id;
    el.className = className;
    Object.keys(attributes).forEach(function (name) {
      el.setAttribute(name, attributes[name]);
    });
    el.innerHTML = html || '';
    document.body.appendChild(el);
    return el;
  }

  function confirmDialog() {
    return sharedElement(
      'kavaro-confirm',
      'hidden fixed inset-0 z-[70] flex items-center justify-center bg-slate-900/60 p-4',
      { role: 'alertdialog', 'aria-modal': 'true', 'aria-labelledby': 'kavaro-confirm-title', 'aria-describedby': 'kavaro-confirm-text' },
      '<div class="w-full max-w-md rounded-2xl bg-white p-6 shadow-2xl">' +
        '<h2 id="kavaro-confirm-title" class="text-lg font-bold text-slate-900"></h2>' +
        '<div id="kavaro-confirm-text" class="mt-2 text-sm text-slate-600"></div>' +
        '<div class="mt-5 flex flex-col-reverse gap-2 sm:flex-row sm:justify-end">' +
        '<button type="button" data-answer="no" class="min-h-11 rounded-xl border border-slate-300 px-4 font-semibold text-slate-700 hover:bg-slate-50"></button>' +
        '<button type="button" data-answer="yes" class="min-h-11 rounded-xl px-4 font-bold text-white"></button>' +
        '</div></div>'
    );
  }

  // Asks a question in the page (keyboard usable: Escape says no, focus returns).
  // options: the question as text, or {title, text, html, confirmText, cancelText, danger};
  // `html` is trusted markup for details the caller has escaped. Resolves true or false.
  function confirm(options) {
    var o = typeof options === 'string' ? { text: options } : options;
    var el = confirmDialog();
    byId('kavaro-confirm-title').textContent = o.title || 'Konfirmasi';
    var text = byId('kavaro-confirm-text');
    if (o.html) text.innerHTML = o.html;
    else text.textContent = o.text || '';
    var no = el.querySelector('[data-answer="no"]');
    var yes = el.querySelector('[data-answer="yes"]');
    no.textContent = o.cancelText || 'Batal';
    yes.textContent = o.confirmText || 'Ya';
    yes.className =
      'min-h-11 rounded-xl px-4 font-bold text-white ' + (o.danger ? 'bg-red-600 hover:bg-red-700' : 'bg-blue-600 hover:bg-blue-700');
    return new Promise(function (resolve) {
      function answer(value) {
        no.onclick = yes.onclick = null;
        closeDialog(el);
        resolve(value);
      }
      no.onclick = function () {
        answer(false);
      };
      yes.onclick = function () {
        answer(true);
      };
      openDialog(el, {
        focus: o.danger ? no : yes,
        onEscape: function () {
          answer(false);
        },
      });
    });
  }

  // ---- toasts -----------------------------------------------------------------------

  var TOAST_STYLES = {
    info: 'border-blue-200 bg-white text-slate-800',
    success: 'border-emerald-200 bg-emerald-50 text-emerald-800',
    error: 'border-red-200 bg-red-50 text-red-800',
  };

  function toastBox() {
    return sharedElement('kavaro-toasts', 'pointer-events-none fixed inset-x-0 bottom-4 z-[80] flex flex-col items-center gap-2 px-4', {
      role: 'status',
      'aria-live': 'polite',
    });
  }

  // A short notice at the bottom of the screen. kind: 'info', 'success' or 'error'.
  function toast(text, kind, ms) {
    var item = document.createElement('div');
    item.className =
      'kavaro-toast pointer-events-auto w-full max-w-sm rounded-xl border px-4 py-3 text-sm font-semibold shadow-lg ' +
      (TOAST_STYLES[kind] || TOAST_STYLES.info);
    item.textContent = text;
    toastBox().appendChild(item);
    setTimeout(function () {
      item.remove();
    }, ms || (kind === 'error' ? 6000 : 4000));
  }

  // The answer's message (or the fallback) as an error toast.
  function toastError(answer, fallback) {
    toast(messageOf(answer, fallback), 'error');
  }

  // Disables a button and shows `text` on it while work runs; call the result to undo.
  function busy(button, text) {
    var before = button.innerHTML;
    var wasDisabled = button.disabled;
    button.disabled = true;
    button.setAttribute('aria-busy', 'true');
    if (text) button.textContent = text;
    return function () {
      button.innerHTML = before;
      button.disabled = wasDisabled;
      button.removeAttribute('aria-busy');
    };
  }

  return {
    DEFAULT_LOGO: DEFAULT_LOGO,
    byId: byId,
    show: show,
    hide: hide,
    escapeHtml: escapeHtml,
    parseJson: parseJson,
    isPlainObject: isPlainObject,
    pad2: pad2,
    api: api,
    messageOf: messageOf,
    onUnauthorized: onUnauthorized,
    storedUser: storedUser,
    storeUser: storeUser,
    forgetUser: forgetUser,
    logout: logout,
    loadSettings: loadSettings,
    logoOf: logoOf,
    applyColors: applyColors,
    zoned: zoned,
    zonedAt: zonedAt,
    formatClock: formatClock,
    formatDayMonth: formatDayMonth,
    formatDateTime: formatDateTime,
    openDialog: openDialog,
    closeDialog: closeDialog,
    isDialogOpen: isDialogOpen,
    confirm: confirm,
    toast: toast,
    toastError: toastError,
    busy: busy,
  };
})();
