-- Files ending in .vek are of the filetype vek (sourced in the group
-- filetypedetect, so that ":filetype detect" finds them again).
vim.cmd('autocmd BufRead,BufNewFile *.vek setfiletype vek')
