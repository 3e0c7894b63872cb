-- vek-lsp in Neovim (0.7 or later): .vek files are of the filetype vek,
-- and each buffer of it is attached to one vek-lsp, started on the first.
vim.api.nvim_create_autocmd({ 'BufRead', 'BufNewFile' }, {
  pattern = '*.vek',
  callback = function() vim.bo.filetype = 'vek' end,
})
local client
vim.api.nvim_create_autocmd('FileType', {
  pattern = 'vek',
  callback = function(args)
    client = client or vim.lsp.start_client({
      name = 'vek-lsp',
      cmd = { 'vek-lsp', '--stdio' },
      root_dir = vim.fn.getcwd(),
      -- Neovim ends lines at "\n" alone: a lone "\r" stays in its line.
      init_options = { lineBreaks = 'lf' },
    })
    vim.lsp.buf_attach_client(args.buf, client)
  end,
})
