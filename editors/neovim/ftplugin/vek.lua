-- A buffer of the filetype vek: its options, and vek-lsp attached to it.
if vim.b.did_ftplugin then return end
vim.b.did_ftplugin = true

-- Names hold colons, dashes and dots (x:int, sum-below), as the tokens do.
vim.opt_local.iskeyword:append({ ':', '-', '.' })
vim.b.undo_ftplugin = 'setlocal iskeyword<'

require('vek').attach(vim.api.nvim_get_current_buf())
