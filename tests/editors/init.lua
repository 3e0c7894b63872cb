-- ~/.config/nvim/init.lua: vek's Neovim files, from the vek tree at ~/vek.
vim.opt.runtimepath:append(vim.fn.expand('~/vek/editors/neovim'))
