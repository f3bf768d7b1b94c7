// The engine's JavaScript syntax checker: one request per line on standard
// input, a page's scripts in each; one answer per script, in order, each a line
// on standard output as soon as it is known, all JSON.
//   request: {"id": N, "items": [{"n": K, "code": "...", "as": "script" | "module" | "auto" | "function"}, ...]}
//   answer:  {"id": N, "n": K, "errors": [{"pos": UTF-16 offset, "message": "..."}]}
//            or {"id": N, "n": K, "failed": "..."}
// The parser is loaded from the package folder the engine names (argv[2]).
'use strict';
const path = require('path');
const acorn = require(path.join(process.argv[2], 'dist', 'acorn.js'));
const readline = require('readline');

function parse(code, sourceType) {
  acorn.parse(code, {ecmaVersion: 'latest', sourceType, allowHashBang: true, allowReturnOutsideFunction: false});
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

const rl = readline.createInterface({input: process.stdin, terminal: false});
rl.on('line', (line) => {
  let req;
  try {
    req = JSON.parse(line);
  } catch (e) {
    return;
  }
  for (const item of Array.isArray(req.items) ? req.items : []) {
    let answer;
    try {
      answer = {id: req.id, n: item.n, errors: check(item)};
    } catch (e) {
      answer = {id: req.id, n: item.n, failed: String(e && e.message)};
    }
    // each answer goes out alone: one the checker dies after is not lost
    process.stdout.write(JSON.stringify(answer) + '\n');
  }
});
