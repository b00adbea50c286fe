// The page SDK of plug-in pages. The plug-in file route puts this function into every HTML
// page of a plug-in, inside an immediately invoked function, followed by
// `installBrevSdk(window, config)` with the plug-in's manifest, its access token, the theme and
// whether the plug-in asked for the compatibility object. Inside a frame, calls go to the host
// page as window messages; in a window of its own the page calls the RPC route itself.
function installBrevSdk(window, config) {
  'use strict';
  var manifest = config.manifest || {};
  var token = config.token || '';
  var theme = config.theme || 'dark';
  var RPC_TIMEOUT_MS = 30000;

  var framed = false;
  try {
    framed = !!window.parent && window.parent !== window;
  } catch (e) {
    framed = true;
  }

  // Listeners by event name; an exception in one does not stop the others.
  var listeners = {};
  function on(event, fn) {
    (listeners[event] = listeners[event] || []).push(fn);
    return function () {
      var list = listeners[event] || [];
      var at = list.indexOf(fn);
      if (at >= 0) list.splice(at, 1);
    };
  }
  function emit(event, payload) {
    if (event === 'theme:changed' && (payload === 'dark' || payload === 'light')) theme = payload;
    var list = (listeners[event] || []).slice();
    for (var i = 0; i < list.length; i++) {
      try {
        list[i](payload);
      } catch (e) {
        if (window.console) window.console.error(e);
      }
    }
  }

  var pending = {};
  var sequence = 0;
  if (framed) {
    window.addEventListener('message', function (ev) {
      var data = ev && ev.data;
      if (!data || typeof data !== 'object' || !data.__brev_host_msg) return;
      if (data.__brev_host_msg === 'rpc-res') {
        var call = pending[data.id];
        if (!call) return;
        delete pending[data.id];
        window.clearTimeout(call.timer);
        if (data.ok) call.resolve(data.result);
        else call.reject(new Error(data.error || 'Plugin RPC failed'));
      } else if (data.__brev_host_msg === 'event') {
        if (data.event === 'theme:vars') {
          var vars = data.payload;
          if (vars && typeof vars === 'object' && window.document && window.document.documentElement) {
            for (var key in vars) {
              if (Object.prototype.hasOwnProperty.call(vars, key))
                window.document.documentElement.style.setProperty(key, String(vars[key]));
            }
          }
        } else {
          emit(data.event, data.payload);
        }
      }
    });
  }

  function rpc(method, params) {
    var body = params || {};
    if (framed) {
      return new Promise(function (resolve, reject) {
        var id = 'r_' + ++sequence;
        var timer = window.setTimeout(function () {
          if (!pending[id]) return;
          delete pending[id];
          reject(new Error('Plugin RPC timeout: ' + method));
        }, RPC_TIMEOUT_MS);
        pending[id] = { resolve: resolve, reject: reject, timer: timer };
        window.parent.postMessage(
          { __brev_plugin_msg: 'rpc-req', id: id, pluginId: manifest.id, method: method, params: body },
          '*'
        );
      });
    }
    return window
      .fetch('/v1/plugin-rpc/call', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', Authorization: 'Bearer ' + token },
        body: JSON.stringify({ method: method, params: body }),
      })
      .then(function (res) {
        return res.text().then(function (text) {
          if (!res.ok) throw new Error(text || 'HTTP ' + res.status);
          return JSON.parse(text);
        });
      });
  }

  function withId(method) {
    return function (id) {
      return rpc(method, { id: id });
    };
  }

  function copyText(text) {
    var clipboard = window.navigator && window.navigator.clipboard;
    if (clipboard && clipboard.writeText) {
      return Promise.resolve()
        .then(function () {
          return clipboard.writeText(text);
        })
        .then(
          function () {
            return { ok: true };
          },
          function () {
            return rpc('system.copyText', { text: text });
          }
        );
    }
    return rpc('system.copyText', { text: text });
  }

  function closeWindow() {
    if (framed) return rpc('ui.closeWindow', {});
    window.close();
    return Promise.resolve({ ok: true });
  }

  function revealInFinder(path) {
    return rpc('system.revealInFinder', { path: path });
  }

  function onPluginCreate(fn) {
    Promise.resolve().then(function () {
      fn({ manifest: manifest });
    });
    return function () {};
  }

  var brev = {
    app: {
      version: '4.0.0',
      get theme() {
        return theme;
      },
      locale: 'zh-CN',
      platform: 'darwin',
      isDarkColors: function () {
        return theme === 'dark';
      },
    },
    asset: {
      getSelected: function () {
        return rpc('asset.getSelected', {});
      },
      get: function (filter) {
        return rpc('asset.get', filter || {});
      },
      getById: withId('asset.getById'),
      getLineage: withId('asset.getLineage'),
      getTextContent: withId('asset.getTextContent'),
      getMediaUrl: withId('asset.getMediaUrl'),
      updateMeta: function (id, patch) {
        return rpc('asset.updateMeta', { id: id, patch: patch });
      },
      createDerivedVersion: function (options) {
        return rpc('asset.createDerivedVersion', options);
      },
    },
    vault: {
      info: function () {
        return rpc('vault.info', {});
      },
    },
    project: {
      list: function () {
        return rpc('project.list', {});
      },
      create: function (name, color) {
        return rpc('project.create', { name: name, color: color });
      },
    },
    tag: {
      list: function () {
        return rpc('tag.list', {});
      },
    },
    ui: {
      notify: function (message) {
        return rpc('ui.notify', { message: message });
      },
      resizeInspector: function (heightPx) {
        return rpc('ui.resizeInspector', { heightPx: heightPx });
      },
      closeWindow: closeWindow,
    },
    system: { copyText: copyText, revealInFinder: revealInFinder },
    cli: {
      listAvailableTools: function () {
        return rpc('cli.listTools', {});
      },
      run: function (actionId, params) {
        var body = {};
        for (var key in params || {}) body[key] = params[key];
        body.actionId = actionId;
        return rpc('cli.run', body);
      },
    },
    onPluginCreate: onPluginCreate,
    onPluginRun: function (fn) {
      return on('plugin:run', fn);
    },
    onThemeChanged: function (fn) {
      return on('theme:changed', fn);
    },
    onSelectionChanged: function (fn) {
      return on('selection:changed', fn);
    },
    onAssetUpdated: function (fn) {
      return on('asset:updated', fn);
    },
    onAssetIngested: function (fn) {
      return on('asset:ingested', fn);
    },
  };
  window.brev = brev;

  if (config.eagle) window.eagle = eagleCompat(brev, window, manifest, function () {
    return theme;
  });

  if (framed) window.parent.postMessage({ __brev_plugin_msg: 'ready', pluginId: manifest.id }, '*');
}

