-- Run by neovim.sh in a headless Neovim that has read the user's init.lua
-- and opened the file: notes the buffer's filetype, waits for the server's
-- diagnostics, then asks for a hover, and writes what it saw to the file
-- named by VEK_RESULT.
local buf = vim.api.nvim_get_current_buf()
local out = { 'filetype ' .. vim.bo[buf].filetype }
local ok = vim.wait(10000, function() return #vim.diagnostic.get(buf) > 0 end, 50)
if not ok then
  table.insert(out, 'no diagnostics')
else
  for _, d in ipairs(vim.diagnostic.get(buf)) do
    table.insert(out, string.format('%d:%d-%d:%d %s', d.lnum, d.col, d.end_lnum, d.end_col, d.message))
  end
end
local params = { textDocument = { uri = vim.uri_from_bufnr(buf) }, position = { line = 0, character = 21 } }
local answers = vim.lsp.buf_request_sync(buf, 'textDocument/hover', params, 10000) or {}
for _, a in pairs(answers) do
  if a.result and a.result.contents then table.insert(out, 'hover ' .. a.result.contents.value) end
end
local f = io.open(os.getenv('VEK_RESULT'), 'w')
f:write(table.concat(out, '\n') .. '\n')
f:close()
vim.cmd('qa!')
