// The protocol's own Node client libraries driving vek-lsp through a
// scripted session, once in each encoding: initialize, a document with 2-,
// 3- and 4-byte characters before a wrong type name, its completion and
// quick fixes, incremental edits, each request the server offers, a
// cancellation, shutdown and exit.
//   node session.js VEK_LSP
'use strict';
const { spawn } = require('child_process');
const assert = require('assert');
const rpc = require('vscode-jsonrpc/node');
const lsp = require('vscode-languageserver-protocol');

const server = process.argv[2];
const uri = 'file:///session.vek';
// "é" is 2 bytes and 1 UTF-16 unit, "€" 3 and 1, "😀" 4 and 2.
const text = '(p "\u00e9\u20ac\u{1F600}" x:int)\n(q [1, 2]\n  "hi")\n';

// Where "int" stands on line 0, in each encoding.
const intAt = { 'utf-8': 17, 'utf-16': 12 };

async function session(encoding) {
  const child = spawn(server, ['--stdio'], { stdio: ['pipe', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const connection = rpc.createMessageConnection(
    new rpc.StreamMessageReader(child.stdout),
    new rpc.StreamMessageWriter(child.stdin));
  const published = [];
  let wake = () => {};
  connection.onNotification(lsp.PublishDiagnosticsNotification.type, (p) => {
    published.push(p);
    wake();
  });
  connection.listen();
  const diagnosticsAfter = async (count) => {
    while (published.length < count) await new Promise((resolve) => { wake = resolve; });
    return published[count - 1];
  };

  const init = await connection.sendRequest(lsp.InitializeRequest.type, {
    processId: process.pid,
    rootUri: null,
    capabilities: { general: { positionEncodings: [encoding] } },
  });
  assert.strictEqual(init.capabilities.positionEncoding, encoding);
  await connection.sendNotification(lsp.InitializedNotification.type, {});

  await connection.sendNotification(lsp.DidOpenTextDocumentNotification.type, {
    textDocument: { uri, languageId: 'vek', version: 1, text },
  });
  let d = await diagnosticsAfter(1);
  const bad = d.diagnostics.find((x) => x.message === 'int is not a valid data type');
  assert.ok(bad, JSON.stringify(d));
  assert.deepStrictEqual(bad.range.start, { line: 0, character: intAt[encoding] });
  assert.deepStrictEqual(bad.range.end, { line: 0, character: intAt[encoding] + 3 });
  assert.ok(d.diagnostics.some((x) => x.message === 'data  2 could not be typed'));
  assert.strictEqual(bad.code, 'vek/type-name');

  // Just after the colon, the type names, each replacing "int"; and the
  // quick fixes of "int", the nearest first, each naming its diagnostic.
  assert.deepStrictEqual(init.capabilities.completionProvider.triggerCharacters, [':']);
  const completion = await connection.sendRequest(lsp.CompletionRequest.type, {
    textDocument: { uri }, position: bad.range.start,
  });
  assert.deepStrictEqual(completion.map((c) => c.label), ['i64', 'i32', 'u64', 'u32', 'char', 'float']);
  assert.ok(completion.every((c) => c.textEdit.newText === c.label), JSON.stringify(completion));
  assert.deepStrictEqual(completion[0].textEdit.range, bad.range);
  const actions = await connection.sendRequest(lsp.CodeActionRequest.type, {
    textDocument: { uri }, range: bad.range, context: { diagnostics: [bad] },
  });
  assert.deepStrictEqual(actions.map((a) => a.title).slice(0, 2), ["Change to 'i64'", "Change to 'i32'"]);
  assert.strictEqual(actions[0].kind, lsp.CodeActionKind.QuickFix);
  assert.deepStrictEqual(actions[0].diagnostics, [bad]);
  assert.deepStrictEqual(actions[0].edit.changes[uri], [{ range: bad.range, newText: 'i64' }]);

  const hover = await connection.sendRequest(lsp.HoverRequest.type, {
    textDocument: { uri }, position: { line: 2, character: 3 },
  });
  assert.strictEqual(hover.contents.value, "arr [char 'h', char 'i']");

  // Incremental edits: "[1, 2]" becomes "[1,2]", then "int" becomes "u64".
  await connection.sendNotification(lsp.DidChangeTextDocumentNotification.type, {
    textDocument: { uri, version: 2 },
    contentChanges: [{ range: { start: { line: 1, character: 6 }, end: { line: 1, character: 7 } }, text: '' }],
  });
  d = await diagnosticsAfter(2);
  assert.ok(!d.diagnostics.some((x) => x.message.startsWith('data')), JSON.stringify(d));
  const full = await connection.sendRequest(lsp.SemanticTokensRequest.type, { textDocument: { uri } });
  await connection.sendNotification(lsp.DidChangeTextDocumentNotification.type, {
    textDocument: { uri, version: 3 },
    contentChanges: [{
      range: { start: { line: 0, character: intAt[encoding] }, end: { line: 0, character: intAt[encoding] + 3 } },
      text: 'u64',
    }],
  });
  d = await diagnosticsAfter(3);
  assert.deepStrictEqual(d.diagnostics, []);
  assert.strictEqual(d.version, 3);

  const delta = await connection.sendRequest(lsp.SemanticTokensDeltaRequest.type, {
    textDocument: { uri }, previousResultId: full.resultId,
  });
  // One small edit: the pieces of the token scanned again and of the one
  // after it, placed after it, not the whole list.
  assert.ok(delta.edits.length <= 1 && delta.edits.every((e) => e.deleteCount <= 15), JSON.stringify(delta));
  const again = await connection.sendRequest(lsp.SemanticTokensRequest.type, { textDocument: { uri } });
  const patched = full.data.slice();
  for (const e of delta.edits) patched.splice(e.start, e.deleteCount, ...(e.data || []));
  assert.deepStrictEqual(patched, again.data);

  const symbols = await connection.sendRequest(lsp.DocumentSymbolRequest.type, { textDocument: { uri } });
  // The outline holds the expressions that define something: q defines nothing.
  assert.deepStrictEqual(symbols.map((s) => s.name), ['p']);
  assert.deepStrictEqual(symbols[0].children.map((c) => [c.name, c.detail]), [['x', 'u64']]);
  const folds = await connection.sendRequest(lsp.FoldingRangeRequest.type, { textDocument: { uri } });
  assert.deepStrictEqual(folds.map((f) => [f.startLine, f.endLine]), [[1, 2]]);
  const selection = await connection.sendRequest(lsp.SelectionRangeRequest.type, {
    textDocument: { uri }, positions: [{ line: 2, character: 3 }],
  });
  assert.deepStrictEqual(selection[0].parent.range.start, { line: 1, character: 0 });
  const range = await connection.sendRequest(lsp.SemanticTokensRangeRequest.type, {
    textDocument: { uri }, range: { start: { line: 1, character: 0 }, end: { line: 3, character: 0 } },
  });
  assert.ok(range.data.length > 0 && range.data.length < again.data.length);

  // A request cancelled as it is sent is answered, cancelled or not, and
  // the server goes on.
  const source = new rpc.CancellationTokenSource();
  const cancelled = connection.sendRequest(lsp.HoverRequest.type,
    { textDocument: { uri }, position: { line: 0, character: 1 } }, source.token);
  source.cancel();
  await cancelled.then(() => {}, (e) => assert.strictEqual(e.code, lsp.LSPErrorCodes.RequestCancelled));
  await assert.rejects(connection.sendRequest('vek/noSuchMethod', {}),
    (e) => e.code === rpc.ErrorCodes.MethodNotFound);

  await connection.sendRequest(lsp.ShutdownRequest.type);
  await connection.sendNotification(lsp.ExitNotification.type);
  assert.strictEqual(await exited, 0);
  connection.dispose();
}

(async () => {
  for (const encoding of ['utf-8', 'utf-16']) await session(encoding);
  console.log('the Node client saw what the tests state, in utf-8 and utf-16');
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
