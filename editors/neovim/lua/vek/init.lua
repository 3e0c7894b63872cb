-- vek-lsp for the buffers of the filetype vek (Neovim 0.7 or later): one
-- server for each root, started on the first buffer under it.
local M = {}

local defaults = {
  cmd = { 'vek-lsp', '--stdio' },
  -- The root is the nearest directory holding one of these, the file's own
  -- or one above it, else the file's own directory.
  root_markers = { '.git' },
  -- Neovim ends lines at "\n" alone: a lone "\r" stays in its line.
  -- maxDiagnostics may be given too (see vek-lsp(1)).
  init_options = { lineBreaks = 'lf' },
  -- false: buffers are not attached (require('vek').attach(buf) does it).
  autostart = true,
}

M.config = vim.deepcopy(defaults)

-- The configuration: each entry of `opts` in place of the default's, but
-- init_options, whose entries are put over the default's.
function M.setup(opts)
  M.config = vim.deepcopy(defaults)
  for key, value in pairs(opts or {}) do
    if key == 'init_options' then
      M.config.init_options = vim.tbl_extend('force', M.config.init_options, value)
    else
      M.config[key] = value
    end
  end
end

local function rootOf(buf)
  local name = vim.api.nvim_buf_get_name(buf)
  local dir = name ~= '' and vim.fn.fnamemodify(name, ':p:h') or vim.fn.getcwd()
  for _, marker in ipairs(M.config.root_markers) do
    -- A marker may be a directory or a file (.git is a file in a worktree).
    local hit = vim.fn.finddir(marker, dir .. ';')
    if hit == '' then hit = vim.fn.findfile(marker, dir .. ';') end
    if hit ~= '' then
      return vim.fn.fnamemodify((vim.fn.fnamemodify(hit, ':p'):gsub('/$', '')), ':h')
    end
  end
  return dir
end

-- Before 0.8 (no vim.lsp.start): the client started for each root.
local started = {}

-- Attaches buffer `buf` to the vek-lsp of its root, started when there is
-- none; returns the client's id.
function M.attach(buf)
  if not M.config.autostart then return nil end
  local config = {
    name = 'vek-lsp',
    cmd = M.config.cmd,
    root_dir = rootOf(buf),
    init_options = M.config.init_options,
  }
  if vim.lsp.start then return vim.lsp.start(config, { bufnr = buf }) end
  local id = started[config.root_dir]
  local client = id and vim.lsp.get_client_by_id(id)
  if not client or client.is_stopped() then
    id = vim.lsp.start_client(config)
    started[config.root_dir] = id
  end
  if id then vim.lsp.buf_attach_client(buf, id) end
  return id
end

return M
