#!/bin/sh
# screenshot.sh - the README's picture of Neovim with tavrik-lsp: an xterm under Xvfb running Neovim
# on a copy of the example, with a planted error and the hover of PPUSTATUS open, grabbed into a PNG.
# Needs Xvfb, xterm, ImageMagick (import, convert) and the DejaVu fonts.
# Usage: sh editors/nvim/screenshot.sh [TAVRIK_LSP] [OUTPUT_PNG]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
server=$(cd "$(dirname "${1:-$root/build/lsp/tavrik-lsp}")" && pwd)/$(basename "${1:-tavrik-lsp}")
out=${2:-lsp-nvim.png}
work=$(mktemp -d)
trap 'kill $xterm $xvfb 2>/dev/null; rm -rf "$work"' EXIT
cp -r "$root/examples" "$work/project"
echo '{"root": "demo.asm"}' > "$work/project/tavrik.json"
cat > "$work/init.lua" <<LUA
vim.o.swapfile = false
vim.opt.runtimepath:prepend('$root/editors/vim')
vim.g.tavrik_lsp_command = '$server'
vim.cmd('filetype plugin on')
vim.cmd('syntax on')
vim.o.background = 'dark'
vim.o.number = true
vim.o.laststatus = 2
vim.o.shortmess = vim.o.shortmess .. 'I'
dofile('$root/editors/nvim/tavrik.lua')
vim.cmd('highlight NormalFloat ctermbg=238 ctermfg=255')
vim.cmd('cd $work')
vim.cmd('edit project/demo.asm')
vim.defer_fn(function()
  local buffer = vim.api.nvim_get_current_buf()
  vim.api.nvim_buf_set_lines(buffer, 213, 214, false, { '        jsr copy_to_ppx' })
  vim.wait(3000, function() return #vim.diagnostic.get(buffer) > 0 end, 20)
  vim.api.nvim_win_set_cursor(0, { 196, 0 })
  vim.cmd('normal! zt')
  vim.api.nvim_win_set_cursor(0, { 208, 14 })
  vim.lsp.buf.hover()
end, 1500)
LUA
display=:$((90 + $$ % 100))
Xvfb "$display" -screen 0 1100x900x24 >/dev/null 2>&1 &
xvfb=$!
sleep 1
DISPLAY=$display xterm -fa 'DejaVu Sans Mono' -fs 11 -geometry 96x36+0+0 -bg '#1c1c1c' -fg '#d0d0d0' \
    -e nvim -u "$work/init.lua" -i NONE -n >/dev/null 2>&1 &
xterm=$!
sleep 8
DISPLAY=$display import -window root "$work/screen.png"
convert "$work/screen.png" -trim +repage "$out"
echo "wrote $out"
