;; ~/.emacs.d/init.el: vek-mode, from the vek tree at ~/vek, and vek-lsp
;; through eglot in its buffers.
(add-to-list 'load-path (expand-file-name "~/vek/editors/emacs"))
(require 'vek-mode)
(add-hook 'vek-mode-hook #'eglot-ensure)
