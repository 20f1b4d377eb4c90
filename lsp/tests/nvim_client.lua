-- Neovim's built-in LSP client, run headless, against tavrik-lsp on a copy of the example project:
-- a planted error shows on its line in its file, fixing it clears it, and go-to-definition and
-- hover reach from demo.asm into nes.inc. Run by CTest as
--   nvim --headless -u NONE -i NONE -n -c "luafile lsp/tests/nvim_client.lua"
-- with TAVRIK_LSP (the server), TAVRIK (the assembler, for :make), TAVRIK_SOURCE (the repository) and
-- TAVRIK_WORK (an empty folder).
local server = assert(os.getenv('TAVRIK_LSP'), 'TAVRIK_LSP')
local source = assert(os.getenv('TAVRIK_SOURCE'), 'TAVRIK_SOURCE')
local work = assert(os.getenv('TAVRIK_WORK'), 'TAVRIK_WORK')
local failures = 0

local function check(ok, what)
  io.stdout:write((ok and 'ok   ' or 'FAIL ') .. what .. '\n')
  if not ok then failures = failures + 1 end
end

local function finish()
  io.stdout:write(failures == 0 and 'all checks passed\n' or (failures .. ' checks failed\n'))
  vim.cmd(failures == 0 and 'qall!' or 'cquit! 1')
end

-- The project: the example's files and a tavrik.json naming demo.asm as the root.
vim.fn.system({ 'cp', '-r', source .. '/examples', work .. '/project' })
local project = work .. '/project'
vim.fn.writefile({ '{"root": "demo.asm"}' }, project .. '/tavrik.json')

vim.opt.runtimepath:prepend(source .. '/editors/vim')
vim.g.tavrik_lsp_command = server
vim.g.tavrik_debounce = 0                 -- changes go out at once: the time below is the server's
vim.cmd('filetype plugin on')
vim.cmd('syntax on')
dofile(source .. '/editors/nvim/tavrik.lua')

local function line_of(buffer, pattern)
  for i, text in ipairs(vim.api.nvim_buf_get_lines(buffer, 0, -1, false)) do
    if text:find(pattern) then return i end
  end
end

local function errors(buffer)
  local list = {}
  for _, d in ipairs(vim.diagnostic.get(buffer)) do table.insert(list, (d.lnum + 1) .. ':' .. d.message) end
  return list
end

-- Waits until the diagnostics of buffer satisfy test; returns the milliseconds it took, or nil.
local function wait_for(buffer, test)
  local start = vim.loop.hrtime()
  local ok = vim.wait(5000, function() return test(errors(buffer)) end, 5)
  return ok and (vim.loop.hrtime() - start) / 1e6 or nil
end