// The scripting interface of another asset library, for plug-ins written for it, on top of
// the SDK.
function eagleCompat(brev, window, manifest, currentTheme) {
  'use strict';
  function toItem(record) {
    var r = record || {};
    var fileName = r.file_name || '';
    var dot = fileName.lastIndexOf('.');
    var ext = r.ext || (dot >= 0 ? fileName.slice(dot + 1) : '') || 'png';
    var item = {
      id: r.id,
      name: r.title || r.file_name || r.id,
      ext: String(ext).toLowerCase(),
      width: r.width || 0,
      height: r.height || 0,
      size: r.file_size || 0,
      star: r.rating || 0,
      tags: Array.isArray(r.tags) ? r.tags.slice() : [],
      annotation: r.user_prompt || '',
      fileURL: r.original_url,
      thumbnailURL: r.thumb_url,
      filePath: r.file_abs_path || '',
    };
    item.save = function () {
      return brev.asset.updateMeta(item.id, {
        title: item.name,
        tags: item.tags,
        rating: item.star,
        notes: item.annotation,
      });
    };
    return item;
  }
  function toItems(records) {
    return (records || []).map(toItem);
  }
  function eagleTheme() {
    return currentTheme() === 'light' ? 'LIGHT' : 'DARK';
  }
  var log = function (level) {
    return function () {
      var args = Array.prototype.slice.call(arguments);
      args.unshift('[eagle-compat]');
      if (window.console) window.console[level].apply(window.console, args);
    };
  };
  function tags() {
    return brev.tag.list().then(function (list) {
      return (list || []).map(function (t) {
        return { id: t.id, name: t.name, count: t.asset_count };
      });
    });
  }
  return {
    app: {
      version: '4.0.0',
      get theme() {
        return eagleTheme();
      },
      locale: 'zh-CN',
      isMac: true,
      isDarkColors: function () {
        return currentTheme() === 'dark';
      },
    },
    item: {
      getSelected: function () {
        return brev.asset.getSelected().then(toItems);
      },
      getAll: function () {
        return brev.asset.get({}).then(toItems);
      },
      getById: function (id) {
        return brev.asset.getById(id).then(function (r) {
          return r ? toItem(r) : null;
        });
      },
      get: function (options) {
        var o = options || {};
        return brev.asset.get({ search: o.keywords, tags: o.tags }).then(function (records) {
          var list = records || [];
          if (o.ext) {
            var suffix = '.' + String(o.ext).toLowerCase();
            list = list.filter(function (r) {
              var name = String(r.file_name || '').toLowerCase();
              return name.length > suffix.length - 1 && name.slice(-suffix.length) === suffix;
            });
          }
          return toItems(list);
        });
      },
    },
    library: {
      info: function () {
        return brev.vault.info().then(function (v) {
          return { name: v.name, path: v.path, totalAssets: v.total_assets };
        });
      },
    },
    folder: {
      getAll: function () {
        return brev.project.list().then(function (list) {
          return (list || []).map(function (p) {
            return { id: p.id, name: p.name, color: p.color, count: p.asset_count };
          });
        });
      },
      getSelected: function () {
        return Promise.resolve([]);
      },
      create: function (options) {
        var o = options || {};
        return brev.project.create(o.name, o.color);
      },
    },
    tag: { getAll: tags, get: tags },
    os: {
      platform: function () {
        return 'darwin';
      },
      arch: function () {
        return 'arm64';
      },
      tmpdir: function () {
        return '/tmp';
      },
    },
    window: {
      hide: function () {
        return brev.ui.closeWindow();
      },
      close: function () {
        return brev.ui.closeWindow();
      },
      show: function () {
        return Promise.resolve();
      },
    },
    log: { info: log('info'), warn: log('warn'), error: log('error') },
    notification: {
      show: function (options) {
        var o = options || {};
        var parts = [o.title, o.description].filter(function (p) {
          return p;
        });
        return brev.ui.notify(parts.length ? parts.join(' · ') : '插件通知');
      },
    },
    clipboard: { writeText: brev.system.copyText },
    shell: { showItemInFolder: brev.system.revealInFinder },
    onPluginCreate: brev.onPluginCreate,
    onPluginRun: function (fn) {
      return brev.onPluginRun(function () {
        fn();
      });
    },
    onThemeChanged: function (fn) {
      return brev.onThemeChanged(function (t) {
        fn(t === 'light' ? 'LIGHT' : 'DARK');
      });
    },
  };
}
