// Tokenizes test/sample.asm with the TextMate engine of VS Code (vscode-textmate on the Oniguruma
// regular expressions of vscode-oniguruma) and checks a token of every class of the grammar.
// Run: node editors/vscode/test/grammar.test.js   (installs the two npm packages on first use)
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');

const here = __dirname;
const modules = process.env.TAVRIK_NPM_CACHE || path.join(os.tmpdir(), 'tavrik-grammar-test');

// The engine, installed once into a folder of its own (not into the repository).
function load(name) {
  const folder = path.join(modules, 'node_modules', name);
  if (!fs.existsSync(folder)) {
    fs.mkdirSync(modules, { recursive: true });
    execFileSync('npm', ['install', '--no-audit', '--no-fund', '--loglevel=error', '--prefix', modules,
                         'vscode-textmate@9', 'vscode-oniguruma@2'], { stdio: 'inherit' });
  }
  return require(folder);
}
const textmate = load('vscode-textmate');
const oniguruma = load('vscode-oniguruma');

// [line, text, scope]: the first token of that line (1-based) whose text is text must carry scope.
const expected = [
  [1, '; sample.asm - one line per token class of the grammar (read by grammar.test.js)', 'comment.line.semicolon.tavrik'],
  [2, '* a comment line that starts with an asterisk', 'comment.line.asterisk.tavrik'],
  [3, '.inesprg', 'keyword.other.directive.tavrik'],
  [3, '2', 'constant.numeric.decimal.tavrik'],
  [4, '.include', 'keyword.other.directive.tavrik'],
  [4, '"nes.inc"', 'string.quoted.double.tavrik'],
  [5, 'COUNT', 'entity.name.label.tavrik'],
  [5, '=', 'keyword.operator.assignment.tavrik'],
  [6, 'limit', 'entity.name.label.tavrik'],
  [6, '=', 'keyword.operator.assignment.tavrik'],
  [6, '%1010_0101', 'constant.numeric.binary.tavrik'],
  [7, 'tile_at', 'entity.name.function.tavrik'],
  [7, '.func', 'storage.type.tavrik'],
  [7, 'NAMETABLE', 'variable.other.symbol.tavrik'],
  [7, '\\2', 'variable.parameter.macro.tavrik'],
  [7, '*', 'keyword.operator.tavrik'],
  [7, '(', 'punctuation.section.parens.tavrik'],
  [8, '.macro', 'storage.type.tavrik'],
  [8, 'ppu_addr', 'entity.name.function.tavrik'],
  [9, 'lda', 'keyword.other.mnemonic.tavrik'],
  [9, '#', 'keyword.operator.immediate.tavrik'],
  [9, 'HIGH', 'support.function.builtin.tavrik'],
  [9, '\\1', 'variable.parameter.macro.tavrik'],
  [10, '\\?1', 'variable.parameter.macro.tavrik'],
  [11, '\\@', 'variable.parameter.macro.tavrik'],
  [12, '.endm', 'storage.type.tavrik'],
  [13, '.ifdef', 'keyword.control.conditional.tavrik'],
  [13, 'DEBUG', 'variable.other.symbol.tavrik'],
  [14, '.else', 'keyword.control.conditional.tavrik'],
  [15, '.endif', 'keyword.control.conditional.tavrik'],
  [16, 'reset', 'entity.name.label.tavrik'],
  [16, 'sei', 'keyword.other.mnemonic.tavrik'],
  [17, '.wait', 'entity.name.label.local.tavrik'],
  [17, '$2002', 'constant.numeric.hex.tavrik'],
  [18, '.wait', 'variable.other.local.tavrik'],
  [19, 'again', 'entity.name.label.tavrik'],
  [19, ':', 'punctuation.separator.label.tavrik'],
  [19, 'jmp', 'keyword.other.mnemonic.tavrik'],
  [19, '[', 'punctuation.section.brackets.tavrik'],
  [20, '<', 'keyword.operator.tavrik'],
  [20, ',', 'punctuation.separator.comma.tavrik'],
  [20, 'x', 'variable.language.register.tavrik'],
  [21, 'a', 'variable.language.register.tavrik'],
  [22, "'A'", 'constant.character.tavrik'],
  [23, 'ppu_addr', 'entity.name.function.call.tavrik'],
  [23, '{a, b}', 'string.quoted.other.brace.tavrik'],
  [24, '.db', 'keyword.other.directive.tavrik'],
  [24, '<<', 'keyword.operator.tavrik'],
  [24, '>=', 'keyword.operator.tavrik'],
];

async function main() {
  const wasm = fs.readFileSync(path.join(modules, 'node_modules', 'vscode-oniguruma', 'release', 'onig.wasm'));
  await oniguruma.loadWASM(wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.byteLength));
  const registry = new textmate.Registry({
    onigLib: Promise.resolve({
      createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
      createOnigString: (text) => new oniguruma.OnigString(text),
    }),
    loadGrammar: async (scope) => {
      if (scope !== 'source.tavrik') return null;
      const file = path.join(here, '..', 'syntaxes', 'tavrik.tmLanguage.json');
      return textmate.parseRawGrammar(fs.readFileSync(file, 'utf8'), file);
    },
  });
  const grammar = await registry.loadGrammar('source.tavrik');
  const lines = fs.readFileSync(path.join(here, 'sample.asm'), 'utf8').split('\n');
  const tokens = [];
  let stack = textmate.INITIAL;
  for (const line of lines) {
    const result = grammar.tokenizeLine(line, stack);
    tokens.push(result.tokens.map((t) => ({ text: line.slice(t.startIndex, t.endIndex), start: t.startIndex, scopes: t.scopes })));
    stack = result.ruleStack;
  }
  const classes = new Set();
  let failures = 0;
  for (const [line, text, scope] of expected) {
    // The first token of the line whose text is exactly text.
    const token = tokens[line - 1].find((t) => t.text === text);
    const scopes = token ? token.scopes : [];
    classes.add(scope);
    if (!scopes.includes(scope)) {
      failures++;
      const seen = tokens[line - 1].map((t) => `"${t.text}" ${t.scopes.slice(1).join(' ')}`).join(' | ');
      console.log(`FAIL line ${line} "${text}": want ${scope}; the line's tokens: ${seen}`);
    }
  }
  // Every scope the grammar names must be among those checked.
  const grammarText = fs.readFileSync(path.join(here, '..', 'syntaxes', 'tavrik.tmLanguage.json'), 'utf8');
  for (const match of grammarText.matchAll(/"name": "([a-z.]+\.tavrik)"/g)) {
    if (!classes.has(match[1])) {
      failures++;
      console.log(`FAIL the scope ${match[1]} has no case in the sample`);
    }
  }
  console.log(`${expected.length - failures} of ${expected.length} tokens as expected, ${classes.size} token classes`);
  process.exit(failures ? 1 : 0);
}

main().catch((error) => { console.error(error); process.exit(1); });