local function run()
vim.cmd('edit ' .. project .. '/demo.asm')
local demo = vim.api.nvim_get_current_buf()
check(vim.bo[demo].filetype == 'tavrik', 'demo.asm is a tavrik buffer')
check(vim.wait(5000, function() return #vim.lsp.buf_get_clients(demo) > 0 end, 10), 'the client attached')
local client = vim.lsp.buf_get_clients(demo)[1] or vim.lsp.get_active_clients()[1]
check(client ~= nil, 'a client runs')
if not client then return end
check(vim.wait(5000, function() return client.server_capabilities ~= nil end, 10), 'the server answered initialize')
vim.wait(300, function() return false end, 10)
check(#errors(demo) == 0, 'the example assembles without a diagnostic')

-- Plant an error in nes.inc, unsaved: it shows in nes.inc, on its line, through the root's run.
vim.cmd('edit ' .. project .. '/nes.inc')
local inc = vim.api.nvim_get_current_buf()
local ppustatus = line_of(inc, '^PPUSTATUS')
vim.api.nvim_buf_set_lines(inc, ppustatus - 1, ppustatus, false, { 'PPUSTATUS       = $2002 +' })
local took = wait_for(inc, function(list) return #list > 0 end)
check(took ~= nil, 'an error planted in nes.inc is published')
check(errors(inc)[1] == ppustatus .. ':Syntax error in expression!',
      'on line ' .. ppustatus .. ' of nes.inc: ' .. tostring(errors(inc)[1]))
check(#errors(demo) == 0, 'and not in demo.asm')
io.stdout:write(string.format('time from the edit to its diagnostic: %.1f ms\n', took or -1))

vim.api.nvim_buf_set_lines(inc, ppustatus - 1, ppustatus, false, { 'PPUSTATUS       = $2002' })
check(wait_for(inc, function(list) return #list == 0 end) ~= nil, 'fixing it clears the diagnostic')

-- An error in demo.asm itself: on its line there.
vim.cmd('buffer ' .. demo)
local loop = line_of(demo, '^%s+inc <frame_count')
vim.api.nvim_buf_set_lines(demo, loop - 1, loop, false, { '        inc <frame_countt' })
check(wait_for(demo, function(list) return #list > 0 end) ~= nil, 'an error planted in demo.asm is published')
check(errors(demo)[1] and errors(demo)[1]:find('^' .. loop .. ':') ~= nil, 'on line ' .. loop .. ': ' .. tostring(errors(demo)[1]))
vim.cmd('undo')
check(wait_for(demo, function(list) return #list == 0 end) ~= nil, 'undo clears it')

-- Go to definition: from a use of PPUSTATUS in demo.asm to its line in nes.inc.
local use = line_of(demo, 'lda PPUSTATUS')
local column = vim.api.nvim_buf_get_lines(demo, use - 1, use, false)[1]:find('PPUSTATUS') - 1
vim.api.nvim_win_set_cursor(0, { use, column + 2 })
vim.lsp.buf.definition()
local jumped = vim.wait(5000, function() return vim.api.nvim_buf_get_name(0):match('nes%.inc$') ~= nil end, 10)
check(jumped, 'go-to-definition opens nes.inc')
check(vim.api.nvim_win_get_cursor(0)[1] == ppustatus, 'on the line of PPUSTATUS (' .. vim.api.nvim_win_get_cursor(0)[1] .. ')')

-- Hover on the same use: the value in hex and decimal and where it is defined.
vim.cmd('buffer ' .. demo)
local params = { textDocument = { uri = vim.uri_from_bufnr(demo) }, position = { line = use - 1, character = column + 2 } }
local answers = vim.lsp.buf_request_sync(demo, 'textDocument/hover', params, 5000) or {}
local text = ''
for _, answer in pairs(answers) do
  if answer.result then text = answer.result.contents.value end
end
check(text:find('$2002', 1, true) ~= nil and text:find('8194', 1, true) ~= nil, 'hover shows $2002 = 8194')
check(text:find('nes.inc:' .. ppustatus, 1, true) ~= nil, 'hover names nes.inc:' .. ppustatus)

-- Hover on an instruction line: the bytes it assembled to.
local sei = line_of(demo, '^reset%s+sei')
params.position = { line = sei - 1, character = 9 }
answers = vim.lsp.buf_request_sync(demo, 'textDocument/hover', params, 5000) or {}
text = ''
for _, answer in pairs(answers) do
  if answer.result then text = answer.result.contents.value end
end
check(text:find(': 78', 1, true) ~= nil, 'hover on sei shows its byte 78: ' .. text)

-- :make through the compiler file: the one-line errors of tavrik -E in the quickfix list.
local tavrik = os.getenv('TAVRIK')
if tavrik then
  vim.fn.writefile({ '        .inesprg 1', '        .include "nes.inc"', '        lda PPUSTATUSS' }, project .. '/broken.asm')
  vim.cmd('cd ' .. project)
  vim.cmd('edit broken.asm')
  vim.cmd('compiler tavrik')
  vim.bo.makeprg = tavrik .. ' -E %'
  vim.cmd('silent make')
  local found = {}
  for _, item in ipairs(vim.fn.getqflist()) do
    if item.valid == 1 then table.insert(found, vim.fn.bufname(item.bufnr) .. ':' .. item.lnum .. ':' .. item.type) end
  end
  check(found[1] == 'broken.asm:3:e', ':make lists the error of broken.asm line 3: ' .. table.concat(found, ' '))
end
end

local ok, failure = pcall(run)
check(ok, 'the checks ran to their end ' .. tostring(failure or ''))
finish()
