#!/bin/sh
# The one-line form in editors: the Vim errorformat and the problem matcher that README.md gives, fed
# with what tavrik -E prints for tests/quickfix (errors and warnings in two files, a warning about a
# whole file, an unknown option), must find every error and warning and nothing else; the README's
# example output must be what tavrik prints. Needs nvim and node; without them the test is skipped.
# Usage: sh tests/quickfix.sh TAVRIK
set -eu
tavrik=$1
here=$(cd "$(dirname "$0")" && pwd)
readme="$here/../README.md"
command -v nvim >/dev/null 2>&1 || { echo "nvim not installed: skipped"; exit 77; }
command -v node >/dev/null 2>&1 || { echo "node not installed: skipped"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$here/quickfix/." "$work/"
cd "$work"

fail() {
    echo "FAILED: $1"
    shift
    for file in "$@"; do echo "--- $file"; cat "$file"; done
    exit 1
}

# What :make reads: standard output and standard error together.
status=0
"$tavrik" -E -q main >make.txt 2>&1 || status=$?
[ "$status" = 1 ] || fail "tavrik -E main exited $status, not 1" make.txt
"$tavrik" -E bare >>make.txt 2>&1 || fail "tavrik -E bare failed" make.txt
"$tavrik" -E main 2>stderr.txt >/dev/null || true

# The README's example is the sample's standard error.
sed -n '/tried by tests\/quickfix.sh: the output/,/^```$/p' "$readme" | sed '1,3d;$d' >readme_output.txt
cmp -s readme_output.txt stderr.txt || fail "the README's example output differs" readme_output.txt stderr.txt

# Every error and warning, in the order printed: file, line, type, message.
cat >expected.txt <<'END'
|0|w|Unknown option '-q' ignored!
lib/Util.asm|2|w|The NES's CPU lacks this 65C02 form! (opcode $1A)
lib/Util.asm|3|e|Undefined symbol in operand field! (undefined_target)
main.asm|4|w|Parentheses only group: the operand is absolute! (indirect is written [ptr],Y)
main.asm|5|e|Undefined symbol in operand field! (missing_name)
main.asm|6|e|Branch address out of range! (offset +200; a branch reaches -128 to +127)
main.asm|9|w|Label named like an instruction: indent the instruction! (rts)
main.asm|10|e|Internal error[1]! (late was $0000 in the first pass and is $E0D4 now: its value depends on a symbol defined further down)
bare.asm|0|w|No .INESPRG: the header announces 0 PRG banks, emulators refuse it!
END

# Vim: the README's lines, a quickfix list built headless from the output.
grep -E '^(set makeprg=|let &errorformat = )' "$readme" >vimrc.vim
[ "$(wc -l <vimrc.vim)" = 2 ] || fail "the README's Vim lines are not found" vimrc.vim
timeout 60 nvim --headless --clean -u NONE -i NONE -n -c 'source vimrc.vim' -c 'cgetfile make.txt' \
    -c "call writefile(map(filter(getqflist(), 'v:val.valid'), 'printf(\"%s|%d|%s|%s\", bufname(v:val.bufnr), v:val.lnum, v:val.type, v:val.text)'), 'quickfix.txt')" \
    -c 'qa!' </dev/null >/dev/null 2>&1
[ -f quickfix.txt ] || fail "nvim wrote no quickfix list" make.txt
sort expected.txt >expected_sorted.txt
sort quickfix.txt >quickfix_sorted.txt
cmp -s expected_sorted.txt quickfix_sorted.txt || fail "the quickfix list differs" expected.txt quickfix.txt make.txt

# The problem matcher: every line with a file is found by one of its patterns, nothing else is.
sed -n '/tried by tests\/quickfix.sh: the problem matcher/,/^```$/p' "$readme" | sed '1,2d;$d' >matcher.json
node - make.txt matcher.json >matched.txt <<'END'
const fs = require("fs");
const [output, matcherFile] = process.argv.slice(2);
const matchers = JSON.parse("{" + fs.readFileSync(matcherFile, "utf8") + "}").problemMatcher;
for (const line of fs.readFileSync(output, "utf8").split("\n")) {
  for (const { pattern } of matchers) {
    const m = new RegExp(pattern.regexp).exec(line);
    if (!m) continue;
    const lineNumber = pattern.kind === "file" ? 0 : Number(m[pattern.line]);
    console.log(`${m[pattern.file]}|${lineNumber}|${m[pattern.severity][0]}|${m[pattern.message]}`);
    break;
  }
}
END
grep -v '^|' expected_sorted.txt >expected_files.txt
sort matched.txt >matched_sorted.txt
cmp -s expected_files.txt matched_sorted.txt || fail "the problem matcher finds other problems" expected_files.txt matched.txt
echo "quickfix list and problem matcher: $(wc -l <quickfix.txt) and $(wc -l <matched.txt) entries"
