-- Starts tavrik-lsp for tavrik buffers in Neovim's built-in client (0.7 or later).
-- Put this file on the runtime path (for example ~/.config/nvim/plugin/tavrik.lua) together with the
-- Vim files of editors/vim, or require() it from init.lua.
local function root_dir(file)
  local found = vim.fn.findfile('tavrik.json', vim.fn.fnamemodify(file, ':p:h') .. ';')
  return vim.fn.fnamemodify(found ~= '' and found or file, ':p:h')
end

local function start(buffer)
  local file = vim.api.nvim_buf_get_name(buffer)
  local config = {
    name = 'tavrik',
    cmd = { vim.g.tavrik_lsp_command or 'tavrik-lsp' },
    root_dir = root_dir(file),
    init_options = vim.g.tavrik_root and { root = vim.g.tavrik_root } or vim.empty_dict(),
    -- Milliseconds the client waits after typing before it sends a change (Neovim's default: 150).
    flags = vim.g.tavrik_debounce and { debounce_text_changes = vim.g.tavrik_debounce } or nil,
  }
  if vim.lsp.start then                   -- 0.8 and later: one client per root is reused
    vim.lsp.start(config, { bufnr = buffer })
    return
  end
  _G.tavrik_clients = _G.tavrik_clients or {}
  local id = _G.tavrik_clients[config.root_dir]
  if not id or not vim.lsp.get_client_by_id(id) then
    id = vim.lsp.start_client(config)
    _G.tavrik_clients[config.root_dir] = id
  end
  if id then vim.lsp.buf_attach_client(buffer, id) end
end

vim.api.nvim_create_autocmd('FileType', {
  pattern = 'tavrik',
  callback = function(args) start(args.buf) end,
})
