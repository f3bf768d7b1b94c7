// The engine's JavaScript syntax checker: one request per line on standard
// input, one answer per line on standard output, both JSON.
//   request: {"id": N, "code": "...", "as": "script" | "module" | "auto" | "function"}
//   answer:  {"id": N, "errors": [{"pos": UTF-16 offset, "message": "..."}]}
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
  let answer;
  try {
    answer = {id: req.id, errors: check(req)};
  } catch (e) {
    answer = {id: req.id, failed: String(e && e.message)};
  }
  process.stdout.write(JSON.stringify(answer) + '\n');
});
