// The engine's JavaScript syntax checker: one request per line on standard
// input, a page's scripts in each; one answer per script, in order, each a line
// on standard output, all JSON.
//   request: {"id": N, "items": [{"n": K, "code": "...", "as": "script" | "module" | "auto" | "function"}, ...]}
//   answer:  {"id": N, "n": K, "errors": [{"pos": UTF-16 offset, "message": "..."}]}
//            or {"id": N, "n": K, "failed": "..."}
// A request may name linter packages ("jshint", "jslint": their files); an item
// with "lint" (1 JSHint, 2 JSLint, 3 both) is then linted too, and its answer
// has "lint": [{"by": "JSHint" | "JSLint", "line": L, "column": C (both from 1),
// "message": "...", "code": "W033" | ""}].
// The parser is loaded from the package folder the engine names (argv[2]).
'use strict';
const path = require('path');

const acornFile = path.join(process.argv[2], 'dist', 'acorn.js');
const acorn = require(acornFile);
const options = sourceType => ({ecmaVersion: 'latest', sourceType, allowHashBang: true,
                                allowReturnOutsideFunction: false});

// The parser descends once per nesting level, with about a kilobyte of stack
// each: node's own stack ends near 800 levels of nested arrays or calls.  A
// script that deep is parsed again on a thread with a stack of its own, large
// enough for some 50,000 levels; the checker waits for it, so answers keep
// their order.
const kDeepStackMB = 64;
let deep = null;

function deepThread() {
  if (deep) return deep;
  const {Worker, MessageChannel} = require('worker_threads');
  const v8 = require('v8');
  const {port1, port2} = new MessageChannel();
  const done = new Int32Array(new SharedArrayBuffer(4));
  const worker = new Worker(`
    const {workerData} = require('worker_threads');
    const acorn = require(workerData.acornFile);
    const {port, done} = workerData;
    port.on('message', ({code, options}) => {
      let a = {};
      try {
        acorn.parse(code, options);
      } catch (e) {
        a = typeof e.pos === 'number' ? {pos: e.pos, message: String(e.message)} : {failed: String(e && e.message)};
      }
      port.postMessage(a);
      Atomics.store(done, 0, 1);
      Atomics.notify(done, 0);
    });`, {
    eval: true,
    workerData: {acornFile, port: port2, done},
    transferList: [port2],
    // the same heap bound as this thread's
    resourceLimits: {stackSizeMb: kDeepStackMB,
                     maxOldGenerationSizeMb: Math.floor(v8.getHeapStatistics().heap_size_limit / 1048576)},
  });
  worker.unref(); // the checker ends with its input, whatever the thread does
  port1.unref();
  deep = {port: port1, done, receive: require('worker_threads').receiveMessageOnPort};
  return deep;
}

function parseDeep(code, sourceType) {
  const t = deepThread();
  Atomics.store(t.done, 0, 0);
  t.port.postMessage({code, options: options(sourceType)});
  while (Atomics.load(t.done, 0) === 0) Atomics.wait(t.done, 0, 0);
  const a = t.receive(t.port).message;
  if (a.failed !== undefined) throw new Error(a.failed);
  if (a.pos !== undefined) {
    const e = new SyntaxError(a.message);
    e.pos = a.pos;
    throw e;
  }
}

function parse(code, sourceType) {
  try {
    acorn.parse(code, options(sourceType));
  } catch (e) {
    if (!(e instanceof RangeError) || !/call stack/.test(e.message)) throw e;
    parseDeep(code, sourceType);
  }
}

function check(req) {
  const errors = [];
  let code = req.code;
  let offset = 0;
  let as = req.as;
  if (as === 'function') {
    // an event handler is the body of a function
    code = '(function(event){' + code + '\n})';
    offset = '(function(event){'.length;
    as = 'script';
  }
  try {
    if (as === 'auto') {
      try {
        parse(code, 'script');
      } catch (e) {
        if (!/sourceType: module|'import' and 'export'|import\.meta|Cannot use keyword 'await'/.test(e.message)) throw e;
        parse(code, 'module');
      }
    } else {
      parse(code, as);
    }
  } catch (e) {
    if (typeof e.pos !== 'number') throw e;
    const message = String(e.message).replace(/ \(\d+:\d+\)$/, '');
    errors.push({pos: Math.max(0, Math.min(e.pos - offset, req.code.length)), message});
  }
  return errors;
}

// Linters are loaded on first use, from the files the engine names.
const linters = new Map();
function linter(file) {
  if (!linters.has(file)) linters.set(file, require(file));
  return linters.get(file);
}

function lint(req, item) {
  const found = [];
  const module = item.as === 'module';
  if ((item.lint & 1) && req.jshint) {
    const {JSHINT} = linter(req.jshint);
    JSHINT(item.code, {esversion: 11, module, browser: true, undef: false}, {});
    for (const e of JSHINT.errors) {
      if (!e) continue;
      found.push({by: 'JSHint', line: e.line || 1, column: e.character || 1, message: String(e.reason),
                  code: String(e.code || '')});
    }
  }
  if ((item.lint & 2) && req.jslint) {
    const r = linter(req.jslint).jslint(item.code, {browser: true, devel: true}, []);
    for (const w of r.warnings) {
      // JSLint counts lines from 1 and columns from 1 in this edition
      found.push({by: 'JSLint', line: w.line || 1, column: w.column || 1, message: String(w.message), code: ''});
    }
  }
  return found;
}

// Requests are read and answered by blocking calls on the descriptors, not
// through the event loop: the checker does nothing else, and an event loop's
// round per request costs more than a small script's parse.  Each answer is
// written when known, so one the checker dies after is not lost.
const fs = require('fs');
const pause = new Int32Array(new SharedArrayBuffer(4));

// A descriptor some caller left non-blocking is waited on, not spun on.
function retry(e) {
  if (e.code !== 'EAGAIN' && e.code !== 'EINTR') throw e;
  if (e.code === 'EAGAIN') Atomics.wait(pause, 0, 0, 1);
}

function writeAll(text) {
  const out = Buffer.from(text);
  for (let done = 0; done < out.length;) {
    try {
      done += fs.writeSync(1, out, done);
    } catch (e) {
      retry(e);
    }
  }
}

function answer(line) {
  let req;
  try {
    req = JSON.parse(line);
  } catch (e) {
    return;
  }
  for (const item of Array.isArray(req.items) ? req.items : []) {
    let a;
    try {
      a = {id: req.id, n: item.n, errors: check(item)};
      if (item.lint) a.lint = lint(req, item);
    } catch (e) {
      a = {id: req.id, n: item.n, failed: String(e && e.message)};
    }
    writeAll(JSON.stringify(a) + '\n');
  }
}

const buf = Buffer.allocUnsafe(1 << 16);
let partial = []; // a request's bytes before its line end
for (;;) {
  let got;
  try {
    got = fs.readSync(0, buf, 0, buf.length, null);
  } catch (e) {
    retry(e);
    continue;
  }
  if (got === 0) break;
  let from = 0;
  for (let nl = buf.indexOf(10, from); nl >= 0 && nl < got; nl = buf.indexOf(10, from)) {
    partial.push(buf.subarray(from, nl));
    answer(Buffer.concat(partial).toString('utf8'));
    partial = [];
    from = nl + 1;
  }
  if (from < got) partial.push(Buffer.from(buf.subarray(from, got)));
}
