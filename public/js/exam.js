// Exam room: shows one question at a time, keeps every answer in browser storage at
// once and sends changed answers to the server in the background, watches for the
// student leaving the window, and runs the finish and stage-break flow.
(function () {
  'use strict';

  var DEFAULT_LOGO = '/images/tirelo-logo.png';
  var SAVE_INTERVAL_MS = 5000;
  var SESSION_KEY = 'cbt_active_session';
  // When the stored session copy was taken, so a fallback to it can still count time.
  var SESSION_AT_KEY = 'cbt_active_session_at';
  var ARABIC = /[\u0600-\u06FF\u0750-\u077F\u08A0-\u08FF\uFB50-\uFDFF\uFE70-\uFEFF]/;
  var BLOCK_ELEMENT = /<(p|div|table|ul|ol|li|blockquote)\b/i;
  var TEXT_TYPES = { ESY: true, SKT: true, essay: true };
  var STEPS = ['Latihan', 'Ujian Pokok', 'Survei'];

  var VIOLATIONS = {
    tab_switch: 'Siswa terdeteksi berpindah tab browser',
    window_blur: 'Jendela ujian kehilangan fokus (terdeteksi membuka aplikasi lain)',
    fullscreen_exit: 'Siswa keluar dari mode layar penuh (fullscreen)',
  };

  var PURIFY_CONFIG = {
    USE_PROFILES: { html: true },
    // Question content may carry pictures and simple formatting; nothing that can
    // navigate away, take input or restyle the page around it.
    FORBID_TAGS: ['style', 'form', 'input', 'button', 'textarea', 'select', 'option', 'a', 'iframe', 'object', 'embed', 'link', 'meta', 'base'],
    FORBID_ATTR: ['style', 'class', 'id', 'name', 'srcset', 'formaction', 'action'],
  };

  var state = {
    sessionId: null,
    session: null,
    questions: [],
    index: 0,
    answers: {},
    doubts: {},
    pending: {},
    endAt: 0,
    countdownTimer: null,
    minRemaining: 0,
    minTimer: null,
    breakRemaining: 0,
    breakTimer: null,
    violations: 0,
    maxViolations: 5,
    warningShowing: false,
    finished: false,
    finishing: false,
    matchingChoice: null,
    leaving: false,
    authNoticeShown: false,
  };

  function $(id) {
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

  function pad2(n) {
    return (n < 10 ? '0' : '') + n;
  }

  function mmss(seconds) {
    var s = Math.max(0, Math.floor(seconds));
    return pad2(Math.floor(s / 60)) + ':' + pad2(s % 60);
  }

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

  // One JSON call. Resolves with {ok, status, body}; rejects only when the network fails.
  function api(method, url, payload, keepalive) {
    var init = { method: method, credentials: 'same-origin', cache: 'no-store', headers: {}, keepalive: keepalive === true };
    if (payload !== undefined) {
      init.headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(payload);
    }
    return fetch(url, init).then(function (res) {
      return res.text().then(function (text) {
        var body = parseJson(text);
        if (body === undefined) body = null;
        var success = res.ok && isPlainObject(body) && body.status === 'success';
        return { ok: success, status: res.status, body: body };
      });
    });
  }

  function messageOf(res, fallback) {
    if (res && isPlainObject(res.body) && typeof res.body.message === 'string' && res.body.message !== '') {
      return res.body.message;
    }
    return fallback;
  }

  function goHome() {
    state.leaving = true;
    window.location.href = '/';
  }

  // ---- storage ----------------------------------------------------------------

  function answersKey() {
    return 'cbt_exam_' + state.sessionId + '_answers';
  }

  function doubtsKey() {
    return 'cbt_exam_' + state.sessionId + '_doubts';
  }

  function writeLocal() {
    try {
      localStorage.setItem(answersKey(), JSON.stringify(state.answers));
      var ids = Object.keys(state.doubts).map(function (id) {
        return /^\d+$/.test(id) ? Number(id) : id;
      });
      localStorage.setItem(doubtsKey(), JSON.stringify(ids));
    } catch (e) {
      /* storage full or blocked: the page copy still holds everything */
    }
  }

  function storeSession(session) {
    try {
      sessionStorage.setItem(SESSION_KEY, JSON.stringify(session));
      sessionStorage.setItem(SESSION_AT_KEY, JSON.stringify({ session_id: session.session_id, at: Date.now() }));
    } catch (e) {
      /* ignore */
    }
  }

  // Local answers first; the server's saved answers fill the questions left empty.
  // Anything the page then holds that the server does not have is sent with the next
  // save, so an answer that only reached the local cache (a failed save followed by a
  // reload) is not left behind.
  function restoreCache(session, fromLocal) {
    if (fromLocal) {
      var local = parseJson(localStorage.getItem(answersKey()));
      if (isPlainObject(local)) {
        state.answers = {};
        Object.keys(local).forEach(function (id) {
          if (typeof local[id] === 'string') state.answers[id] = local[id];
        });
      }
      var doubts = parseJson(localStorage.getItem(doubtsKey()));
      if (Array.isArray(doubts)) {
        state.doubts = {};
        doubts.forEach(function (id) {
          state.doubts[String(id)] = true;
        });
      }
    }
    var saved = session.saved_answers;
    var known = isPlainObject(saved);
    if (known) {
      Object.keys(saved).forEach(function (id) {
        var current = state.answers[id];
        if ((current === undefined || current === '') && typeof saved[id] === 'string') state.answers[id] = saved[id];
      });
    }
    // Only questions the server still knows are candidates: an id of a question deleted
    // since (or never delivered) would make the server refuse every batch it is in.
    var candidates = {};
    (Array.isArray(session.questions) ? session.questions : []).forEach(function (q) {
      candidates[String(q.id)] = true;
    });
    if (known) {
      Object.keys(saved).forEach(function (id) {
        candidates[id] = true;
      });
    }
    Object.keys(state.answers).forEach(function (id) {
      if (!candidates[id]) return;
      var mine = state.answers[id];
      if (known) {
        var theirs = typeof saved[id] === 'string' ? saved[id] : '';
        if (mine !== theirs) state.pending[id] = true;
      } else if (mine !== '') {
        // What the server holds is unknown: resending is harmless, losing is not.
        state.pending[id] = true;
      }
    });
    writeLocal();
  }

  // ---- sync badge -------------------------------------------------------------

  var BADGE_STYLES = {
    saving: { cls: 'bg-blue-50 text-blue-700 border-blue-200', icon: 'fa-solid fa-rotate fa-spin' },
    saved: { cls: 'bg-emerald-50 text-emerald-700 border-emerald-200', icon: 'fa-solid fa-cloud-arrow-up' },
    failed: { cls: 'bg-red-50 text-red-700 border-red-200', icon: 'fa-solid fa-triangle-exclamation' },
  };

  function setBadge(kind) {
    var badge = $('sync-badge');
    var style = BADGE_STYLES[kind];
    badge.className = 'inline-flex items-center gap-1.5 rounded-full px-2.5 py-1 text-xs font-semibold border ' + style.cls;
    $('sync-icon').className = style.icon;
    $('sync-text').textContent =
      kind === 'saving' ? 'Menyimpan...' : kind === 'saved' ? 'Tersimpan Otomatis' : 'Gagal sync (offline)';
  }

  // ---- login session lost ---------------------------------------------------------

  function authLost() {
    if (state.authNoticeShown || state.finished) return;
    state.authNoticeShown = true;
    show($('auth-overlay'));
  }

  function authBack() {
    state.authNoticeShown = false;
    hide($('auth-overlay'));
  }

  // ---- saving -----------------------------------------------------------------

  // Sends the given question ids with their current answers. Resolves with the
  // request's outcome; ids whose answer did not change meanwhile leave the pending set.
  function sendAnswers(ids) {
    var sent = {};
    var items = ids.map(function (id) {
      var value = state.answers[id];
      if (typeof value !== 'string') value = '';
      sent[id] = value;
      return { question_id: Number(id), selected_answer: value };
    });
    return api('POST', '/api/student/answers/save', { session_id: Number(state.sessionId), answers: items })
      .then(function (res) {
        if (res.status >= 200 && res.status < 300) {
          Object.keys(sent).forEach(function (id) {
            var now = typeof state.answers[id] === 'string' ? state.answers[id] : '';
            if (now === sent[id]) delete state.pending[id];
          });
          authBack();
          setBadge('saved');
          return true;
        }
        if (res.status === 401) authLost();
        setBadge('failed');
        return false;
      })
      .catch(function () {
        setBadge('failed');
        return false;
      });
  }

  // The tab is going away: hand what is still pending to the browser to deliver. The
  // local cache keeps it too, for the next time the exam room opens.
  function flushOnLeave() {
    if (state.finished || !state.sessionId) return;
    var ids = Object.keys(state.pending);
    if (ids.length === 0) return;
    var items = ids.map(function (id) {
      return { question_id: Number(id), selected_answer: typeof state.answers[id] === 'string' ? state.answers[id] : '' };
    });
    api('POST', '/api/student/answers/save', { session_id: Number(state.sessionId), answers: items }, true).catch(function () {});
  }

  function saveNow() {
    if (state.finished || !state.sessionId) return Promise.resolve(true);
    var ids = Object.keys(state.pending);
    if (ids.length === 0) return Promise.resolve(true);
    return sendAnswers(ids);
  }

  // ---- settings ---------------------------------------------------------------

  function applySettings(s) {
    function has(key) {
      return typeof s[key] === 'string' && s[key] !== '';
    }
    if (typeof s.max_violations === 'string' && /^[+-]?\d+$/.test(s.max_violations.trim())) {
      var max = parseInt(s.max_violations.trim(), 10);
      if (max > 0) state.maxViolations = max;
    }
    var logo = typeof s.app_logo === 'string' ? s.app_logo.trim() : '';
    logo = logo || DEFAULT_LOGO;
    if (!/^\s*javascript:/i.test(logo)) {
      var img = $('brand-logo');
      img.src = logo;
      show(img);
      hide($('brand-mark'));
    }
    if (has('header_bg_color')) $('exam-header').style.backgroundColor = s.header_bg_color;
    if (has('header_text_color')) $('exam-title').style.color = s.header_text_color;
    var footer = $('exam-footer');
    if (has('footer_bg_color')) footer.style.backgroundColor = s.footer_bg_color;
    if (has('footer_text_color')) {
      footer.style.color = s.footer_text_color;
      footer.querySelectorAll('p, span').forEach(function (el) {
        if (!el.classList.contains('rounded-full')) el.style.color = s.footer_text_color;
      });
    }
  }

  function loadSettings() {
    api('GET', '/api/settings')
      .then(function (res) {
        if (res.ok && isPlainObject(res.body.data)) applySettings(res.body.data);
      })
      .catch(function () {
        /* keep the maximum of 5 and the built-in look */
      });
  }

  // ---- rich content -----------------------------------------------------------

  function richHtml(raw) {
    var text = String(raw === undefined || raw === null ? '' : raw);
    if (!window.DOMPurify || typeof window.DOMPurify.sanitize !== 'function') {
      // Without the sanitiser nothing from the question is trusted as markup.
      return escapeHtml(text).replace(/\r?\n/g, '<br>');
    }
    var html = text
      .replace(/!\[([^\]]*)\]\(([^)\s]+)\)/g, function (m, alt, src) {
        return '<img src="' + escapeHtml(src) + '" alt="' + escapeHtml(alt) + '">';
      })
      .replace(/\*\*([\s\S]+?)\*\*/g, '<strong>$1</strong>')
      .replace(/\*([^*\n]+?)\*/g, '<em>$1</em>')
      .replace(/<script\b[\s\S]*?<\/script\s*>/gi, '')
      .replace(/<script\b[^>]*>/gi, '')
      .replace(/\son[a-z]+\s*=\s*("[^"]*"|'[^']*'|[^\s>]+)/gi, '')
      .replace(/javascript\s*:/gi, '');
    if (!BLOCK_ELEMENT.test(html)) html = html.replace(/\r?\n/g, '<br>');
    return window.DOMPurify.sanitize(html, PURIFY_CONFIG);
  }

  function rich(raw, tag) {
    var text = String(raw === undefined || raw === null ? '' : raw);
    var arabic = ARABIC.test(text);
    var el = tag || 'div';
    return (
      '<' + el + ' class="rich-content' + (arabic ? ' rich-arabic' : '') + '" dir="' + (arabic ? 'rtl' : 'auto') + '">' +
      richHtml(text) +
      '</' + el + '>'
    );
  }

  // ---- answers ----------------------------------------------------------------

  function isAnswered(value) {
    if (typeof value !== 'string') return false;
    var t = value.trim();
    if (t === '' || t === '{}' || t === '[]') return false;
    var parsed = parseJson(t);
    if (parsed !== null && typeof parsed === 'object') return Object.keys(parsed).length > 0;
    return true;
  }

  function layoutOf(q) {
    var opts = q.options || [];
    if (q.question_type === 'BNR') return 'bnr';
    var pairKeys = opts.some(function (o) {
      return /[12]$/.test(o.key || '');
    });
    if (q.question_type === 'JDX' || q.question_type === 'JD' || pairKeys) return 'match';
    if (TEXT_TYPES[q.question_type]) return 'text';
    if (q.question_type === 'PGX') return 'multi';
    return 'single';
  }

  function answerObject(id) {
    var parsed = parseJson(state.answers[id]);
    return isPlainObject(parsed) ? parsed : {};
  }

  function setAnswer(id, value, redraw) {
    state.answers[id] = value;
    state.pending[id] = true;
    writeLocal();
    setBadge('saving');
    if (redraw !== false) renderQuestion();
    renderPalette();
  }

  function matchingColumns(q) {
    var opts = q.options || [];
    var left = [];
    var right = [];
    var anyPairKey = opts.some(function (o) {
      return /[12]$/.test(o.key || '');
    });
    if (anyPairKey) {
      opts.forEach(function (o) {
        if ((o.key || '').slice(-1) === '1') left.push(o);
        else right.push(o);
      });
    } else {
      var half = Math.ceil(opts.length / 2);
      left = opts.slice(0, half);
      right = opts.slice(half);
    }
    return {
      left: left.map(function (o, i) {
        return { key: o.key || 'L' + i, text: o.text };
      }),
      right: right.map(function (o, i) {
        return { key: o.key || 'R' + i, text: o.text };
      }),
    };
  }

  // ---- rendering --------------------------------------------------------------

  function currentQuestion() {
    return state.questions[state.index];
  }

  function renderQuestion() {
    var q = currentQuestion();
    if (!q) return;
    var id = String(q.id);
    var total = state.questions.length;
    var last = state.index === total - 1;
    var layout = layoutOf(q);
    var weight = q.score_weight === undefined || q.score_weight === null ? 1 : q.score_weight;
    var html =
      '<div class="flex flex-wrap items-center justify-between gap-2 border-b border-slate-200 px-5 py-3">' +
      '<h2 id="q-position" class="font-bold text-slate-900">Soal #' + (state.index + 1) + ' dari ' + total + '</h2>' +
      '<div class="flex items-center gap-2 text-xs font-semibold">' +
      '<span id="q-type" class="rounded-lg bg-blue-100 px-2 py-0.5 text-blue-700">' + escapeHtml(q.question_type) + '</span>' +
      '<span id="q-weight" class="rounded-lg bg-slate-100 px-2 py-0.5 text-slate-600">Bobot: ' + escapeHtml(weight) + '</span>' +
      '</div></div>' +
      '<div class="px-5 py-5">' +
      '<div id="q-text" class="text-base leading-relaxed text-slate-900">' + rich(q.question_text) + '</div>' +
      '<div id="q-answer" class="mt-6" data-layout="' + layout + '">' + renderAnswerArea(q, layout) + '</div>' +
      '</div>' +
      '<div class="flex items-center justify-between gap-3 border-t border-slate-200 px-5 py-3">' +
      '<button id="btn-prev" type="button" class="rounded-xl border border-slate-300 px-4 py-2 text-sm font-semibold text-slate-700 hover:bg-slate-50 disabled:cursor-not-allowed disabled:opacity-40"' +
      (state.index === 0 ? ' disabled' : '') + '>← <span class="hidden sm:inline">Soal </span>Sebelumnya</button>' +
      '<label class="flex cursor-pointer items-center gap-2 rounded-xl bg-amber-50 border border-amber-200 px-3 py-2 text-sm font-semibold text-amber-800">' +
      '<input id="chk-doubt" type="checkbox" class="h-4 w-4 accent-amber-500"' + (state.doubts[id] ? ' checked' : '') + '>Ragu-ragu</label>' +
      '<button id="btn-next" type="button" class="rounded-xl bg-blue-600 px-4 py-2 text-sm font-bold text-white hover:bg-blue-700">' +
      (last ? 'Soal Terakhir ✓' : 'Berikutnya →') + '</button>' +
      '</div>';
    var area = $('question-area');
    area.innerHTML = html;
    var textarea = $('answer-text');
    if (textarea) textarea.value = typeof state.answers[id] === 'string' ? state.answers[id] : '';
  }

  function optionButton(attrs, selected, label, text, shape) {
    return (
      '<button type="button" ' + attrs + ' aria-pressed="' + (selected ? 'true' : 'false') + '" class="answer-option flex w-full items-start gap-3 rounded-xl border-2 px-4 py-3 text-left transition ' +
      (selected ? 'border-blue-500 bg-blue-50' : 'border-slate-200 hover:border-blue-300 hover:bg-slate-50') + '">' +
      '<span class="flex h-8 w-8 flex-none items-center justify-center ' + shape + ' font-bold ' +
      (selected ? 'bg-blue-600 text-white' : 'bg-slate-100 text-slate-600') + '">' + label + '</span>' +
      '<span class="min-w-0 flex-1 pt-1">' + rich(text, 'span') + '</span>' +
      '</button>'
    );
  }

  function renderAnswerArea(q, layout) {
    var id = String(q.id);
    var opts = q.options || [];
    var answer = typeof state.answers[id] === 'string' ? state.answers[id] : '';
    if (layout === 'text') {
      return (
        '<label for="answer-text" class="mb-2 block text-sm font-semibold text-slate-700">Tuliskan jawaban Anda:</label>' +
        '<textarea id="answer-text" rows="7" placeholder="Ketikkan jawaban Anda di sini..." class="w-full rounded-xl border border-slate-300 p-3 text-slate-900 focus:border-blue-500 focus:outline-none focus:ring-2 focus:ring-blue-200"></textarea>'
      );
    }
    if (layout === 'bnr') {
      var verdicts = answerObject(id);
      var rows = opts
        .map(function (o, i) {
          var rowKey = o.key !== undefined && o.key !== null && o.key !== '' ? String(o.key) : String(i);
          var v = verdicts[rowKey];
          return (
            '<div class="bnr-row flex flex-col gap-3 rounded-xl border border-slate-200 p-3 sm:flex-row sm:items-center">' +
            '<div class="min-w-0 flex-1">' + rich(o.text) + '</div>' +
            '<div class="flex flex-none gap-2">' +
            '<button type="button" data-bnr="' + i + '" data-value="Y" aria-pressed="' + (v === 'Y') + '" class="rounded-lg border-2 px-3 py-1.5 text-sm font-bold ' +
            (v === 'Y' ? 'border-emerald-600 bg-emerald-600 text-white' : 'border-emerald-200 text-emerald-700 hover:bg-emerald-50') + '">✓ Benar</button>' +
            '<button type="button" data-bnr="' + i + '" data-value="N" aria-pressed="' + (v === 'N') + '" class="rounded-lg border-2 px-3 py-1.5 text-sm font-bold ' +
            (v === 'N' ? 'border-red-600 bg-red-600 text-white' : 'border-red-200 text-red-700 hover:bg-red-50') + '">✕ Salah</button>' +
            '</div></div>'
          );
        })
        .join('');
      return (
        '<p class="mb-3 text-sm text-slate-600">Tentukan apakah masing-masing pernyataan berikut <strong>Benar</strong> atau <strong>Salah</strong>:</p>' +
        '<div class="space-y-2">' + rows + '</div>'
      );
    }
    if (layout === 'match') {
      var cols = matchingColumns(q);
      var pairs = answerObject(id);
      var rightByKey = {};
      cols.right.forEach(function (r) {
        rightByKey[r.key] = r;
      });
      var taken = {};
      Object.keys(pairs).forEach(function (l) {
        taken[pairs[l]] = true;
      });
      var leftHtml = cols.left
        .map(function (l, i) {
          var chosen = state.matchingChoice === l.key;
          var partner = pairs[l.key] !== undefined ? rightByKey[pairs[l.key]] : undefined;
          var partnerText = partner ? partner.text : pairs[l.key];
          return (
            '<div class="match-left rounded-xl border-2 p-3 ' +
            (chosen ? 'border-blue-500 bg-blue-50' : pairs[l.key] !== undefined ? 'border-emerald-400 bg-emerald-50' : 'border-slate-200') + '">' +
            '<button type="button" data-left="' + i + '" class="w-full text-left">' +
            '<span class="mr-2 rounded bg-slate-800 px-1.5 py-0.5 font-mono text-xs text-white">' + escapeHtml(l.key) + '</span>' +
            rich(l.text, 'span') + '</button>' +
            (chosen ? '<p class="mt-2 text-xs font-semibold text-blue-700">Pilih pasangannya di kolom sebelah kanan...</p>' : '') +
            (pairs[l.key] !== undefined
              ? '<div class="mt-2 flex items-center justify-between gap-2 rounded-lg bg-white px-2 py-1 text-xs text-emerald-800">' +
                '<span>🔗 Terhubung: ' + rich(partnerText, 'span') + '</span>' +
                '<button type="button" data-unpair="' + i + '" class="flex-none rounded border border-red-200 px-2 py-0.5 font-semibold text-red-600 hover:bg-red-50">✕ Batal</button></div>'
              : '') +
            '</div>'
          );
        })
        .join('');
      var rightHtml = cols.right
        .map(function (r, i) {
          var used = taken[r.key] === true;
          return (
            '<button type="button" data-right="' + i + '" class="match-right w-full rounded-xl border-2 p-3 text-left ' +
            (used ? 'border-emerald-400 bg-emerald-50' : state.matchingChoice !== null ? 'border-blue-200 hover:border-blue-400 hover:bg-blue-50' : 'border-slate-200') + '">' +
            '<span class="mr-2 rounded bg-slate-500 px-1.5 py-0.5 font-mono text-xs text-white">' + escapeHtml(r.key) + '</span>' +
            rich(r.text, 'span') +
            (used ? '<span class="mt-1 block text-xs font-semibold text-emerald-700">✓ Terpasang</span>' : '') +
            '</button>'
          );
        })
        .join('');
      return (
        '<p class="mb-3 rounded-xl bg-blue-50 px-3 py-2 text-sm text-blue-900"><strong>Petunjuk:</strong> Klik butir di <strong>Kolom Kiri</strong>, lalu klik pasangannya di <strong>Kolom Kanan</strong> untuk menghubungkan.</p>' +
        '<div class="grid gap-4 md:grid-cols-2">' +
        '<div><h3 class="mb-2 text-sm font-bold text-slate-700">Kolom Kiri (Pernyataan)</h3><div class="space-y-2">' + leftHtml + '</div></div>' +
        '<div><h3 class="mb-2 text-sm font-bold text-slate-700">Kolom Kanan (Pasangan)</h3><div class="space-y-2">' + rightHtml + '</div></div>' +
        '</div>'
      );
    }
    if (layout === 'multi') {
      var chosenKeys = answer === '' ? [] : answer.split(',');
      return (
        '<p class="mb-3 rounded-xl bg-indigo-50 px-3 py-2 text-sm text-indigo-900">Pilihan Ganda Kompleks: Anda dapat memilih lebih dari satu jawaban yang benar.</p>' +
        '<div class="space-y-2">' +
        opts
          .map(function (o, i) {
            var selected = o.key !== '' && o.key !== undefined && chosenKeys.indexOf(o.key) !== -1;
            return optionButton('data-option="' + i + '"', selected, selected ? '✓' : escapeHtml(o.key || '•'), o.text, 'rounded-lg');
          })
          .join('') +
        '</div>'
      );
    }
    return (
      '<div class="space-y-2">' +
      opts
        .map(function (o, i) {
          var selected = o.key !== '' && o.key !== undefined && answer === o.key;
          return optionButton('data-option="' + i + '"', selected, escapeHtml(o.key || '•'), o.text, 'rounded-full');
        })
        .join('') +
      '</div>'
    );
  }

  function renderPalette() {
    var answered = 0;
    var html = state.questions
      .map(function (q, i) {
        var id = String(q.id);
        var done = isAnswered(state.answers[id]);
        if (done) answered++;
        var cls = state.doubts[id]
          ? 'bg-amber-400 text-white border-amber-400'
          : done
            ? 'bg-emerald-500 text-white border-emerald-500'
            : 'bg-slate-100 text-slate-600 border-slate-200';
        if (i === state.index) cls += ' ring-2 ring-blue-500 ring-offset-2';
        return '<button type="button" data-goto="' + i + '" class="palette-item h-10 rounded-lg border text-sm font-bold ' + cls + '">' + (i + 1) + '</button>';
      })
      .join('');
    $('palette').innerHTML = html;
    $('palette-counter').textContent = answered + ' / ' + state.questions.length;
  }

  function isMultistage() {
    return state.session && Number(state.session.is_multistage) === 1;
  }

  function stageOrder() {
    var n = Number(state.session && state.session.current_stage_order);
    return n > 0 ? n : 1;
  }

  function totalStages() {
    var n = Number(state.session && state.session.total_stages);
    return n > 0 ? n : 3;
  }

  function isLastStage() {
    return !isMultistage() || stageOrder() >= totalStages();
  }

  function renderHeader() {
    var s = state.session;
    var title = s.exam_title || 'Ujian CBT';
    var stepper = $('stepper');
    if (isMultistage()) {
      var order = stageOrder();
      title += ' • ' + (s.current_stage_name || 'Tahap ' + order);
      stepper.innerHTML = STEPS.map(function (name, i) {
        var n = i + 1;
        var cls = n < order ? 'bg-emerald-100 text-emerald-700' : n === order ? 'bg-blue-600 text-white shadow' : 'bg-slate-100 text-slate-400 opacity-60';
        var mark = n < order ? '<i class="fa-solid fa-check"></i>' : String(n);
        return (
          (i > 0 ? '<li class="h-px w-4 bg-slate-300" aria-hidden="true"></li>' : '') +
          '<li class="stage-step flex items-center gap-1.5 rounded-full px-2.5 py-1 ' + cls + '"' + (n === order ? ' aria-current="step"' : '') + '>' +
          '<span class="flex h-4 w-4 items-center justify-center text-[10px]">' + mark + '</span>' + name + '</li>'
        );
      }).join('');
      show(stepper);
    } else {
      hide(stepper);
    }
    $('exam-title').textContent = title;
    $('btn-finish-text').textContent = isLastStage() ? 'Selesai Ujian' : 'Selesai Tahap ' + stageOrder();
  }

  function renderEmpty() {
    $('question-area').innerHTML =
      '<div class="flex flex-col items-center px-6 py-16 text-center">' +
      '<i class="fa-regular fa-folder-open text-5xl text-slate-300"></i>' +
      '<h2 class="mt-4 text-xl font-bold text-slate-900">Daftar Soal Kosong</h2>' +
      '<p class="mt-2 max-w-md text-sm text-slate-500">Tidak ada butir soal yang ditemukan untuk jadwal ujian ini. Silakan hubungi proktor/guru pengawas.</p>' +
      '<button id="btn-home" type="button" class="mt-5 rounded-xl bg-blue-600 px-4 py-2 font-bold text-white hover:bg-blue-700">Kembali ke Beranda</button>' +
      '</div>';
    $('btn-home').addEventListener('click', goHome);
  }

  function participantName() {
    var student = parseJson(localStorage.getItem('cbt_student'));
    if (!isPlainObject(student)) return 'Peserta';
    return (student.full_name || student.username || '') + ' (' + (student.class_name || 'Siswa') + ')';
  }

  // ---- navigation -------------------------------------------------------------

  function goTo(index) {
    if (index < 0 || index >= state.questions.length) return;
    saveNow();
    state.index = index;
    state.matchingChoice = null;
    renderQuestion();
    renderPalette();
  }

  function onQuestionClick(event) {
    var q = currentQuestion();
    if (!q) return;
    var id = String(q.id);
    var target = event.target;
    if (target.closest('#btn-prev')) {
      goTo(state.index - 1);
      return;
    }
    if (target.closest('#btn-next')) {
      if (state.index === state.questions.length - 1) saveNow();
      else goTo(state.index + 1);
      return;
    }
    var button = target.closest('button');
    if (!button) return;
    var opts = q.options || [];
    if (button.hasAttribute('data-option')) {
      var opt = opts[Number(button.getAttribute('data-option'))];
      if (!opt) return;
      var key = typeof opt.key === 'string' ? opt.key : '';
      if (layoutOf(q) === 'multi') {
        if (key === '') return;
        var current = typeof state.answers[id] === 'string' && state.answers[id] !== '' ? state.answers[id].split(',') : [];
        var at = current.indexOf(key);
        if (at === -1) current.push(key);
        else current.splice(at, 1);
        setAnswer(id, current.join(','));
      } else {
        setAnswer(id, key);
      }
      return;
    }
    if (button.hasAttribute('data-bnr')) {
      var i = Number(button.getAttribute('data-bnr'));
      var o = opts[i];
      if (!o) return;
      var rowKey = o.key !== undefined && o.key !== null && o.key !== '' ? String(o.key) : String(i);
      var verdicts = answerObject(id);
      verdicts[rowKey] = button.getAttribute('data-value') === 'Y' ? 'Y' : 'N';
      setAnswer(id, JSON.stringify(verdicts));
      return;
    }
    var cols;
    if (button.hasAttribute('data-left')) {
      cols = matchingColumns(q);
      var left = cols.left[Number(button.getAttribute('data-left'))];
      if (!left) return;
      state.matchingChoice = state.matchingChoice === left.key ? null : left.key;
      renderQuestion();
      return;
    }
    if (button.hasAttribute('data-right')) {
      cols = matchingColumns(q);
      var right = cols.right[Number(button.getAttribute('data-right'))];
      if (!right) return;
      if (state.matchingChoice === null) {
        window.alert('Silakan klik salah satu butir di Kolom Kiri terlebih dahulu.');
        return;
      }
      var pairs = answerObject(id);
      pairs[state.matchingChoice] = right.key;
      state.matchingChoice = null;
      setAnswer(id, JSON.stringify(pairs));
      return;
    }
    if (button.hasAttribute('data-unpair')) {
      cols = matchingColumns(q);
      var l = cols.left[Number(button.getAttribute('data-unpair'))];
      if (!l) return;
      var p = answerObject(id);
      delete p[l.key];
      setAnswer(id, JSON.stringify(p));
    }
  }

  function onQuestionChange(event) {
    var q = currentQuestion();
    if (!q) return;
    if (event.target.id === 'chk-doubt') {
      var id = String(q.id);
      if (event.target.checked) state.doubts[id] = true;
      else delete state.doubts[id];
      writeLocal();
      renderPalette();
    }
  }

  function onQuestionInput(event) {
    var q = currentQuestion();
    if (!q || event.target.id !== 'answer-text') return;
    // Redrawing would lose the caret, so only the palette follows each keystroke.
    setAnswer(String(q.id), event.target.value, false);
  }

  // ---- timers -----------------------------------------------------------------

  function stopCountdown() {
    if (state.countdownTimer) clearInterval(state.countdownTimer);
    state.countdownTimer = null;
  }

  function renderCountdown(left) {
    var h = Math.floor(left / 3600);
    var m = Math.floor((left % 3600) / 60);
    var s = left % 60;
    var el = $('countdown');
    el.textContent = pad2(h) + ':' + pad2(m) + ':' + pad2(s);
    el.classList.remove('text-blue-600', 'text-amber-500', 'text-red-600', 'timer-blink');
    if (left < 300) el.classList.add('text-red-600', 'timer-blink');
    else if (left < 600) el.classList.add('text-amber-500');
    else el.classList.add('text-blue-600');
  }

  function startCountdown(seconds) {
    stopCountdown();
    state.endAt = Date.now() + Math.max(0, Number(seconds) || 0) * 1000;
    function tick() {
      var left = Math.max(0, Math.ceil((state.endAt - Date.now()) / 1000));
      renderCountdown(left);
      if (left <= 0) {
        stopCountdown();
        if (state.finished) return;
        window.alert('Waktu ujian telah habis! Jawaban Anda akan otomatis dikirim.');
        runFinish();
      }
    }
    tick();
    if (!state.finished && Date.now() < state.endAt) state.countdownTimer = setInterval(tick, 1000);
  }

  function stopMinLock() {
    if (state.minTimer) clearInterval(state.minTimer);
    state.minTimer = null;
  }

  function startMinLock(seconds) {
    stopMinLock();
    state.minRemaining = Math.max(0, Math.floor(Number(seconds) || 0));
    var button = $('btn-finish');
    var badge = $('min-badge');
    function tick() {
      if (state.minRemaining > 0) {
        button.setAttribute('aria-disabled', 'true');
        badge.textContent = '🔒 Min: ' + mmss(state.minRemaining);
        show(badge);
        state.minRemaining--;
      } else {
        button.removeAttribute('aria-disabled');
        hide(badge);
        stopMinLock();
      }
    }
    tick();
    if (state.minRemaining >= 0 && button.hasAttribute('aria-disabled')) state.minTimer = setInterval(tick, 1000);
  }

  // ---- violations -------------------------------------------------------------

  function requestFullscreen() {
    var el = document.documentElement;
    try {
      var p = el.requestFullscreen ? el.requestFullscreen() : null;
      if (p && typeof p.catch === 'function') p.catch(function () {});
    } catch (e) {
      /* refused */
    }
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      var p = document.exitFullscreen();
      if (p && typeof p.catch === 'function') p.catch(function () {});
    } else {
      requestFullscreen();
    }
  }

  function violation(type) {
    if (state.finished || state.warningShowing || state.leaving) return;
    state.warningShowing = true;
    state.violations++;
    var details = VIOLATIONS[type];
    if (state.sessionId) {
      // keepalive: a switch that unloads the page must still be reported.
      api(
        'POST',
        '/api/student/sessions/violation',
        { session_id: Number(state.sessionId), violation_type: type, details: details },
        true
      ).catch(function () {});
    }
    $('violation-details').textContent = details;
    $('violation-count').textContent = state.violations + ' / maks ' + state.maxViolations + ' kali';
    show($('violation-overlay'));
    if (state.violations >= state.maxViolations) {
      window.alert(
        'Anda telah melakukan pelanggaran lebih dari batas maksimal (' + state.maxViolations + ' kali). Ujian Anda otomatis dikunci.'
      );
      runFinish();
    }
  }

  function closeViolation() {
    hide($('violation-overlay'));
    state.warningShowing = false;
    requestFullscreen();
  }

  function onKeyDown(e) {
    var key = e.key || '';
    var lower = key.toLowerCase();
    var blocked =
      key === 'F12' ||
      (e.ctrlKey && e.shiftKey && (lower === 'i' || lower === 'j' || lower === 'c')) ||
      (e.ctrlKey && lower === 'u') ||
      (e.ctrlKey && !e.shiftKey && (key === 'c' || key === 'v'));
    if (blocked) {
      e.preventDefault();
      e.stopPropagation();
    }
  }

  function installGuards() {
    document.addEventListener('visibilitychange', function () {
      if (document.hidden) violation('tab_switch');
    });
    window.addEventListener('blur', function () {
      if (!state.warningShowing) violation('window_blur');
    });
    document.addEventListener('fullscreenchange', function () {
      if (!document.fullscreenElement && !state.warningShowing) violation('fullscreen_exit');
    });
    document.addEventListener('contextmenu', function (e) {
      e.preventDefault();
    });
    document.addEventListener('keydown', onKeyDown, true);
  }

  // ---- finishing --------------------------------------------------------------

  function finishButtonClicked() {
    if (state.minRemaining > 0) {
      window.alert(
        'Waktu minimum pengerjaan belum tercapai. Anda baru dapat menyelesaikan tahap ini dalam ' +
          Math.floor(state.minRemaining / 60) + ' menit ' + (state.minRemaining % 60) + ' detik lagi.'
      );
      return;
    }
    if (!state.session || state.questions.length === 0) return;
    var total = state.questions.length;
    var answered = 0;
    var doubtful = 0;
    state.questions.forEach(function (q) {
      var id = String(q.id);
      if (isAnswered(state.answers[id])) answered++;
      if (state.doubts[id]) doubtful++;
    });
    $('stat-total').textContent = String(total);
    $('stat-answered').textContent = String(answered);
    $('stat-doubt').textContent = String(doubtful);
    $('stat-empty').textContent = String(total - answered);
    var confirm = $('btn-finish-confirm');
    if (!isLastStage()) {
      var n = stageOrder();
      $('finish-title').textContent = 'Konfirmasi Selesai Tahap ' + n;
      $('finish-text').textContent =
        'Apakah Anda yakin ingin menyelesaikan Tahap ' + n + ' (' + (state.session.current_stage_name || 'Tahap ' + n) +
        ')? Sesi akan berpindah ke waktu jeda istirahat sebelum tahap berikutnya dibuka.';
      confirm.textContent = 'Ya, Selesaikan Tahap ' + n;
    } else {
      $('finish-title').textContent = 'Konfirmasi Selesai Ujian';
      $('finish-text').textContent =
        'Apakah Anda yakin ingin mengakhiri sesi ujian ini? Setelah diselesaikan, Anda tidak dapat mengubah jawaban lagi.';
      confirm.textContent = 'Ya, Selesai Ujian';
    }
    confirm.disabled = false;
    show($('finish-modal'));
  }

  function runFinish() {
    if (state.finishing || state.finished) return;
    state.finishing = true;
    var confirm = $('btn-finish-confirm');
    confirm.disabled = true;
    confirm.textContent = 'Memproses...';
    var ids = Object.keys(state.answers);
    var saving = ids.length > 0 ? sendAnswers(ids) : Promise.resolve(true);
    saving
      .then(function () {
        return api('POST', '/api/student/exams/finish', { session_id: Number(state.sessionId) });
      })
      .then(
        function (res) {
          return res;
        },
        function () {
          return null;
        }
      )
      .then(function (res) {
        state.finishing = false;
        if (!res || !res.ok) {
          if (res && res.status === 401) authLost();
          else window.alert(messageOf(res, 'Gagal memproses penyelesaian ujian'));
          confirm.disabled = false;
          confirm.textContent = 'Ya, Selesaikan';
          return;
        }
        var data = isPlainObject(res.body.data) ? res.body.data : {};
        if (data.is_stage_transition === true) {
          hide($('finish-modal'));
          stopCountdown();
          stopMinLock();
          openBreak(Number(data.break_duration_seconds) || 60, data.next_stage_name);
          return;
        }
        state.finished = true;
        stopCountdown();
        stopMinLock();
        sessionStorage.removeItem(SESSION_KEY);
        sessionStorage.removeItem(SESSION_AT_KEY);
        window.alert('Ujian telah berhasil diselesaikan dan sesi Anda telah ditutup. Terima kasih!');
        goHome();
      });
  }

  // ---- stage break ------------------------------------------------------------

  function stopBreak() {
    if (state.breakTimer) clearInterval(state.breakTimer);
    state.breakTimer = null;
  }

  function renderBreak() {
    $('break-countdown').textContent = mmss(state.breakRemaining);
    var button = $('btn-break-continue');
    if (state.breakRemaining > 0) {
      button.disabled = true;
      button.textContent = 'Tunggu Waktu Jeda (' + state.breakRemaining + 's)';
    } else {
      button.disabled = false;
      button.textContent = 'Masuk ke Tahap Berikutnya Sekarang';
    }
  }

  function openBreak(seconds, nextName) {
    stopBreak();
    state.breakRemaining = Math.max(0, Math.floor(seconds));
    $('break-next').textContent = nextName ? 'Tahap berikutnya: ' + nextName : 'Mempersiapkan menuju tahap berikutnya...';
    renderBreak();
    show($('break-modal'));
    state.breakTimer = setInterval(function () {
      if (state.breakRemaining > 0) state.breakRemaining--;
      renderBreak();
      if (state.breakRemaining <= 0) stopBreak();
    }, 1000);
  }

  function continueToNextStage() {
    var button = $('btn-break-continue');
    button.disabled = true;
    button.textContent = 'Memuat Tahap Baru...';
    api('POST', '/api/student/exams/next-stage', { session_id: Number(state.sessionId) })
      .then(
        function (res) {
          return res;
        },
        function () {
          return null;
        }
      )
      .then(function (res) {
        if (!res || !res.ok || !isPlainObject(res.body.data)) {
          if (res && res.status === 401) authLost();
          else window.alert(messageOf(res, 'Gagal memulai tahap berikutnya'));
          button.disabled = false;
          button.textContent = 'Coba Lagi';
          return;
        }
        var session = res.body.data;
        state.session = session;
        storeSession(session);
        stopBreak();
        hide($('break-modal'));
        state.questions = Array.isArray(session.questions) ? session.questions : [];
        state.index = 0;
        state.matchingChoice = null;
        restoreCache(session, false);
        startCountdown(session.remaining_seconds);
        startMinLock(session.min_remaining_seconds || 0);
        renderHeader();
        if (state.questions.length === 0) {
          renderEmpty();
          renderPalette();
        } else {
          renderQuestion();
          renderPalette();
        }
        saveNow();
      });
  }

  // ---- loading ----------------------------------------------------------------

  function readStoredSession() {
    var stored = parseJson(sessionStorage.getItem(SESSION_KEY));
    return isPlainObject(stored) ? stored : null;
  }

  // A stored copy used instead of a fresh state: take off the time that passed since it
  // was stored, so a reload never hands out time again.
  function agedCopy(stored) {
    var mark = parseJson(sessionStorage.getItem(SESSION_AT_KEY));
    var at = isPlainObject(mark) && String(mark.session_id) === String(stored.session_id) ? Number(mark.at) : 0;
    var copy = {};
    Object.keys(stored).forEach(function (k) {
      copy[k] = stored[k];
    });
    if (at > 0) {
      var passed = Math.max(0, Math.floor((Date.now() - at) / 1000));
      ['remaining_seconds', 'min_remaining_seconds', 'break_remaining_seconds'].forEach(function (k) {
        if (typeof copy[k] === 'number') copy[k] = Math.max(0, copy[k] - passed);
      });
    } else {
      storeSession(stored);
    }
    return copy;
  }

  function fetchState(id) {
    return api('GET', '/api/student/sessions/' + encodeURIComponent(id)).then(
      function (res) {
        return res;
      },
      function () {
        return null;
      }
    );
  }

  function loadSession() {
    var query = new URLSearchParams(window.location.search).get('session_id');
    var queryId = query !== null && /^\d+$/.test(query.trim()) && Number(query) > 0 ? query.trim() : null;
    var stored = readStoredSession();
    var id = queryId || (stored && stored.session_id ? String(stored.session_id) : null);
    if (!id) {
      window.alert('Sesi ujian tidak ditemukan. Anda akan dialihkan ke halaman utama.');
      goHome();
      return Promise.resolve();
    }
    // The server's state is always asked for: it has the current stage, the time that is
    // really left and the answers it holds. The stored copy only stands in when the
    // server cannot be reached.
    return fetchState(id).then(function (res) {
      var session = null;
      if (res && res.status >= 200 && res.status < 300 && res.body && isPlainObject(res.body.data)) {
        session = res.body.data;
        storeSession(session);
      } else if (stored && String(stored.session_id) === id) {
        session = agedCopy(stored);
      }
      if (!session) {
        if (res && res.status === 401) {
          window.alert('Sesi login Anda telah berakhir. Silakan masuk kembali melalui portal siswa.');
        } else {
          window.alert('Sesi ujian tidak ditemukan. Anda akan dialihkan ke halaman utama.');
        }
        goHome();
        return;
      }
      if (res && res.status === 401) authLost();
      if (session.status === 'completed') {
        state.finished = true;
        sessionStorage.removeItem(SESSION_KEY);
        sessionStorage.removeItem(SESSION_AT_KEY);
        window.alert('Sesi ujian ini telah selesai dan ditutup. Anda akan dialihkan ke halaman utama.');
        goHome();
        return;
      }
      state.sessionId = id;
      state.session = session;
      state.questions = Array.isArray(session.questions) ? session.questions : [];
      if (state.questions.length === 0) {
        renderEmpty();
        return;
      }
      restoreCache(session, true);
      renderHeader();
      $('participant-name').textContent = participantName();
      startCountdown(session.remaining_seconds);
      startMinLock(session.min_remaining_seconds || 0);
      if (session.stage_status === 'break') {
        openBreak(Number(session.break_remaining_seconds) || 60, session.current_stage_name);
      }
      requestFullscreen();
      state.index = 0;
      renderQuestion();
      renderPalette();
      if (Object.keys(state.pending).length > 0) saveNow();
    });
  }

  function init() {
    var area = $('question-area');
    area.addEventListener('click', onQuestionClick);
    area.addEventListener('change', onQuestionChange);
    area.addEventListener('input', onQuestionInput);
    $('palette').addEventListener('click', function (e) {
      var b = e.target.closest('button[data-goto]');
      if (b) goTo(Number(b.getAttribute('data-goto')));
    });
    $('btn-finish').addEventListener('click', finishButtonClicked);
    $('btn-finish-cancel').addEventListener('click', function () {
      hide($('finish-modal'));
    });
    $('btn-finish-confirm').addEventListener('click', runFinish);
    $('btn-break-continue').addEventListener('click', continueToNextStage);
    $('btn-violation-return').addEventListener('click', closeViolation);
    $('btn-fullscreen').addEventListener('click', toggleFullscreen);
    $('btn-relogin').addEventListener('click', goHome);
    $('btn-auth-dismiss').addEventListener('click', function () {
      hide($('auth-overlay'));
    });

    window.addEventListener('pagehide', flushOnLeave);

    loadSettings();
    installGuards();
    loadSession();
    setInterval(saveNow, SAVE_INTERVAL_MS);
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init);
  else init();
})();
