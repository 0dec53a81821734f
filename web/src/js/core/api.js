// The one way pages talk to the server.
import { isPlainObject, parseJson } from './json.js';

var REQUEST_TIMEOUT_MS = 30000;

var unauthorizedHandler = null;

// One JSON call that never rejects. Resolves with
//   {ok, status, body, data, message, unauthorized}
// ok: a 2xx answer whose body says "success"; status: the HTTP status, 0 when no answer
// came (network down, timeout); body: the parsed JSON or null; data: body.data;
// message: the server's message, or the network failure in words, else '';
// retryAfter: the seconds of a Retry-After header, 0 without one.
// A 401 also goes to the handler set with onUnauthorized, unless options.ignore401.
// A text body with options.contentType is sent as it is (a pasted CSV, say).
export function api(method, url, body, options) {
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
          retryAfter: parseInt(res.headers.get('Retry-After'), 10) || 0,
        };
        if (answer.unauthorized && !opts.ignore401) reportUnauthorized(answer);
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
        retryAfter: 0,
      };
    })
    .then(function (answer) {
      if (timer) clearTimeout(timer);
      return answer;
    });
}

// The answer's own message, or the fallback when it carries none.
export function messageOf(answer, fallback) {
  return answer && answer.message ? answer.message : fallback;
}

// Called with the answer whenever a request is refused for want of a login.
export function onUnauthorized(handler) {
  unauthorizedHandler = handler;
}

// Hands a 401 that came by another road than api() (an upload with progress, say) to
// the same handler.
export function reportUnauthorized(answer) {
  if (unauthorizedHandler) unauthorizedHandler(answer);
}
